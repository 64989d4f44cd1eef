// A counted hold on an object's weak block, as the scene caches keep them: the object can die
// while the handle lives, and the handle then answers null.
#pragma once

#include <utility>

#include "base/ref_countable.h"

namespace application::scene_detail {

template <class T>
class WeakHandle {
public:
    WeakHandle() = default;
    explicit WeakHandle(const T& object) : block_(object.WeakBlock()) { block_->AddRef(); }
    WeakHandle(const WeakHandle& other) : block_(other.block_) {
        if (block_) block_->AddRef();
    }
    WeakHandle& operator=(WeakHandle other) {
        std::swap(block_, other.block_);
        return *this;
    }
    ~WeakHandle() {
        if (block_) block_->Release();
    }

    bool IsAlive() const { return block_ && block_->Get(); }
    // The object with a reference added, or null once it is gone.
    vorlin::VrRefCountablePtr<T> Lock() const { return block_ ? block_->Lock() : vorlin::VrRefCountablePtr<T>(); }

private:
    vorlin::VrWeakBlock<T>* block_ = nullptr;
};

}  // namespace application::scene_detail
