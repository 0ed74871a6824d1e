// CaromboxAppDelegate: puts the main view into the window at launch and
// starts and stops the frame loop as the application becomes active or not.
#pragma once

#include "Classes/CaromboxViewController.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"

// The interface file supplies both objects through the setters, which are registered as outlets;
// until then the getters return null.
class CaromboxAppDelegate : public NSObject, public UIApplicationDelegate {
  public:
    void initWithCoder(platform::Coder&) {}

    UIWindow* window() const { return window_.get(); }
    void setWindow(UIWindow* window) { window_.set(window); }
    CaromboxViewController* viewController() const { return viewController_.get(); }
    void setViewController(CaromboxViewController* c) { viewController_.set(c); }

    bool applicationDidFinishLaunchingWithOptions(UIApplication* application,
                                                  void* launchOptions) override;
    void applicationWillResignActive(UIApplication* application) override;
    void applicationDidBecomeActive(UIApplication* application) override;
    void applicationWillTerminate(UIApplication* application) override;
    // Does nothing to the frame loop, which follows the active state and whether the field is on
    // screen.
    void applicationDidEnterBackground(UIApplication* application) override;
    void applicationWillEnterForeground(UIApplication* application) override;

  protected:
    // Protected, so outside code cannot delete the delegate directly; its lifetime ends through
    // its reference count.
    ~CaromboxAppDelegate() override;

  private:
    // These references keep the window and the controller alive as long as the delegate holds
    // them.
    Ref<UIWindow> window_;
    Ref<CaromboxViewController> viewController_;
};
