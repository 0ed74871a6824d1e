/*
 * Sets up OpenGL ES and the playfield, drives the frames from a display link, and carries settings
 * between the playfield and the flip side. Waking from the interface file creates the context,
 * gives it to the view and only then calls init. Appearing, disappearing and application state
 * changes meet in updateAnimation, which starts or stops the link. Each link callback runs
 * drawFrame, which binds the view's framebuffer, renders and presents.
 */
#include "Classes/CaromboxViewController.h"

#include "Classes/EAGLView.h"
#include "Classes/FlipViewController.h"
#include "platform/ui/InterfaceFile.h"
#include "platform/ui/NSLog.h"
#include "platform/ui/NSRunLoop.h"
#include "platform/ui/UIApplication.h"
#include "platform/ui/UIWindow.h"
#include "renderer.h"

namespace {

const bool g_registered = [] {
    platform::ClassInfo info =
        platform::classInfo<CaromboxViewController>("CaromboxViewController", "UIViewController");
    // Its view is the GL view it draws into; a plain view cannot be one.
    info.outlets["view"] = platform::outletOf<EAGLView>(&UIViewController::setView);
    info.actions["flipViews:"] = platform::action(&CaromboxViewController::flipViews);
    platform::registerClass(std::move(info));
    return true;
}();

}  // namespace

void CaromboxViewController::awakeFromNib() {
    EAGLContext* aContext = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES1);
    if (!aContext) {
        NSLog("Failed to create ES context");
    } else if (!EAGLContext::setCurrentContext(aContext)) {
        NSLog("Failed to set ES context current");
    }

    setContext(aContext);
    // setContext has taken its own reference, so the one from creation is given back here.
    if (aContext) {
        aContext->release();
    }
    auto* glView = static_cast<EAGLView*>(view());
    // The order matters: the view's setContext leaves no context current, and setFramebuffer then
    // makes it current and reports the drawable's size through setDims. With a working context,
    // init below therefore runs with both in place.
    glView->setContext(context_.get());
    glView->setFramebuffer();

    animating_ = false;
    animationFrameInterval_ = 1;
    displayLink_ = nullptr;

    UIApplication::sharedApplication()->setIdleTimerDisabled(true);

    init();
}

CaromboxViewController::~CaromboxViewController() {
    if (context_ && EAGLContext::currentContext() == context_.get()) {
        EAGLContext::setCurrentContext(nullptr);
    }
    context_ = nullptr;
    // The playfield's voices go last; its output stops before they do.
    cleanup();
}

void CaromboxViewController::loadView() {
    setView(make<EAGLView>(CGRectMake(0, 0, kScreenWidth, kScreenHeight)).get());
}

void CaromboxViewController::viewWillAppear(bool animated) {
    onScreen_ = true;
    updateAnimation();
    UIViewController::viewWillAppear(animated);
}

void CaromboxViewController::viewWillDisappear(bool animated) {
    onScreen_ = false;
    updateAnimation();
    UIViewController::viewWillDisappear(animated);
}

void CaromboxViewController::viewDidUnload() {
    UIViewController::viewDidUnload();
    if (context_ && EAGLContext::currentContext() == context_.get()) {
        EAGLContext::setCurrentContext(nullptr);
    }
    context_ = nullptr;
}

void CaromboxViewController::didReceiveMemoryWarning() {
    UIViewController::didReceiveMemoryWarning();
}

void CaromboxViewController::setAnimationFrameInterval(int32_t frameInterval) {
    if (frameInterval < 1) {
        return;
    }
    animationFrameInterval_ = frameInterval;
    // A running link keeps the interval it was started with, so it has to be replaced for the new
    // one to count.
    if (animating_) {
        stopAnimation();
        startAnimation();
    }
}

void CaromboxViewController::updateAnimation() {
    // Back from the settings while the application is away, the field waits
    // for it to become active; active under the settings, it stays still.
    const UIApplication* app = UIApplication::sharedApplication();
    // With no application object, being on screen is enough. Repeated calls are harmless, because
    // starting twice or stopping twice returns early.
    if (onScreen_ && (!app || app->isActive())) {
        startAnimation();
    } else {
        stopAnimation();
    }
}

void CaromboxViewController::startAnimation() {
    if (animating_) {
        return;
    }
    Ref<CADisplayLink> link =
        CADisplayLink::displayLinkWithTarget(this, &CaromboxViewController::drawFrame);
    link->setFrameInterval(animationFrameInterval_);
    link->addToRunLoop(NSRunLoop::currentRunLoop(), NSDefaultRunLoopMode);
    // The local reference ends with this method; the raw pointer stays valid because the run loop
    // holds the link until it is invalidated.
    displayLink_ = link.get();
    animating_ = true;
}

void CaromboxViewController::stopAnimation() {
    if (!animating_) {
        return;
    }
    // Invalidating makes the run loop let go of the link, which may destroy it, so the pointer is
    // cleared straight after.
    displayLink_->invalidate();
    displayLink_ = nullptr;
    animating_ = false;
}

void CaromboxViewController::drawFrame() {
    auto* glView = static_cast<EAGLView*>(view());
    // Done for each frame because a layout may have dropped the framebuffer since the last one.
    glView->setFramebuffer();
    render();
    glView->presentFramebuffer();
}

void CaromboxViewController::flipViews(NSObject*) {
    auto* controller = new FlipViewController();
    controller->initWithNibName("FlipViewController", nullptr);
    // Has to be set before presenting: viewDidLoad reads the current values from the delegate to
    // place the sliders.
    controller->setDelegate(this);
    controller->setModalTransitionStyle(UIModalTransitionStyleFlipHorizontal);
    presentModalViewController(controller, true);
    controller->release();
}

void CaromboxViewController::closeMe() {
    dismissModalViewControllerAnimated(true);
}

void CaromboxViewController::ferretMoarData(float value) {
    setCollisionNum(value);
}

void CaromboxViewController::ferretData(float value) {
    setBuildingScale(value);
}

int32_t CaromboxViewController::collisionBudget() const {
    // The whole number in use, not the float reported: a slider at 0.25 sends 58 * 0.25 + 2 =
    // 16.5, and 16 is read back.
    return maxCollisions;
}

float CaromboxViewController::buildingSize() const {
    return buildingScale;
}
