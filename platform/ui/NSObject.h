// Reference-counted platform objects. An object starts with one reference,
// owned by whoever created it; retain adds one, release drops one and
// destroys the object at zero. A destructor is the place where an object
// releases what it retains. A Weak reference does not keep its object: it
// answers nullptr once the object is being destroyed.
#pragma once

#include <cassert>
#include <cstdint>
#include <utility>

namespace platform {

//! Whether an object still lives, shared by the object and its weak
//! references. Made on the first weak reference, freed with the last holder.
struct Liveness {
    bool alive = true;
    int32_t holders = 1;  // the object while it lives, plus each weak reference

    void hold() { ++holders; }
    //! Frees the block with its last holder.
    void drop();
};

}  // namespace platform

class NSObject {
  public:
    NSObject() = default;
    NSObject(const NSObject&) = delete;
    NSObject& operator=(const NSObject&) = delete;

    void retain() { ++refs_; }
    void release() {
        assert(refs_ > 0);
        if (--refs_ == 0) {
            // Weak references see the object gone before its destructors run.
            markGone();
            delete this;
        }
    }
    int32_t retainCount() const { return refs_; }

    //! Called by the interface-file loader once every object of the file
    //! exists and every outlet and action is connected.
    virtual void awakeFromNib() {}

    //! The object's liveness block, made on first use; held once more for
    //! the caller.
    platform::Liveness* holdLiveness() {
        if (!liveness_) {
            liveness_ = new platform::Liveness();
        }
        liveness_->hold();
        return liveness_;
    }

  protected:
    virtual ~NSObject() { markGone(); }

  private:
    void markGone() {
        if (platform::Liveness* l = liveness_) {
            liveness_ = nullptr;
            l->alive = false;
            l->drop();
        }
    }

    int32_t refs_ = 1;
    platform::Liveness* liveness_ = nullptr;
};

//! A retaining reference: a "retain" property. Copying retains, assigning
//! retains the new object before releasing the old one.
template <typename T>
class Ref {
  public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    //! Retains `object`.
    explicit Ref(T* object) : object_(object) {
        if (object_) {
            object_->retain();
        }
    }
    //! Takes over the creator's reference without retaining again.
    static Ref adopt(T* object) {
        Ref r;
        r.object_ = object;
        return r;
    }
    Ref(const Ref& other) : Ref(other.object_) {}
    Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    template <typename U>
    Ref(const Ref<U>& other) : Ref(static_cast<T*>(other.get())) {}
    ~Ref() { reset(); }
    // set() retains the new object before releasing the old: self-assignment is safe.
    Ref& operator=(const Ref& other) {  // NOLINT(bugprone-unhandled-self-assignment)
        set(other.object_);
        return *this;
    }
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            reset();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    Ref& operator=(std::nullptr_t) {
        reset();
        return *this;
    }

    //! The property setter: retain the new value, then release the old.
    void set(T* object) {
        if (object) {
            object->retain();
        }
        T* old = std::exchange(object_, object);
        if (old) {
            old->release();
        }
    }
    void reset() {
        if (T* old = std::exchange(object_, nullptr)) {
            old->release();
        }
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }
    bool operator==(const Ref& other) const { return object_ == other.object_; }
    bool operator==(const T* other) const { return object_ == other; }

  private:
    T* object_ = nullptr;
};

//! Creates an object and hands over its creation reference.
template <typename T, typename... Args>
Ref<T> make(Args&&... args) {
    return Ref<T>::adopt(new T(std::forward<Args>(args)...));
}

//! A non-owning reference that knows when its object is gone: get() answers
//! nullptr from the moment the object starts being destroyed. A caller that
//! calls the object takes a Ref with lock(), so the call cannot outlive it.
template <typename T>
class Weak {
  public:
    Weak() = default;
    Weak(std::nullptr_t) {}
    Weak(T* object) { assign(object); }
    Weak(const Weak& other) : object_(other.object_), liveness_(other.liveness_) {
        if (liveness_) {
            liveness_->hold();
        }
    }
    Weak(Weak&& other) noexcept
        : object_(std::exchange(other.object_, nullptr)),
          liveness_(std::exchange(other.liveness_, nullptr)) {}
    ~Weak() { reset(); }

    Weak& operator=(const Weak& other) {
        if (this != &other) {
            Weak copy(other);
            swap(copy);
        }
        return *this;
    }
    Weak& operator=(Weak&& other) noexcept {
        Weak moved(std::move(other));
        swap(moved);
        return *this;
    }
    Weak& operator=(T* object) {
        Weak other(object);
        swap(other);
        return *this;
    }

    void reset() {
        object_ = nullptr;
        if (platform::Liveness* l = std::exchange(liveness_, nullptr)) {
            l->drop();
        }
    }

    //! The object, or nullptr if there was none or it is gone.
    T* get() const { return liveness_ && liveness_->alive ? object_ : nullptr; }
    //! A retaining reference to the object, empty if it is gone.
    Ref<T> lock() const { return Ref<T>(get()); }
    explicit operator bool() const { return get() != nullptr; }

  private:
    void assign(T* object) {
        if (object) {
            object_ = object;
            liveness_ = static_cast<NSObject*>(object)->holdLiveness();
        }
    }
    void swap(Weak& other) noexcept {
        std::swap(object_, other.object_);
        std::swap(liveness_, other.liveness_);
    }

    T* object_ = nullptr;
    platform::Liveness* liveness_ = nullptr;
};
