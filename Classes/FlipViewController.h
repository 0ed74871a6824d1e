// FlipViewController: the settings on the flip side. Two sliders, the
// collision budget and the building size, and a control to flip back; each
// change is turned into a number and reported to the delegate.
#pragma once

#include <cstdint>

#include "Classes/FlipViewProtocol.h"
#include "platform/ui/UIControl.h"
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

    //! What a slider at `v` reports: the budget (the toy keeps its whole
    //! part) and the size factor.
    static float budgetAt(float v);
    static float sizeAt(float v);
    //! The smallest slider value in [lo, hi] that reports `budget`, or a
    //! size of at least `size`: a slider put there means exactly the toy's
    //! value.
    static float sliderForBudget(int32_t budget, float lo = 0.0f, float hi = 1.0f);
    static float sliderForSize(float size, float lo = 0.0f, float hi = 1.0f);
    void returnToMain(NSObject* sender);

    void setBudgetSlider(UISlider* slider) { budget_.set(slider); }
    void setSizeSlider(UISlider* slider) { size_.set(slider); }
    void setBudgetLabel(UILabel* label) { budgetValue_.set(label); }
    void setSizeLabel(UILabel* label) { sizeValue_.set(label); }

    //! Puts the sliders where the delegate's values are now, and shows them.
    void viewDidLoad() override;
    void viewDidUnload() override;
    void didReceiveMemoryWarning() override;

  protected:
    ~FlipViewController() override;

  private:
    void showValues();

    FlipViewProtocol* delegate_ = nullptr;
    // Outlets: the sliders and the labels that show their values.
    Ref<UISlider> budget_, size_;
    Ref<UILabel> budgetValue_, sizeValue_;
    Ref<NSObject> delegateObject_;  // the reference that keeps the delegate
};
