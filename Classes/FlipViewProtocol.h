// What the settings view reports to whoever presented it.
#pragma once

class FlipViewProtocol {
  public:
    //! A new collision budget.
    virtual void ferretMoarData(float value) = 0;
    //! A new building size factor.
    virtual void ferretData(float value) = 0;
    //! Close the settings view.
    virtual void closeMe() = 0;

  protected:
    ~FlipViewProtocol() = default;
};
