#include "platform/ui/UIViewController.h"

#include "platform/ui/InterfaceFile.h"
#include "platform/ui/UIWindow.h"

namespace {

// How long the flip takes, as the platform has always done it.
constexpr double kFlipSeconds = 0.75;

}  // namespace

UIViewController::~UIViewController() {
    if (view_ && view_->viewController() == this) {
        view_->setViewController(nullptr);
    }
}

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
        if (!view_) {
            setView(make<UIView>(CGRectMake(0, 0, kScreenWidth, kScreenHeight)).get());
        }
        viewDidLoad();
    }
    return view_.get();
}

void UIViewController::setView(UIView* view) {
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

    Ref<UIViewController> self(this);
    auto finish = [self, controller, from, to, window, animated] {
        from->removeFromSuperview();
        if (window) {
            window->addSubview(to.get());
        }
        self->viewDidDisappear(animated);
        controller->viewDidAppear(animated);
    };
    if (animated && window) {
        window->beginTransition(
            {from, to, controller->transitionStyle_ == UIModalTransitionStyleFlipHorizontal, false,
             -1.0, kFlipSeconds, finish});
    } else {
        finish();
    }
}

void UIViewController::dismissModalViewControllerAnimated(bool animated) {
    if (!modal_) {
        if (parent_) {
            parent_->dismissModalViewControllerAnimated(animated);
        }
        return;
    }
    UIViewController* presented = modal_.get();
    Ref<UIView> from(presented->view());
    UIWindow* window = from->window();
    if (window && window->transition()) {
        return;  // already coming or going
    }
    Ref<UIView> to(view());
    presented->viewWillDisappear(animated);
    viewWillAppear(animated);

    Ref<UIViewController> self(this);
    auto finish = [self, from, to, window, animated] {
        UIViewController* presented = self->modal_.get();
        from->removeFromSuperview();
        if (window) {
            window->addSubview(to.get());
        }
        presented->viewDidDisappear(animated);
        self->viewDidAppear(animated);
        presented->parent_ = nullptr;
        self->modal_ = nullptr;
    };
    if (animated && window) {
        window->beginTransition(
            {from, to, presented->transitionStyle_ == UIModalTransitionStyleFlipHorizontal, true,
             -1.0, kFlipSeconds, finish});
    } else {
        finish();
    }
}
