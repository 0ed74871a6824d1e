// UIApplication: the one application object. It starts the program from its
// main interface file, tells its delegate about the life cycle, and holds
// the idle timer switch.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/NSObject.h"

class UIApplication;
namespace platform {
class ApplicationSession;
}

//! What the application tells its delegate.
class UIApplicationDelegate {
  public:
    virtual ~UIApplicationDelegate() = default;
    virtual bool applicationDidFinishLaunchingWithOptions(UIApplication*, void* launchOptions) {
        (void)launchOptions;
        return true;
    }
    virtual void applicationWillResignActive(UIApplication*) {}
    virtual void applicationDidBecomeActive(UIApplication*) {}
    virtual void applicationDidEnterBackground(UIApplication*) {}
    virtual void applicationWillEnterForeground(UIApplication*) {}
    virtual void applicationWillTerminate(UIApplication*) {}
};

class UIApplication : public NSObject {
  public:
    static UIApplication* sharedApplication();

    //! The delegate while it lives.
    UIApplicationDelegate* delegate() const { return delegateObject_ ? delegate_ : nullptr; }
    //! Not retained, as the platform never retains its delegate: a weak
    //! reference, so a delegate that is not an object is not kept.
    void setDelegate(UIApplicationDelegate* delegate) {
        delegateObject_ = dynamic_cast<NSObject*>(delegate);
        delegate_ = delegateObject_ ? delegate : nullptr;
    }

    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool disabled);

    bool isActive() const { return active_; }
    //! Life-cycle events from the backend, passed to the delegate.
    void becomeActive();
    void resignActive();
    void enterBackground();
    void enterForeground();
    void terminate();

    //! Sends every view controller in the window a memory warning.
    void receiveMemoryWarning();

  private:
    UIApplication() = default;
    UIApplicationDelegate* delegate_ = nullptr;
    Weak<NSObject> delegateObject_;
    bool idleTimerDisabled_ = false;
    bool active_ = false;
    friend class platform::ApplicationSession;
};

namespace platform {

class AppBackend;
struct Nib;

//! One run of the application: the application object, its main interface
//! file and its life from launch to termination. UIApplicationMain runs one
//! around its backend; tests run one with no backend at all.
class ApplicationSession {
  public:
    explicit ApplicationSession(AppBackend* backend);
    //! Terminates the application if still running, then lets its objects go.
    ~ApplicationSession();
    ApplicationSession(const ApplicationSession&) = delete;
    ApplicationSession& operator=(const ApplicationSession&) = delete;

    //! Checks every interface file, loads `mainFile` with the application as
    //! its owner, finishes launching, shows the window's controllers and
    //! becomes active. Throws InterfaceError.
    void launch(const std::string& mainFile = "MainWindow");
    //! Tells the delegate the application will terminate, puts away any
    //! presentation and releases the main file's objects.
    void end();

    UIApplication& application() { return *app_; }

  private:
    Ref<UIApplication> app_;
    std::unique_ptr<Nib> nib_;
    bool running_ = false;
};

}  // namespace platform

//! Runs the application: picks the backend from the arguments and the
//! machine, loads the main interface file and runs the main run loop until
//! the application ends. Returns the exit status.
int UIApplicationMain(int argc, char** argv, const char* principalClassName,
                      const char* delegateClassName);
