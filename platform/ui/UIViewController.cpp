/*
 * Loads a controller's view on demand and swaps views for modal presentation. Presenting and
 * dismissing mirror each other: the "will" calls come first, then a finish closure exchanges the
 * views and makes the "did" calls, either at the end of a window transition or at once. The
 * presenter retains the presented controller, which points back weakly, so the two form no cycle.
 */
#include "platform/ui/UIViewController.h"

#include "platform/ui/InterfaceFile.h"
#include "platform/ui/UIWindow.h"

namespace {

// How long the flip takes, as the platform has always done it.
constexpr double kFlipSeconds = 0.75;

}  // namespace

// The view's back-pointer is weak: it lets go of us by itself.
UIViewController::~UIViewController() = default;

UIViewController* UIViewController::initWithNibName(const std::string& nibName, const void*) {
    nibName_ = nibName;
    return this;
}

void UIViewController::initWithCoder(platform::Coder& coder) {
    nibName_ = coder.string("nibName");
}

UIView* UIViewController::view() {
    if (!view_) {
        loadView();
        // loadView may leave view_ empty, as it does without a nib name, and a plain full-screen
        // view then stands in. view_ is set before viewDidLoad, which can therefore call view()
        // without loading again.
        if (!view_) {
            setView(make<UIView>(CGRectMake(0, 0, kScreenWidth, kScreenHeight)).get());
        }
        viewDidLoad();
    }
    return view_.get();
}

void UIViewController::setView(UIView* view) {
    // Another controller may have claimed the old view since; its link must stay.
    if (view_ && view_->viewController() == this) {
        view_->setViewController(nullptr);
    }
    view_.set(view);
    if (view) {
        view->setViewController(this);
    }
}

void UIViewController::loadView() {
    if (!nibName_.empty()) {
        // The file's owner outlet "view" hands us the view; the file's other
        // objects live on in the view hierarchy or in our outlets.
        platform::loadInterfaceFile(nibName_, this);
    }
}

void UIViewController::viewWillAppear(bool) {}
void UIViewController::viewDidAppear(bool) {}
void UIViewController::viewWillDisappear(bool) {}
void UIViewController::viewDidDisappear(bool) {}

void UIViewController::didReceiveMemoryWarning() {
    // Tests view_ directly, because view() would load the very view to be let go. The next view()
    // call loads afresh and runs viewDidLoad again.
    if (view_ && !view_->window()) {
        setView(nullptr);
        viewDidUnload();
    }
}

void UIViewController::presentModalViewController(UIViewController* controller, bool animated) {
    if (modal_ || !controller || controller == this) {
        return;
    }
    modal_.set(controller);
    controller->parent_ = this;
    Ref<UIView> from(view());
    Ref<UIView> to(controller->view());
    UIWindow* window = from->window();
    if (window) {
        to->setFrame(window->bounds());
    }
    viewWillDisappear(animated);
    controller->viewWillAppear(animated);

    // The window's transition keeps the views, not the controllers: one
    // released meanwhile is told nothing more.
    Weak<UIViewController> self(this);
    Weak<UIViewController> presented(controller);
    Weak<UIWindow> inWindow(window);
    auto finish = [self, presented, from, to, inWindow, animated] {
        from->removeFromSuperview();
        // Without a window there is nothing to join, and the views are only detached.
        if (Ref<UIWindow> w = inWindow.lock()) {
            w->addSubview(to.get());
        }
        if (Ref<UIViewController> s = self.lock()) {
            s->viewDidDisappear(animated);
        }
        if (Ref<UIViewController> c = presented.lock()) {
            c->viewDidAppear(animated);
        }
    };
    if (animated && window) {
        window->beginTransition(
            {from, to, controller->transitionStyle_ == UIModalTransitionStyleFlipHorizontal, false,
             -1.0, kFlipSeconds, finish});
    } else {
        // Not animated, or in no window: the "did" calls arrive before this method returns.
        finish();
    }
}

void UIViewController::dismissModalViewControllerAnimated(bool animated) {
    if (!modal_) {
        // Lets a presented controller dismiss itself: its presenter holds the modal_ to clear.
        if (Ref<UIViewController> parent = parent_.lock()) {
            parent->dismissModalViewControllerAnimated(animated);
        }
        return;
    }
    Ref<UIViewController> presented = modal_;
    Ref<UIView> from(presented->view());
    UIWindow* window = from->window();
    // While the presentation still turns in, only our view is in the window.
    UIWindow* turning = window ? window : isViewLoaded() ? view_->window() : nullptr;
    // A dismissal during a transition is dropped, not queued.
    if (turning && turning->transition()) {
        return;  // already coming or going
    }
    // Our view may have been unloaded while covered, in which case this loads it again.
    Ref<UIView> to(view());
    presented->viewWillDisappear(animated);
    viewWillAppear(animated);

    Weak<UIViewController> self(this);
    Weak<UIViewController> gone(presented.get());
    Weak<UIWindow> inWindow(window);
    auto finish = [self, gone, from, to, inWindow, animated] {
        from->removeFromSuperview();
        if (Ref<UIWindow> w = inWindow.lock()) {
            w->addSubview(to.get());
        }
        Ref<UIViewController> s = self.lock();
        Ref<UIViewController> presented = gone.lock();
        if (presented) {
            presented->viewDidDisappear(animated);
        }
        if (s) {
            s->viewDidAppear(animated);
        }
        // Unlinked only after the "did" calls, so parentViewController() still answers in them.
        // Until modal_ is cleared, a new presentation from those calls is ignored.
        if (presented) {
            presented->parent_ = nullptr;
        }
        if (s && s->modal_ == presented.get()) {
            s->modal_ = nullptr;
        }
    };
    if (animated && window) {
        window->beginTransition(
            {from, to, presented->transitionStyle_ == UIModalTransitionStyleFlipHorizontal, true,
             -1.0, kFlipSeconds, finish});
    } else {
        finish();
    }
}
