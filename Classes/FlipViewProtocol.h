// What the settings view reads from, and reports to, whoever presented it:
// the one place the settings learn the toy's values.
#pragma once

#include <cstdint>

class FlipViewProtocol {
  public:
    //! The collision budget the toy plays with now.
    virtual int32_t collisionBudget() const = 0;
    //! The building size factor the toy plays with now.
    virtual float buildingSize() const = 0;
    //! A new collision budget.
    virtual void ferretMoarData(float value) = 0;
    //! A new building size factor.
    virtual void ferretData(float value) = 0;
    //! Close the settings view.
    virtual void closeMe() = 0;

  protected:
    ~FlipViewProtocol() = default;
};
