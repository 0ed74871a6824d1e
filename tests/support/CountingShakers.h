// The real shaker voice, counting the strikes that reach it.
#pragma once

#include <stk/Shakers.h>

namespace testing_support {

class CountingShakers : public stk::Shakers {
  public:
    void noteOn(stk::StkFloat instrument, stk::StkFloat amplitude) override {
        ++strikes;
        stk::Shakers::noteOn(instrument, amplitude);
    }
    int strikes = 0;
};

}  // namespace testing_support
