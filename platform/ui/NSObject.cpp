#include "platform/ui/NSObject.h"

namespace platform {

// Out of line: the compiler cannot see that a block freed here is never
// touched again by a holder it inlined into.
void Liveness::drop() {
    assert(holders > 0);
    if (--holders == 0) {
        delete this;
    }
}

}  // namespace platform
