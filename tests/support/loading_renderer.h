// The process renderer made ready for tests that load and draw game files: a test device under it,
// the containers' shared vertex buffers made on that device, and the files served from memory
// behind the file contents cache; and the same taken back afterwards.
#pragma once

#include <memory>

#include "assets/file_contents.h"
#include "assets/pcs_sprite_draw_local.h"
#include "core/renderer.h"
#include "engine/device.h"
#include "engine_steps.h"
#include "memory_opener.h"

namespace gravnor_test {

// Puts the device under the renderer, makes the containers' vertex buffers on it and serves the
// game files from a fresh memory opener, which it answers for the test to fill.
inline uikit::Ref<MemoryOpener> StartLoadingRenderer(std::unique_ptr<vorlin::VrDevice> front) {
    application::Renderer::Instance().SetDevice(std::move(front));
    application::pcsdata_detail::DynamicVArray::Instance().OnRendererEvent(application::kRenderThreadStarted);
    auto opener = uikit::make_ref<MemoryOpener>();
    application::FileContentsCache::Instance().SetFileOpener(opener);
    return opener;
}

// Runs the queued loads, then two frames, on which the releases that loads and draws post run.
inline void FinishPostedWork() {
    RunQueuedJobs();
    for (int i = 0; i < 2; ++i) application::Renderer::Instance().RenderFrame();
}

// Takes back the opener, the vertex buffers and the device, in that order.
inline void StopLoadingRenderer() {
    application::FileContentsCache::Instance().SetFileOpener(nullptr);
    application::pcsdata_detail::DynamicVArray::Instance().OnRendererEvent(application::kRendererShutdown);
    application::Renderer::Instance().SetDevice(nullptr);
}

}  // namespace gravnor_test
