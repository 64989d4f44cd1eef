// The sound integration: starts the sound kit (memory, the stream manager with the program's
// resolver and IO hook, the sound engine) and stops it again. Every data file of the game is read
// through the stream manager started here, so its base folder decides where data is found.
// Sounds play on game objects made here. Banks and the per-frame rendering come with the rest of
// the sound integration.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sound/wwise_low_level_io.h"

namespace vorlin {
class VrDevice;
}

namespace application {

// One setting of a sound-kit real-time parameter by name.
struct SoundParameterCall {
    std::string name;
    float value = 0;
    int64_t gameObject = 0;  // -1: every game object
    int32_t transitionMs = 0;
};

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
    // Below the base folder: the folder of the banks and streamed sounds, and below that the
    // folder of the language-specific ones.
    static constexpr const char* kBankFolder = "sound";
    static constexpr const char* kLanguageFolder = "Japanese";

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

    // Sets the named real-time parameter on the game object with a linear curve over the
    // transition. The kit's parameters come with the game objects; until then each call is only
    // kept in the record, in order, where tests read it. Render thread only.
    void SetParameterByName(std::string_view name, float value, int64_t gameObject = kAllGameObjects,
                            int32_t transitionMs = 0);
    const std::vector<SoundParameterCall>& ParameterCalls() const { return parameterCalls_; }
    void ClearParameterCalls() { parameterCalls_.clear(); }

    // A new game object, registered with the kit while it runs (id 0 otherwise). Ids start at 1
    // and are reused, last freed first, once their objects are deleted. Render thread only.
    std::unique_ptr<WwiseGameObject> CreateGameObject();

    // Bank loads started and not yet ended.
    static std::atomic<int32_t>& PendingBankLoads();
    WwiseLowLevelIO& LowLevelIO() { return io_; }

private:
    class FrameHook;
    class GameObjectImpl;

    WwiseLowLevelIO io_;
    std::unique_ptr<FrameHook> frameHook_;
    bool memoryStarted_ = false;
    bool streamManagerStarted_ = false;
    bool deviceStarted_ = false;
    bool engineStarted_ = false;
    bool started_ = false;
    std::vector<SoundParameterCall> parameterCalls_;
    std::vector<uint32_t> freeObjectIds_;
    uint32_t lastObjectId_ = 0;
};

}  // namespace application
