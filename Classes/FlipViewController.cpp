#include "Classes/FlipViewController.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "platform/ui/InterfaceFile.h"
#include "platform/ui/UIControl.h"

namespace {

const bool g_registered = [] {
    platform::ClassInfo info =
        platform::classInfo<FlipViewController>("FlipViewController", "UIViewController");
    // A slider's value v becomes a collision budget of 58 v + 2, an int32
    // that the playfield also multiplies by 3, and a building scale of
    // 2 v + 0.1; a file's sliders stay where both are sound.
    constexpr double kLargestBudget = 1e8;
    constexpr double kLargestScale = 1e3;
    info.actions["setCollisionz:"] =
        platform::action(&FlipViewController::setCollisionz,
                         {(-kLargestBudget - 2.0) / 58.0, (kLargestBudget - 2.0) / 58.0});
    info.actions["setBuildingSize:"] =
        platform::action(&FlipViewController::setBuildingSize,
                         {(-kLargestScale - 0.1) / 2.0, (kLargestScale - 0.1) / 2.0});
    info.actions["returnToMain:"] = platform::action(&FlipViewController::returnToMain);
    info.outlets["budget"] = platform::outlet(&FlipViewController::setBudgetSlider);
    info.outlets["size"] = platform::outlet(&FlipViewController::setSizeSlider);
    info.outlets["budgetValue"] = platform::outlet(&FlipViewController::setBudgetLabel);
    info.outlets["sizeValue"] = platform::outlet(&FlipViewController::setSizeLabel);
    platform::registerClass(std::move(info));
    return true;
}();

// The sending control's value, read as a float.
float valueOf(NSObject* sender) {
    auto* slider = dynamic_cast<UISlider*>(sender);
    return slider ? slider->value() : 0.0f;
}

// Floats as integers in the same order, so that a search can halve them.
int32_t orderOf(float f) {
    int32_t i;
    std::memcpy(&i, &f, sizeof i);
    return i < 0 ? std::numeric_limits<int32_t>::min() - i : i;
}

float floatOf(int32_t order) {
    const int32_t i = order < 0 ? std::numeric_limits<int32_t>::min() - order : order;
    float f;
    std::memcpy(&f, &i, sizeof f);
    return f;
}

// The smallest slider value in [lo, hi] whose report `reaches` what is asked
// (hi if none does), found by halving, as every report grows with the value.
// Worked out backwards in floating point, the value would be off by a step
// as often as not, and the toy's value would change by one on reopening.
template <typename Reaches>
float smallestSliderValue(float lo, float hi, Reaches reaches) {
    if (!(lo < hi) || reaches(lo)) {
        return lo;
    }
    int32_t below = orderOf(lo), at = orderOf(hi);  // !reaches(below)
    while (at - below > 1) {
        const int32_t middle = below + (at - below) / 2;
        (reaches(floatOf(middle)) ? at : below) = middle;
    }
    return floatOf(at);
}

}  // namespace

float FlipViewController::budgetAt(float v) {
    return 58.0f * v + 2.0f;
}

float FlipViewController::sizeAt(float v) {
    return static_cast<float>(double(2.0f * v) + 0.1);
}

float FlipViewController::sliderForBudget(int32_t budget, float lo, float hi) {
    return smallestSliderValue(
        lo, hi, [budget](float v) { return static_cast<int32_t>(budgetAt(v)) >= budget; });
}

float FlipViewController::sliderForSize(float size, float lo, float hi) {
    return smallestSliderValue(lo, hi, [size](float v) { return sizeAt(v) >= size; });
}

FlipViewController::~FlipViewController() {
    delegateObject_ = nullptr;
    delegate_ = nullptr;
}

void FlipViewController::setDelegate(FlipViewProtocol* delegate) {
    // Only an object can be retained; anything else would be a pointer that
    // may outlive what it points to, so it is not kept.
    delegateObject_.set(dynamic_cast<NSObject*>(delegate));
    delegate_ = delegateObject_ ? delegate : nullptr;
}

void FlipViewController::setCollisionz(NSObject* sender) {
    const float v = valueOf(sender);
    if (delegate_) {
        delegate_->ferretMoarData(budgetAt(v));
    }
    showValues();
}

void FlipViewController::setBuildingSize(NSObject* sender) {
    const float v = valueOf(sender);
    if (delegate_) {
        delegate_->ferretData(sizeAt(v));
    }
    showValues();
}

void FlipViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // The view is built from the file each time; its sliders start where
    // the toy's values are, not at the file's.
    if (delegate_ && budget_) {
        budget_->setValue(sliderForBudget(delegate_->collisionBudget(), budget_->minimumValue(),
                                          budget_->maximumValue()));
    }
    if (delegate_ && size_) {
        size_->setValue(
            sliderForSize(delegate_->buildingSize(), size_->minimumValue(), size_->maximumValue()));
    }
    showValues();
}

void FlipViewController::showValues() {
    if (!delegate_) {
        return;
    }
    char text[32];
    if (budgetValue_) {
        std::snprintf(text, sizeof text, "%d", int(delegate_->collisionBudget()));
        budgetValue_->setText(text);
    }
    if (sizeValue_) {
        std::snprintf(text, sizeof text, "\u00d7%.2f", double(delegate_->buildingSize()));
        sizeValue_->setText(text);
    }
}

void FlipViewController::returnToMain(NSObject*) {
    if (delegate_) {
        delegate_->closeMe();
    }
}

void FlipViewController::viewDidUnload() {
    UIViewController::viewDidUnload();
    budget_ = nullptr;
    size_ = nullptr;
    budgetValue_ = nullptr;
    sizeValue_ = nullptr;
}

void FlipViewController::didReceiveMemoryWarning() {
    UIViewController::didReceiveMemoryWarning();
}
