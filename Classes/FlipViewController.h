// FlipViewController: the settings on the flip side. Two sliders, the
// collision budget and the building size, and a control to flip back; each
// change is turned into a number and reported to the delegate.
#pragma once

#include "Classes/FlipViewProtocol.h"
#include "platform/ui/UIViewController.h"

class FlipViewController : public UIViewController {
  public:
    //! The receiver of all reports; retained. A delegate that is not an
    //! object cannot be retained and is not kept.
    FlipViewProtocol* delegate() const { return delegate_; }
    void setDelegate(FlipViewProtocol* delegate);

    //! Slider: budget = 58 v + 2.
    void setCollisionz(NSObject* sender);
    //! Slider: size factor = 2 v + 0.1.
    void setBuildingSize(NSObject* sender);
    void returnToMain(NSObject* sender);

    void viewDidUnload() override;
    void didReceiveMemoryWarning() override;

  protected:
    ~FlipViewController() override;

  private:
    FlipViewProtocol* delegate_ = nullptr;
    Ref<NSObject> delegateObject_;  // the reference that keeps the delegate
};
