// Counts operator new calls made by the current thread while a scope is open,
// to show that a path allocates nothing.
#pragma once

#include <cstddef>

namespace testing_support {

class AllocationCounter {
  public:
    AllocationCounter();
    std::size_t count() const;

  private:
    std::size_t start_;
};

}  // namespace testing_support
