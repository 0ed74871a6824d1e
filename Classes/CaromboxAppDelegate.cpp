/*
 * Registers the delegate for interface files, adds the controller's view to the window at launch,
 * and passes application state changes on to the frame loop. The outlets have to be filled before
 * launch, since the callbacks dereference the window and controller without a check. Becoming
 * active or resigning leaves the decision to updateAnimation, while termination stops the loop
 * outright.
 */
#include "Classes/CaromboxAppDelegate.h"

#include "platform/ui/InterfaceFile.h"

namespace {

const bool g_registered = [] {
    platform::ClassInfo info = platform::classInfo<CaromboxAppDelegate>("CaromboxAppDelegate", "");
    info.outlets["window"] = platform::outlet(&CaromboxAppDelegate::setWindow);
    info.outlets["viewController"] = platform::outlet(&CaromboxAppDelegate::setViewController);
    // Launching uses both without asking.
    info.requiredOutlets = {"window", "viewController"};
    platform::registerClass(std::move(info));
    return true;
}();

}  // namespace

CaromboxAppDelegate::~CaromboxAppDelegate() {
    // Drops the controller first, while this object still holds the window that its view was added
    // to.
    viewController_ = nullptr;
    window_ = nullptr;
}

bool CaromboxAppDelegate::applicationDidFinishLaunchingWithOptions(UIApplication*, void*) {
    window()->addSubview(viewController()->view());
    return true;
}

void CaromboxAppDelegate::applicationWillResignActive(UIApplication*) {
    viewController()->updateAnimation();
}

void CaromboxAppDelegate::applicationDidBecomeActive(UIApplication*) {
    // Under the settings the field stays still; once they start to close,
    // it runs.
    viewController()->updateAnimation();
}

void CaromboxAppDelegate::applicationWillTerminate(UIApplication*) {
    viewController()->stopAnimation();
}

void CaromboxAppDelegate::applicationDidEnterBackground(UIApplication*) {}

void CaromboxAppDelegate::applicationWillEnterForeground(UIApplication*) {}
