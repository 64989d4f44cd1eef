// A texture reference that keeps its texture locked while it holds it: whoever holds the handle
// may write the texture's locked level, and the texture's last unlock (when the handle lets it
// go) sends what was written to the device. The handle never holds null: an empty one holds the
// shared null texture, whose lock does nothing. Render thread only.
#pragma once

#include <utility>

#include "engine/device.h"

namespace application {

class TextureLockRef {
public:
    // Holds the shared null texture.
    TextureLockRef() { vorlin::MakeNullTexturePtr(texture_); }
    explicit TextureLockRef(const vorlin::platform::TexturePtr& texture) : TextureLockRef() { *this = texture; }
    ~TextureLockRef() { texture_->Unlock(); }
    TextureLockRef(const TextureLockRef&) = delete;
    TextureLockRef& operator=(const TextureLockRef&) = delete;

    // Counts and locks the new texture (null stands for the shared null texture), then unlocks
    // and lets go of the one held before. Locks nest, so assigning the texture already held
    // leaves it locked once.
    TextureLockRef& operator=(const vorlin::platform::TexturePtr& texture) {
        vorlin::platform::TexturePtr next = texture;
        if (!next) vorlin::MakeNullTexturePtr(next);
        next->Lock();
        std::swap(texture_, next);
        next->Unlock();
        return *this;
    }
    // Back to the shared null texture.
    void Reset() { *this = vorlin::platform::TexturePtr(); }

    vorlin::platform::TextureBase& operator*() const { return *texture_; }
    vorlin::platform::TextureBase* operator->() const { return texture_.Get(); }
    const vorlin::platform::TexturePtr& Get() const { return texture_; }

private:
    vorlin::platform::TexturePtr texture_;
};

}  // namespace application
