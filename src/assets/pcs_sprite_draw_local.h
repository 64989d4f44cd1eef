// The ring of small dynamic vertex buffers that sprite drawing puts its quads through.
#pragma once

#include <array>
#include <cstdint>

#include "core/renderer.h"
#include "engine/device.h"

namespace application::pcsdata_detail {

// The ring of one-quad vertex buffers, from render-thread start (kRenderThreadStarted) to renderer
// shutdown (kRendererShutdown).
class DynamicVArray final : public RendererHook {
public:
    static constexpr uint32_t kRingSize = 32;
    static constexpr uint32_t kVertexBytes = 16;
    static constexpr uint32_t kQuadBytes = 4 * kVertexBytes;

    static DynamicVArray& Instance();

    void OnRendererEvent(uint32_t event) override;

    bool IsEmpty() const { return !ring_[0]; }
    // The buffer for the next quad, or null while the ring does not exist.
    vorlin::platform::VertexBufferBase* NextBuffer();
    uint32_t Position() const { return position_; }

private:
    DynamicVArray();

    std::array<vorlin::platform::VertexBufferPtr, kRingSize> ring_;
    uint32_t position_ = 0;
};

}  // namespace application::pcsdata_detail
