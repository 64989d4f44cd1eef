// Intrusive reference counting: counted objects, their smart pointer, and weak blocks through
// which caches and proxies reach an object without keeping it alive.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "base/thread.h"

namespace vorlin {

// A count changed only by interlocked additions: for objects shared between threads.
class VrAtomicInt {
public:
    explicit VrAtomicInt(int32_t value) {
        MemoryBarrier();
        value_.store(value, std::memory_order_release);
    }
    int32_t Add(int32_t delta) { return value_.fetch_add(delta, std::memory_order_acq_rel) + delta; }
    int32_t Get() const { return value_.load(std::memory_order_acquire); }

private:
    std::atomic<int32_t> value_;
};

// A plain count: for objects that stay on one thread.
class VrPlainInt {
public:
    explicit VrPlainInt(int32_t value) : value_(value) {}
    int32_t Add(int32_t delta) { return value_ += delta; }
    int32_t Get() const { return value_; }

private:
    int32_t value_;
};

// Base of counted objects. A new object starts with count 1, which belongs to its creator; the
// release that takes the count to 0 deletes the object.
template <class T, class Counter = VrAtomicInt>
class VrRefCountable {
public:
    VrRefCountable() : count_(1) {}
    virtual ~VrRefCountable() = default;
    VrRefCountable(const VrRefCountable&) = delete;
    VrRefCountable& operator=(const VrRefCountable&) = delete;

    void AddRef() const { count_.Add(1); }
    void Release() const {
        if (count_.Add(-1) == 0) delete static_cast<const T*>(this);
    }
    int32_t RefCount() const { return count_.Get(); }

    // Releases through a pointer when it is not null.
    static void Release(const T* object) {
        if (object) object->Release();
    }

private:
    mutable Counter count_;
};

struct VrAdoptRef {};
inline constexpr VrAdoptRef kAdoptRef{};

// A counted pointer. Constructing from a raw pointer counts the object once more; with
// kAdoptRef it takes over the creator's count instead.
template <class T>
class VrRefCountablePtr {
public:
    VrRefCountablePtr() = default;
    explicit VrRefCountablePtr(T* object) : object_(object) {
        if (object_) object_->AddRef();
    }
    VrRefCountablePtr(T* object, VrAdoptRef) : object_(object) {}
    VrRefCountablePtr(const VrRefCountablePtr& other) : VrRefCountablePtr(other.object_) {}
    VrRefCountablePtr(VrRefCountablePtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    template <class U>
    VrRefCountablePtr(const VrRefCountablePtr<U>& other) : VrRefCountablePtr(other.Get()) {}
    ~VrRefCountablePtr() {
        if (object_) object_->Release();
    }

    // Counts the new object first, so assigning an object to its own holder keeps it alive.
    VrRefCountablePtr& operator=(const VrRefCountablePtr& other) {
        Reset(other.object_);
        return *this;
    }
    VrRefCountablePtr& operator=(VrRefCountablePtr&& other) noexcept {
        if (this != &other) {
            T* old = std::exchange(object_, std::exchange(other.object_, nullptr));
            if (old) old->Release();
        }
        return *this;
    }

    void Reset(T* object = nullptr) {
        if (object) object->AddRef();
        T* old = std::exchange(object_, object);
        if (old) old->Release();
    }
    T* Get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }
    friend bool operator==(const VrRefCountablePtr& a, const VrRefCountablePtr& b) { return a.object_ == b.object_; }

private:
    T* object_ = nullptr;
};

// Makes a counted object and hands its first count to the pointer.
template <class T, class... Args>
VrRefCountablePtr<T> VrMakeRef(Args&&... args) {
    return VrRefCountablePtr<T>(new T(std::forward<Args>(args)...), kAdoptRef);
}

// A weak block {count, object}: the object owns one count and clears the pointer when it dies;
// caches and proxies hold further counts and reach the object only while the pointer is set.
// Plain counts: render-thread objects only.
template <class T>
class VrWeakBlock {
public:
    explicit VrWeakBlock(T* object) : object_(object) {}
    VrWeakBlock(const VrWeakBlock&) = delete;
    VrWeakBlock& operator=(const VrWeakBlock&) = delete;

    void AddRef() { ++count_; }
    void Release() {
        if (--count_ == 0) delete this;
    }
    T* Get() const { return object_; }
    void Clear() { object_ = nullptr; }
    // The object with a reference added, or null once it is gone.
    VrRefCountablePtr<T> Lock() const { return VrRefCountablePtr<T>(object_); }

private:
    ~VrWeakBlock() = default;
    int32_t count_ = 1;
    T* object_;
};

// Gives a counted class a weak block: made on first request, cleared when the object dies.
template <class T>
class VrWeakSupport {
public:
    VrWeakBlock<T>* WeakBlock() const {
        if (!block_) block_ = new VrWeakBlock<T>(static_cast<T*>(const_cast<VrWeakSupport*>(this)));
        return block_;
    }

protected:
    VrWeakSupport() = default;
    ~VrWeakSupport() {
        if (!block_) return;
        block_->Clear();
        block_->Release();
    }
    VrWeakSupport(const VrWeakSupport&) = delete;
    VrWeakSupport& operator=(const VrWeakSupport&) = delete;

private:
    mutable VrWeakBlock<T>* block_ = nullptr;
};

}  // namespace vorlin
