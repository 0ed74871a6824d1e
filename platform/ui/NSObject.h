// Reference-counted platform objects. An object starts with one reference,
// owned by whoever created it; retain adds one, release drops one and
// destroys the object at zero. A destructor is the place where an object
// releases what it retains.
#pragma once

#include <cassert>
#include <cstdint>
#include <utility>

class NSObject {
  public:
    NSObject() = default;
    NSObject(const NSObject&) = delete;
    NSObject& operator=(const NSObject&) = delete;

    void retain() { ++refs_; }
    void release() {
        assert(refs_ > 0);
        if (--refs_ == 0) {
            delete this;
        }
    }
    int32_t retainCount() const { return refs_; }

    //! Called by the interface-file loader once every object of the file
    //! exists and every outlet and action is connected.
    virtual void awakeFromNib() {}

  protected:
    virtual ~NSObject() = default;

  private:
    int32_t refs_ = 1;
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

    Ref& operator=(const Ref& other) {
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
