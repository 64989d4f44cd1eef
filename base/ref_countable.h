// Intrusive reference counting: counted objects, their smart pointer, and weak references through
// which caches and proxies reach an object without keeping it alive. Two kinds of weak reference:
// VrWeakRef for objects that stay on one thread, VrThreadSafeWeakRef for objects that threads
// share.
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
    // Adds one unless the count has already reached 0; a racing change makes it try again.
    bool AddIfNotZero() {
        int32_t value = value_.load(std::memory_order_acquire);
        while (value != 0) {
            if (value_.compare_exchange_weak(value, value + 1, std::memory_order_acq_rel)) return true;
        }
        return false;
    }

private:
    std::atomic<int32_t> value_;
};

// A plain count: for objects that stay on one thread.
class VrPlainInt {
public:
    explicit VrPlainInt(int32_t value) : value_(value) {}
    int32_t Add(int32_t delta) { return value_ += delta; }
    int32_t Get() const { return value_; }
    bool AddIfNotZero() { return value_ != 0 && ++value_ != 0; }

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
    // Adds a reference unless the count has already reached 0: for a cache that does not own its
    // entries and drops them, under its own lock, in the object's destructor.
    bool TryAddRef() const { return count_.AddIfNotZero(); }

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
    // Hands the pointer's count to the caller and empties the pointer.
    T* Detach() { return std::exchange(object_, nullptr); }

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

// A counted hold on an object's weak block, as caches of one thread keep them: the object can die
// while the reference lives, and the reference then answers null.
template <class T>
class VrWeakRef {
public:
    VrWeakRef() = default;
    explicit VrWeakRef(const T& object) : block_(object.WeakBlock()) { block_->AddRef(); }
    VrWeakRef(const VrWeakRef& other) : block_(other.block_) {
        if (block_) block_->AddRef();
    }
    VrWeakRef& operator=(VrWeakRef other) {
        std::swap(block_, other.block_);
        return *this;
    }
    ~VrWeakRef() {
        if (block_) block_->Release();
    }

    bool IsAlive() const { return block_ && block_->Get(); }
    // The object with a reference added, or null once it is gone.
    VrRefCountablePtr<T> Lock() const { return block_ ? block_->Lock() : VrRefCountablePtr<T>(); }

private:
    VrWeakBlock<T>* block_ = nullptr;
};

// Reference counting for objects that threads share and reach through weak references: the
// strong count lives in a control block {strong count, weak count} that outlives the object while
// weak references remain, so a weak reference can be upgraded from any thread.
class VrThreadSafeWeakCountable {
public:
    struct ControlBlock {
        VrAtomicInt strong{1};
        VrAtomicInt weak{1};  // the object's own, plus one per weak reference

        void AddWeak() { weak.Add(1); }
        void DropWeak() {
            if (weak.Add(-1) == 0) delete this;
        }
    };

    VrThreadSafeWeakCountable();
    virtual ~VrThreadSafeWeakCountable();
    VrThreadSafeWeakCountable(const VrThreadSafeWeakCountable&) = delete;
    VrThreadSafeWeakCountable& operator=(const VrThreadSafeWeakCountable&) = delete;

    void AddRef() const { block_->strong.Add(1); }
    void Release() const {
        if (block_->strong.Add(-1) == 0) delete this;
    }
    int32_t RefCount() const { return block_->strong.Get(); }
    ControlBlock* Block() const { return block_; }

private:
    ControlBlock* block_;
};

// A weak reference to a VrThreadSafeWeakCountable object, safe to copy, test and upgrade on any
// thread while other threads release the object.
template <class T>
class VrThreadSafeWeakRef {
public:
    VrThreadSafeWeakRef() = default;
    explicit VrThreadSafeWeakRef(T* object) : object_(object), block_(object ? object->Block() : nullptr) {
        if (block_) block_->AddWeak();
    }
    VrThreadSafeWeakRef(const VrThreadSafeWeakRef& other) : object_(other.object_), block_(other.block_) {
        if (block_) block_->AddWeak();
    }
    VrThreadSafeWeakRef& operator=(VrThreadSafeWeakRef other) {
        std::swap(object_, other.object_);
        std::swap(block_, other.block_);
        return *this;
    }
    ~VrThreadSafeWeakRef() {
        if (block_) block_->DropWeak();
    }

    // True once the object's last strong reference has gone (or for an empty reference).
    bool IsExpired() const { return !block_ || block_->strong.Get() == 0; }
    // The object with a strong reference added, or null once it is gone.
    VrRefCountablePtr<T> TryRetain() const {
        if (!block_ || !block_->strong.AddIfNotZero()) return {};
        return VrRefCountablePtr<T>(object_, kAdoptRef);
    }

private:
    T* object_ = nullptr;  // reached only while a strong count is held
    VrThreadSafeWeakCountable::ControlBlock* block_ = nullptr;
};

}  // namespace vorlin
