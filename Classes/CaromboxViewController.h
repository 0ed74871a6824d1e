// CaromboxViewController: owns the OpenGL ES context, starts the playfield
// in it, and runs the frame loop: a display link calls drawFrame once per
// refresh. It also opens the settings on the flip side and passes their
// values to the playfield.
#pragma once

#include <cstdint>

#include "Classes/FlipViewProtocol.h"
#include "platform/gl/EAGLContext.h"
#include "platform/ui/CADisplayLink.h"
#include "platform/ui/UIViewController.h"

class CaromboxViewController : public UIViewController, public FlipViewProtocol {
  public:
    void awakeFromNib() override;

    void startAnimation();
    void stopAnimation();
    //! The one rule of the frame loop: it runs while the field is on screen
    //! (from the moment it starts to appear until it starts to disappear)
    //! and the application is active, whatever order these come in.
    void updateAnimation();
    int32_t animationFrameInterval() const { return animationFrameInterval_; }
    //! Values below 1 are ignored; while animating a fresh link takes over.
    void setAnimationFrameInterval(int32_t frameInterval);
    bool isAnimating() const { return animating_; }
    //! One frame: bind, let the playfield step and draw, present.
    void drawFrame();

    EAGLContext* context() const { return context_.get(); }
    void setContext(EAGLContext* context) { context_.set(context); }
    CADisplayLink* displayLink() const { return displayLink_; }

    //! A view loaded again after a memory warning is a GL view with no
    //! context: the loop keeps stepping the playfield, nothing is drawn.
    void loadView() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidUnload() override;
    void didReceiveMemoryWarning() override;

    //! Opens the settings with a horizontal flip.
    void flipViews(NSObject* sender);
    void closeMe() override;
    void ferretMoarData(float value) override;
    void ferretData(float value) override;
    int32_t collisionBudget() const override;
    float buildingSize() const override;

  protected:
    ~CaromboxViewController() override;

  private:
    Ref<EAGLContext> context_;
    bool animating_ = false;
    bool onScreen_ = false;  // appearing or shown, not yet disappearing
    int32_t animationFrameInterval_ = 0;
    CADisplayLink* displayLink_ = nullptr;  // not owned: the run loop keeps it
};
