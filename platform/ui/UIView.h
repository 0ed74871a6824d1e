// UIView: a rectangle of the window that may handle touches.
#pragma once

class UIView {
  public:
    virtual ~UIView() = default;

    bool isMultipleTouchEnabled() const { return multipleTouchEnabled_; }
    void setMultipleTouchEnabled(bool enabled) { multipleTouchEnabled_ = enabled; }

  private:
    bool multipleTouchEnabled_ = false;
};
