// The sound integration: starts the sound kit (memory, the stream manager with the program's
// resolver and IO hook, the sound engine with its Vorbis codec, effects and music part, listener 0
// and the bank reads) and stops it again. Every data file of the game is read through the stream
// manager started here, so its base folder decides where data is found. Sounds play on game
// objects made here, from banks loaded here by name; the kit renders once per frame, at frame end.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sound/wwise_bank.h"
#include "sound/wwise_low_level_io.h"

namespace vorlin {
class VrDevice;
}

namespace application {

// A sound game object registered with the kit: what the kit's calls name as the object that
// plays. Deleting it unregisters it.
class WwiseGameObject {
public:
    virtual ~WwiseGameObject() = default;
    // The kit's id of the object; 0 when it was made while the kit was not started.
    virtual uint32_t GetID() const = 0;
};

class WwiseIntegrator {
public:
    static constexpr int64_t kAllGameObjects = -1;
    // Below the banks' folder (WwiseBank::kFolder): the folder of the language-specific ones.
    static constexpr const char* kLanguageFolder = "Japanese";
    // The sound engine's memory pool; the listener that is heard; how bank files are read.
    static constexpr size_t kEnginePoolBytes = 8u << 20;
    static constexpr uint32_t kListener = 0;
    static constexpr float kBankReadBytesPerSecond = 4000000.0f;
    static constexpr uint8_t kBankReadPriority = 49;
    // The effect plug-ins, registered in this order: peak limiter, delay, compressor, parametric
    // equaliser, matrix reverb.
    static constexpr uint32_t kEffects[] = {110, 106, 108, 105, 115};

    static WwiseIntegrator& Instance();

    WwiseIntegrator();
    ~WwiseIntegrator();
    WwiseIntegrator(const WwiseIntegrator&) = delete;
    WwiseIntegrator& operator=(const WwiseIntegrator&) = delete;

    // Starts the kit with the device (whose platform part would supply the window) and the base
    // folder ("\" or "/" separated). False when already started or when any step failed; what
    // had started is then stopped again. On success the integration joins the frame-end list.
    bool Init(vorlin::VrDevice& device, std::string_view baseDirectory);
    // Stops the kit in reverse order, each step only if it was started; safe to call again.
    void Term();

    bool IsStarted() const { return started_; }

    // Sets the named real-time parameter on the game object (kAllGameObjects: on every one) with
    // a linear curve over the transition. Resetting puts it back to its definition's default the
    // same way. A null name sets nothing (the kit answers bad_param). Render thread only.
    void SetParameterByName(const char* name, float value, int64_t gameObject = kAllGameObjects,
                            int32_t transitionMs = 0);
    void ResetParameterByName(const char* name, int64_t gameObject = kAllGameObjects, int32_t transitionMs = 0);
    // Sets the global state group to the state; a null name sets nothing. Render thread only.
    void SetState(const char* group, const char* state);

    // A new game object, registered with the kit while it runs (id 0 otherwise). Ids start at 1
    // and are reused, last freed first, once their objects are deleted. Render thread only.
    std::unique_ptr<WwiseGameObject> CreateGameObject();

    // The live bank of that name, or a new one that starts loading: a name has one bank while
    // anyone holds it. Render thread only.
    WwiseBankPtr LoadBank(const char* name);

    WwiseLowLevelIO& LowLevelIO() { return io_; }

private:
    class FrameHook;
    class GameObjectImpl;

    bool StartKit(vorlin::VrDevice& device);
    void StartListener();

    WwiseLowLevelIO io_;
    std::unique_ptr<FrameHook> frameHook_;
    bool memoryStarted_ = false;
    bool streamManagerStarted_ = false;
    bool deviceStarted_ = false;
    bool engineStarted_ = false;
    bool listenerOn_ = false;
    bool started_ = false;
    std::vector<uint32_t> freeObjectIds_;
    uint32_t lastObjectId_ = 0;
    std::map<std::string, vorlin::VrThreadSafeWeakRef<WwiseBank>> banks_;
};

}  // namespace application
