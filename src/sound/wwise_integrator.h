// The sound integration: starts the sound kit (memory, the stream manager with the program's
// resolver and IO hook, the sound engine) and stops it again. Every data file of the game is read
// through the stream manager started here, so its base folder decides where data is found.
// Banks, game objects and the per-frame rendering come with the rest of the sound integration.
#pragma once

#include <memory>
#include <string_view>

#include "sound/wwise_low_level_io.h"

namespace vorlin {
class VrDevice;
}

namespace application {

class WwiseIntegrator {
public:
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
    WwiseLowLevelIO& LowLevelIO() { return io_; }

private:
    class FrameHook;

    WwiseLowLevelIO io_;
    std::unique_ptr<FrameHook> frameHook_;
    bool memoryStarted_ = false;
    bool streamManagerStarted_ = false;
    bool deviceStarted_ = false;
    bool engineStarted_ = false;
    bool started_ = false;
};

}  // namespace application
