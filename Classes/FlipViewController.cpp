#include "Classes/FlipViewController.h"

#include <cstdio>

#include "platform/ui/InterfaceFile.h"
#include "platform/ui/UIControl.h"
#include "renderer.h"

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

}  // namespace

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
        delegate_->ferretMoarData(58.0f * v + 2.0f);
    }
    showValues();
}

void FlipViewController::setBuildingSize(NSObject* sender) {
    const float v = valueOf(sender);
    if (delegate_) {
        delegate_->ferretData(static_cast<float>(double(2.0f * v) + 0.1));
    }
    showValues();
}

void FlipViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // The view is built from the file each time; its sliders start where
    // the toy's values are, not at the file's.
    if (budget_) {
        budget_->setValue(float((double(maxCollisions) - 2.0) / 58.0));
    }
    if (size_) {
        size_->setValue(float((double(buildingScale) - 0.1) / 2.0));
    }
    showValues();
}

void FlipViewController::showValues() {
    char text[32];
    if (budgetValue_) {
        std::snprintf(text, sizeof text, "%d", int(maxCollisions));
        budgetValue_->setText(text);
    }
    if (sizeValue_) {
        std::snprintf(text, sizeof text, "\u00d7%.2f", double(buildingScale));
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
