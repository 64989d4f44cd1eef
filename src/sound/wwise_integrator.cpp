// The sound integration's start and stop, its frame hook, parameters and states, game objects and
// banks.
#include "sound/wwise_integrator.h"

#include <algorithm>
#include <cstdlib>

#include "core/kit_allocator.h"
#include "core/renderer.h"
#include "engine/device.h"
#include "snd/snd.h"

namespace application {

// The integration's place in the frame end, where the sound kit renders once per frame.
class WwiseIntegrator::FrameHook final : public RendererHook {
public:
    void OnRendererEvent(uint32_t event) override {
        if (event == kFrameEnd) snd::render();
    }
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
// The company of the kit's own plug-ins.
constexpr uint32_t kEffectCompany = 0;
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

// The kit's object for a game object the integration names: every object, or that one.
snd::ObjectId KitObject(int64_t gameObject) {
    return gameObject == WwiseIntegrator::kAllGameObjects ? snd::all_objects : static_cast<snd::ObjectId>(gameObject);
}

// A transition in the kit's unsigned milliseconds; a negative one is none.
uint32_t KitTransition(int32_t transitionMs) { return static_cast<uint32_t>(std::max(transitionMs, 0)); }

}  // namespace

WwiseIntegrator& WwiseIntegrator::Instance() {
    // The renderer is made first so that it outlives the integration's hook at exit.
    static Renderer& renderer = Renderer::Instance();
    (void)renderer;
    static WwiseIntegrator instance;
    return instance;
}

WwiseIntegrator::WwiseIntegrator() {
    freeObjectIds_.reserve(kFreeObjectIdRoom);
    io_.SetBankFolder(WwiseBank::kFolder);
    io_.SetLanguageFolder(kLanguageFolder);
}

WwiseIntegrator::~WwiseIntegrator() { Term(); }

bool WwiseIntegrator::Init(vorlin::VrDevice& device, std::string_view baseDirectory) {
    if (started_) return false;
    io_.SetBaseFolder(baseDirectory);

    if (!StartKit(device)) {
        Term();
        return false;
    }
    started_ = true;
    StartListener();
    snd::set_bank_read_settings(kBankReadBytesPerSecond, kBankReadPriority);

    frameHook_ = std::make_unique<FrameHook>();
    Renderer::Instance().AttachHook(*frameHook_, kFrameEnd);
    g_startedIntegration = this;
    static const bool exitHandlerRegistered = std::atexit(StopTheKitAtExit) == 0;
    (void)exitHandlerRegistered;
    return true;
}

// The kit's parts in start order: memory, the stream manager and its device, the sound engine,
// the Vorbis codec, the effect plug-ins and the music part. False at the first that fails.
bool WwiseIntegrator::StartKit(vorlin::VrDevice& device) {
    memoryStarted_ = snd::memory_start(kMemoryPools) == snd::Result::ok;
    if (!memoryStarted_) return false;
    streamManagerStarted_ = snd::create_stream_manager(snd::default_stream_manager_settings()) == snd::Result::ok;
    if (!streamManagerStarted_) return false;
    deviceStarted_ = StartDevice(io_, MakeDeviceSettings());
    if (!deviceStarted_) return false;
    snd::EngineSettings engine = snd::default_engine_settings();
    engine.pool_bytes = kEnginePoolBytes;
    snd::PlatformSettings platform = snd::default_platform_settings();
    platform.window = device.Platform();
    engineStarted_ = snd::start(engine, platform) == snd::Result::ok;
    if (!engineStarted_) return false;
    if (snd::register_codec(snd::vorbis_company, snd::vorbis_codec, snd::vorbis_file_source(),
                            snd::vorbis_bank_source()) != snd::Result::ok)
        return false;
    for (uint32_t effect : kEffects) {
        if (snd::register_effect(kEffectCompany, effect, snd::builtin_effect(effect),
                                 snd::builtin_effect_params(effect)) != snd::Result::ok)
            return false;
    }
    return snd::music_start(snd::MusicSettings{}) == snd::Result::ok;
}

// Listener 0 hears, facing into the screen with its top up, at the origin.
void WwiseIntegrator::StartListener() {
    listenerOn_ = snd::set_listener_output(kListener, true) == snd::Result::ok;
    snd::set_listener_position(kListener, snd::Position{{0, 0, 0}, {0, 0, 1}, {0, 1, 0}});
}

WwiseBankPtr WwiseIntegrator::LoadBank(const char* name) {
    std::erase_if(banks_, [](const auto& entry) { return entry.second.IsExpired(); });
    auto [entry, made] = banks_.try_emplace(name);
    if (!made) {
        if (WwiseBankPtr live = entry->second.TryRetain()) return live;
    }
    WwiseBankPtr bank(new WwiseBank(name), vorlin::kAdoptRef);
    entry->second = vorlin::VrThreadSafeWeakRef<WwiseBank>(bank.Get());
    return bank;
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

void WwiseIntegrator::SetParameterByName(const char* name, float value, int64_t gameObject, int32_t transitionMs) {
    snd::set_param(name, value, KitObject(gameObject), KitTransition(transitionMs), snd::Ramp::linear);
}

void WwiseIntegrator::ResetParameterByName(const char* name, int64_t gameObject, int32_t transitionMs) {
    snd::reset_param(name, KitObject(gameObject), KitTransition(transitionMs), snd::Ramp::linear);
}

void WwiseIntegrator::SetState(const char* group, const char* state) { snd::set_state(group, state); }

// Listener off, music off, then every sound, object and bank before the engine stops.
void WwiseIntegrator::Term() {
    frameHook_.reset();
    if (listenerOn_) snd::set_listener_output(kListener, false);
    if (started_) snd::music_stop();
    if (engineStarted_) {
        snd::stop_all(snd::all_objects);
        snd::unregister_all();
        snd::clear_banks();
        snd::stop();
    }
    if (deviceStarted_) StopDevice(io_);
    if (streamManagerStarted_) snd::destroy_stream_manager();
    if (memoryStarted_) snd::memory_stop();
    engineStarted_ = deviceStarted_ = streamManagerStarted_ = memoryStarted_ = listenerOn_ = started_ = false;
    if (g_startedIntegration == this) g_startedIntegration = nullptr;
}

}  // namespace application
