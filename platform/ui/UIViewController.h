// UIViewController: owns a view, loaded on first use from an interface file
// or made plain, tells it about appearing and disappearing, and presents
// another controller modally in its place.
#pragma once

#include <string>

#include "platform/ui/NSObject.h"
#include "platform/ui/UIView.h"

enum UIModalTransitionStyle {
    UIModalTransitionStyleCoverVertical = 0,
    UIModalTransitionStyleFlipHorizontal = 1,
};

namespace platform {
class Coder;
}

class UIViewController : public NSObject {
  public:
    UIViewController() = default;
    //! The controller's view will come from interface file `nibName`.
    virtual UIViewController* initWithNibName(const std::string& nibName, const void* bundle);
    virtual void initWithCoder(platform::Coder& coder);

    //! The view, loaded first if need be.
    UIView* view();
    bool isViewLoaded() const { return static_cast<bool>(view_); }
    void setView(UIView* view);
    const std::string& nibName() const { return nibName_; }

    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated);
    virtual void viewDidAppear(bool animated);
    virtual void viewWillDisappear(bool animated);
    virtual void viewDidDisappear(bool animated);
    virtual void viewDidUnload() {}
    //! Unloads the view when it is in no window.
    virtual void didReceiveMemoryWarning();

    UIModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
    void setModalTransitionStyle(UIModalTransitionStyle style) { transitionStyle_ = style; }
    //! Shows `controller`'s view in place of this one's, retaining it until
    //! it is dismissed; the flip style turns the screen over when animated.
    void presentModalViewController(UIViewController* controller, bool animated);
    //! Dismisses the controller this one (or its parent) presented.
    void dismissModalViewControllerAnimated(bool animated);
    UIViewController* modalViewController() const { return modal_.get(); }
    //! The controller that presented this one, while it lives.
    UIViewController* parentViewController() const { return parent_.get(); }

  protected:
    ~UIViewController() override;

  private:
    Ref<UIView> view_;
    std::string nibName_;
    Ref<UIViewController> modal_;
    Weak<UIViewController> parent_;  // the presenter, which retains us
    UIModalTransitionStyle transitionStyle_ = UIModalTransitionStyleCoverVertical;
};
