// A virtual X display of the test's own, for the window tests.
#pragma once

#include <sys/types.h>

#include <string>

namespace testing_support {

class Xvfb {
  public:
    //! Starts Xvfb and waits until it says which display it serves; sets
    //! DISPLAY to it. display() is empty if Xvfb could not start.
    Xvfb();
    ~Xvfb();
    const std::string& display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace testing_support
