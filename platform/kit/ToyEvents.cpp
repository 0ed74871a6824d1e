/*
 * Keeps the listeners in the first `count` entries of a fixed array and calls them directly, on
 * the caller's thread, for each event and frame end.
 */
#include "platform/kit/ToyEvents.h"

#include <algorithm>
#include <array>

namespace platform::toyEvents {

namespace {
// A fixed table: emit() runs inside the frame step, which allocates nothing.
std::array<ToyEventListener*, kMaxListeners> listeners{};
int count = 0;
}  // namespace

bool listen(ToyEventListener* listener) {
    const auto end = listeners.begin() + count;
    if (std::find(listeners.begin(), end, listener) != end) {
        return true;
    }
    // Checked after the search, so a listener already in a full table still gets true.
    if (count == kMaxListeners) {
        return false;
    }
    listeners[count++] = listener;
    return true;
}

void stopListening(ToyEventListener* listener) {
    const auto end = listeners.begin() + count;
    const auto it = std::find(listeners.begin(), end, listener);
    if (it != end) {
        // Closes the gap so the rest keep their order, then clears the leftover last entry.
        std::copy(it + 1, end, it);
        listeners[--count] = nullptr;
    }
}

void emit(const ToyEvent& event) {
    for (int i = 0; i < count; ++i) {
        listeners[i]->toyEvent(event);
    }
}

void endFrame(int frame) {
    for (int i = 0; i < count; ++i) {
        listeners[i]->toyFrameEnded(frame);
    }
}

}  // namespace platform::toyEvents
