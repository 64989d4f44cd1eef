// The sound integration's start and stop, its frame hook, parameters and game objects.
#include "sound/wwise_integrator.h"

#include <cstdlib>

#include "core/kit_allocator.h"
#include "core/renderer.h"
#include "engine/device.h"
#include "snd/snd.h"

namespace application {

// The integration's place in the frame end, where the sound kit renders once per frame.
class WwiseIntegrator::FrameHook final : public RendererHook {
public:
    void OnRendererEvent(uint32_t) override {}
};

// A game object with its kit id; the id goes back to the free list when the object is deleted
// while the kit runs.
class WwiseIntegrator::GameObjectImpl final : public SmallObject, public WwiseGameObject {
public:
    GameObjectImpl(WwiseIntegrator& owner, uint32_t id) : owner_(owner), id_(id) {}
    ~GameObjectImpl() override {
        if (id_ == 0 || !owner_.started_) return;
        snd::unregister_object(id_);
        owner_.freeObjectIds_.push_back(id_);
    }
    uint32_t GetID() const override { return id_; }

private:
    WwiseIntegrator& owner_;
    uint32_t id_;
};

namespace {

constexpr int kMemoryPools = 20;
constexpr size_t kFreeObjectIdRoom = 100;

// The integration whose start the kit is running on; the kit runs once per process.
WwiseIntegrator* g_startedIntegration = nullptr;

// The kit's own state is made on its first use, after the integration, so at exit it would be
// destroyed first. This handler is registered once the kit has started, so it runs before that
// state goes, whatever way the program exits (Xlib ends the program with exit() when the X
// connection breaks): the integration's destructor then finds nothing left to stop.
void StopTheKitAtExit() {
    if (g_startedIntegration) g_startedIntegration->Term();
}

}  // namespace

WwiseIntegrator& WwiseIntegrator::Instance() {
    // The renderer is made first so that it outlives the integration's hook at exit.
    static Renderer& renderer = Renderer::Instance();
    (void)renderer;
    static WwiseIntegrator instance;
    return instance;
}

std::atomic<int32_t>& WwiseIntegrator::PendingBankLoads() {
    static std::atomic<int32_t> count{0};
    return count;
}

WwiseIntegrator::WwiseIntegrator() {
    freeObjectIds_.reserve(kFreeObjectIdRoom);
    io_.SetBankFolder(kBankFolder);
    io_.SetLanguageFolder(kLanguageFolder);
}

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
    g_startedIntegration = this;
    static const bool exitHandlerRegistered = std::atexit(StopTheKitAtExit) == 0;
    (void)exitHandlerRegistered;
    return true;
}

std::unique_ptr<WwiseGameObject> WwiseIntegrator::CreateGameObject() {
    uint32_t id = 0;
    if (started_) {
        if (freeObjectIds_.empty()) {
            id = ++lastObjectId_;
        } else {
            id = freeObjectIds_.back();
            freeObjectIds_.pop_back();
        }
        snd::register_object(id);
    }
    return std::make_unique<GameObjectImpl>(*this, id);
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
    if (g_startedIntegration == this) g_startedIntegration = nullptr;
}

}  // namespace application
