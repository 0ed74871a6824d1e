/*
 * Replaces the global new and delete operators so that a test can measure how many allocations a
 * stretch of code makes. The new forms funnel into one helper that bumps a per-thread tally and
 * takes memory from the C heap, and the delete forms hand it back with free. A counter object
 * notes the tally when it is built and later reports the difference, so it must be read on the
 * thread that built it.
 */
#include "tests/support/CountingAllocator.h"

#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

thread_local std::size_t t_allocations = 0;

// Returns null on failure, which the nothrow forms pass straight on. An alignment of 0 means that
// the caller asked for none.
void* counted(std::size_t size, std::size_t alignment = 0) {
    // Counted before the memory is requested, so a failed attempt counts too.
    ++t_allocations;
    // A request for zero bytes must still yield a distinct non-null pointer, which malloc(0) does
    // not promise.
    size = size ? size : 1;
    // The size is rounded up to a multiple of the alignment, as aligned_alloc may require: 40
    // bytes at alignment 32 become 64.
    return alignment > alignof(std::max_align_t)
               ? std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment)
               : std::malloc(size);
}

void* countedOrThrow(std::size_t size, std::size_t alignment = 0) {
    if (void* p = counted(size, alignment)) {
        return p;
    }
    throw std::bad_alloc();
}

}  // namespace

// Every form is replaced, so whatever a library allocates is freed by the
// matching function.
void* operator new(std::size_t size) {
    return countedOrThrow(size);
}
void* operator new[](std::size_t size) {
    return countedOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return counted(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return counted(size);
}
void* operator new(std::size_t size, std::align_val_t a) {
    return countedOrThrow(size, std::size_t(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return countedOrThrow(size, std::size_t(a));
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return counted(size, std::size_t(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return counted(size, std::size_t(a));
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace testing_support {

AllocationCounter::AllocationCounter() : start_(t_allocations) {}
std::size_t AllocationCounter::count() const {
    return t_allocations - start_;
}

}  // namespace testing_support
