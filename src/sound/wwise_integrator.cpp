#include "sound/wwise_integrator.h"

#include "core/renderer.h"
#include "engine/device.h"
#include "snd/snd.h"

namespace application {

// The integration's place in the frame end, where the sound kit renders once per frame.
class WwiseIntegrator::FrameHook final : public RendererHook {
public:
    void OnRendererEvent(uint32_t) override {}
};

namespace {

constexpr int kMemoryPools = 20;

}  // namespace

WwiseIntegrator& WwiseIntegrator::Instance() {
    // The renderer is made first so that it outlives the integration's hook at exit.
    static Renderer& renderer = Renderer::Instance();
    (void)renderer;
    static WwiseIntegrator instance;
    return instance;
}

WwiseIntegrator::WwiseIntegrator() = default;

WwiseIntegrator::~WwiseIntegrator() { Term(); }

bool WwiseIntegrator::Init(vorlin::VrDevice& device, std::string_view baseDirectory) {
    if (started_) return false;
    io_.SetBaseFolder(baseDirectory);

    memoryStarted_ = snd::memory_start(kMemoryPools) == snd::Result::ok;
    streamManagerStarted_ =
        memoryStarted_ && snd::create_stream_manager(snd::default_stream_manager_settings()) == snd::Result::ok;
    deviceStarted_ = streamManagerStarted_ && StartDevice(io_, MakeDeviceSettings());
    if (deviceStarted_) {
        snd::PlatformSettings platform = snd::default_platform_settings();
        platform.window = device.Platform();
        engineStarted_ = snd::start(snd::default_engine_settings(), platform) == snd::Result::ok;
    }
    if (!engineStarted_) {
        Term();
        return false;
    }

    frameHook_ = std::make_unique<FrameHook>();
    Renderer::Instance().AttachHook(*frameHook_, kFrameEnd);
    started_ = true;
    return true;
}

void WwiseIntegrator::SetParameterByName(std::string_view name, float value, int64_t gameObject, int32_t transitionMs) {
    constexpr size_t kRecordedCalls = 64;  // the newest calls are kept
    if (parameterCalls_.size() == kRecordedCalls) parameterCalls_.erase(parameterCalls_.begin());
    parameterCalls_.push_back({std::string(name), value, gameObject, transitionMs});
}

void WwiseIntegrator::Term() {
    frameHook_.reset();
    if (engineStarted_) snd::stop();
    if (deviceStarted_) StopDevice(io_);
    if (streamManagerStarted_) snd::destroy_stream_manager();
    if (memoryStarted_) snd::memory_stop();
    engineStarted_ = deviceStarted_ = streamManagerStarted_ = memoryStarted_ = started_ = false;
}

}  // namespace application
