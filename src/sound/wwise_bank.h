// A sound bank of the sound kit, loaded by name through WwiseIntegrator::LoadBank and shared by
// everyone who asks for that name while it lives. It reports its progress twice: as a load state
// that owners read directly, and as a poll state that scene nodes add to their pending loads.
// Releasing its last reference unloads it from the kit.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "assets/file_loaders.h"
#include "base/ref_countable.h"
#include "core/kit_allocator.h"
#include "snd/snd.h"

namespace application {

class WwiseBank final : public SmallObject, public vorlin::VrThreadSafeWeakCountable {
public:
    // Below the base folder: the folder of the bank files and the streamed sounds.
    static constexpr const char* kFolder = "sound";

    // The load state.
    enum State : int32_t {
        kLoading = 0,
        kLoaded = 1,
        kFailed = 2,
    };

    // Writes the load line and asks the kit to prepare the bank; a request the kit refuses fails
    // the bank at once.
    explicit WwiseBank(std::string name);
    // Writes the unload line and asks the kit to unload the bank, whatever its state. A bank that
    // dies while still loading leaves its poll state failed: no poller hears success for a bank
    // that never loaded.
    ~WwiseBank() override;

    const std::string& Name() const { return name_; }
    // Readable from any thread; published after a full fence.
    State GetState() const { return static_cast<State>(state_.load(std::memory_order_acquire)); }
    // A handle for pollers: queued (1) while loading, ready (3) once loaded, failed (4) once failed.
    FileLoadState GetLoadState() const { return pollState_.GetFileLoadState(); }

    // Bank requests the kit has not answered yet (the scripts' load-pending query reads it).
    static std::atomic<int32_t>& PendingLoads();

private:
    class Cookie;

    // The kit's answer to the load, on its bank thread.
    static void OnPrepared(snd::Id bank, snd::Result result, int pool, void* cookie);
    // Publishes the kit's answer: loaded, or failed with the bank and why.
    void Finish(snd::Result result);

    std::string name_;
    std::atomic<int32_t> state_{kLoading};
    PseudoFileLoadState pollState_;
};

using WwiseBankPtr = vorlin::VrRefCountablePtr<WwiseBank>;

}  // namespace application
