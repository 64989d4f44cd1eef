// Basics of the UI movie kit: the kit heap and the kit's reference-counted objects.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "base/mwc_generator.h"
#include "base/ref_countable.h"

namespace uikit {

// Counters of the kit heap. In use = c[4] - c[5]; reserved = c[2] - c[3].
struct HeapStats {
    uint64_t c[8];  // allocations, frees, reserved, reserved given back, handed out, taken back, peak in use, 0
};

// The kit heap: malloc with a 16-byte header. Safe from any thread.
void* heap_alloc(size_t n);
void* heap_alloc_aligned(size_t n, size_t align);
void* heap_realloc(void* p, size_t n);  // n == 0 frees and answers null
void heap_free(void* p);                // null is ignored
bool heap_stats(HeapStats& out);        // always true

// Base of the kit's shared objects: the foundation's thread-safe count, which starts at 1 and may
// change on any thread; the last release deletes the object, and weak references (Weak<T>) can
// be upgraded from any thread while it lives. Objects live in the kit heap.
class Object : public vorlin::VrThreadSafeWeakCountable {
public:
    Object() = default;

    void add_ref() const { AddRef(); }
    void release() const { Release(); }
    uint32_t ref_count() const { return static_cast<uint32_t>(RefCount()); }
    // Adds a reference unless the count has already reached 0: for caches that do not own
    // their entries and drop them in the object's destructor.
    bool TryAddRef() const { return Block()->strong.AddIfNotZero(); }

    static void* operator new(size_t n) {
        void* p = heap_alloc(n);
        if (!p) throw std::bad_alloc();
        return p;
    }
    static void* operator new(size_t n, const std::nothrow_t&) noexcept { return heap_alloc(n); }
    static void operator delete(void* p) noexcept { heap_free(p); }
    static void operator delete(void* p, const std::nothrow_t&) noexcept { heap_free(p); }
};

// An owning reference to an Object: the foundation's counted pointer under the kit's names.
// `adopt` takes over a reference the caller holds (such as the one a new object starts with);
// `retain` adds one.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    template <class U>
    Ref(Ref<U> o) : p_(o.detach(), vorlin::kAdoptRef) {}

    static Ref adopt(T* p) { return Ref(vorlin::VrRefCountablePtr<T>(p, vorlin::kAdoptRef)); }
    static Ref retain(T* p) { return Ref(vorlin::VrRefCountablePtr<T>(p)); }

    T* get() const { return p_.Get(); }
    T* operator->() const { return p_.Get(); }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return static_cast<bool>(p_); }
    // Hands the reference to the caller.
    T* detach() { return p_.Detach(); }

private:
    explicit Ref(vorlin::VrRefCountablePtr<T> p) : p_(std::move(p)) {}

    vorlin::VrRefCountablePtr<T> p_;
};

// A reference that does not keep its object alive. lock() gives the object, or null once its
// last reference has gone; it never revives an object. Any thread, also while another thread
// drops the last reference.
template <class T>
class Weak {
public:
    Weak() = default;
    Weak(std::nullptr_t) {}
    Weak(const Ref<T>& object) : ref_(object.get()) {}
    explicit Weak(T* object) : ref_(object) {}

    Ref<T> lock() const { return Ref<T>::adopt(ref_.TryRetain().Detach()); }
    // True once the object is gone (or for an empty reference).
    bool expired() const { return ref_.IsExpired(); }

private:
    vorlin::VrThreadSafeWeakRef<T> ref_;
};

// Makes a new object in the kit heap; null when the heap is exhausted.
template <class T, class... Args>
Ref<T> make_ref(Args&&... args) {
    return Ref<T>::adopt(new (std::nothrow) T(std::forward<Args>(args)...));
}

}  // namespace uikit

namespace uikit {

// The kit's random generator: complementary multiply-with-carry of lag 8. Built with carry
// 362436, index 7 and seed 1, so runs are deterministic until the program reseeds it. Movie
// scripts draw from it. Safe from any thread.
class KitRandom {
public:
    // Refills the eight words from the seed by xorshift steps; carry and index are kept.
    void seed(uint32_t s);
    uint32_t next();

private:
    vorlin::VrMwcGenerator generator_{1};
};

KitRandom& kit_random();

}  // namespace uikit

namespace uikit {

// Texts between the kit's UTF-8 and UTF-16; invalid sequences and lone surrogates become U+FFFD.
// Any thread.
std::u16string utf8_to_utf16(std::string_view text);
std::string utf16_to_utf8(std::u16string_view text);

}  // namespace uikit
