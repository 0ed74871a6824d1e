/*
 * Hands the touches that a GL view leaves unhandled to the registered callbacks, together with a
 * list of the touches still in progress. Registering a callback also installs the handler on
 * UIView, so no touch arrives through it before the first addCallback(). The list and the
 * registrations are shared by the whole process.
 */
#include "platform/kit/MoTouch.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "platform/gl/CAEAGLLayer.h"
#include "platform/ui/UIView.h"

namespace {

struct Registration {
    MoTouchCallback callback;
    void* data;
};

std::vector<Registration>& registrations() {
    static std::vector<Registration> list;
    return list;
}

std::vector<MoTouchTrack>& tracks() {
    // Reserved once so that following touches allocates nothing per event.
    static std::vector<MoTouchTrack> list = [] {
        std::vector<MoTouchTrack> v;
        v.reserve(32);
        return v;
    }();
    return list;
}

std::optional<unsigned> g_seed;

void follow(UITouch* touch) {
    auto& list = tracks();
    const auto it = std::find_if(list.begin(), list.end(),
                                 [touch](const MoTouchTrack& t) { return t.touch == touch; });
    const bool ending =
        touch->phase() == UITouchPhaseEnded || touch->phase() == UITouchPhaseCancelled;
    if (it == list.end() && !ending) {
        list.push_back({touch});
    } else if (it != list.end() && ending) {
        list.erase(it);
    }
}

// The kit serves the GL view it draws for, and no other.
void fromView(UIView* view, NSSet* touches) {
    if (dynamic_cast<CAEAGLLayer*>(view->layer())) {
        MoTouch::handleTouches(view, touches);
    }
}

}  // namespace

namespace MoTouch {

void addCallback(MoTouchCallback callback, void* data) {
    // The seed is spent on one registration; later ones leave the random streams where they are.
    if (g_seed) {
        srand(*g_seed);
        g_seed.reset();
    }
    UIView::setUnhandledTouchesHandler(fromView);
    registrations().push_back({callback, data});
}

void handleTouches(UIView* view, NSSet* touches) {
    if (view) {
        view->setMultipleTouchEnabled(true);
    }
    // The tracks are updated before the callbacks run, so a touch that ends in this event is in
    // `touches` but no longer in the tracks.
    for (UITouch* touch : *touches) {
        follow(touch);
    }
    for (const Registration& r : registrations()) {
        r.callback(touches, nullptr, tracks(), r.data);
    }
}

void seedRandomAtNextRegistration(unsigned seed) {
    g_seed = seed;
}

}  // namespace MoTouch
