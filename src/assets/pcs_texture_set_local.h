// The insides of texture sets: the page textures of one texture table with the worker that fills
// them, and the device-lost tracker that refills, suspends and stops every such resource around
// device resets and the render thread's end.
#pragma once

#include <atomic>
#include <cstdint>

#include "assets/pcs_texture_set.h"
#include "base/bi_linkable.h"
#include "base/thread.h"
#include "core/renderer.h"
#include "engine/device.h"

namespace application::pcsdata_detail {

// Texture resources linked into the device-lost tracker's list.
class PCSTexResourceBase : public vorlin::VrBiLinkable<PCSTexResourceBase>,
                           public vorlin::VrClassLevelLockable<PCSTexResourceBase> {
public:
    PCSTexResourceBase() = default;
    virtual ~PCSTexResourceBase();
    // After a device reset: fill every page again.
    virtual void Restore() = 0;
    // The render thread is ending: stop the worker.
    virtual void Release() = 0;
    // A device reset is about to release the textures: stop writing into them until Restore.
    virtual void Suspend() = 0;
    // Whether the textures are still to be filled or being filled.
    virtual bool IsFilling() const { return false; }

protected:
    void Track();
    void Untrack();
};

// The page textures of one texture table and the worker that fills them. Owned by its one
// texture set.
class PCSTexResource final : public PCSTexResourceBase, public vorlin::VrThread::Runnable {
public:
    struct StateBlock;

    // Starts the worker at the creating thread's priority minus `priorityDelta` and queues the
    // creation of the textures; an empty table is filled at once, with no worker.
    PCSTexResource(vorlin::VrRefCountablePtr<TexTable> table, int priorityDelta);
    // Stops the worker, waits for it and hands the textures to the render thread for release.
    ~PCSTexResource() override;

    void Restore() override;
    void Release() override;
    void Suspend() override;
    bool IsFilling() const override { return GetFillStatus() != kFillDone; }
    uint32_t Run(vorlin::VrThread& thread) override;

    int32_t GetFillStatus() const;
    // Waits at most `milliseconds` for the fill to end; true once it has.
    bool WaitUntilFilled(int milliseconds) const;
    // Render thread: the texture of one page, or the null texture when there is none (yet).
    vorlin::platform::TexturePtr GetPage(size_t record, size_t page) const;
    const vorlin::platform::TexturePtr& NullTexture() const { return nullTexture_; }
    const TexTable& Table() const { return *table_; }

private:
    bool FillPass(vorlin::VrThread& thread);

    vorlin::platform::TexturePtr nullTexture_;
    vorlin::VrRefCountablePtr<TexTable> table_;
    vorlin::VrRefCountablePtr<StateBlock> state_;
    vorlin::VrThread worker_;
};

// The process-wide list of texture resources, and the renderer hook that refills them after a
// device reset, stops their writing before one and stops their workers when the render thread
// ends.
class DeviceLostTracker final : public PCSTexResourceBase, public RendererHook {
public:
    static DeviceLostTracker& Instance();
    ~DeviceLostTracker() override;

    void Restore() override;
    void Release() override;
    void Suspend() override;
    void OnRendererEvent(uint32_t event) override;
    // Whether any linked resource is still filling its textures.
    bool AnyFilling();

private:
    DeviceLostTracker();
    // Calls `action` on every linked resource under the class-level lock.
    template <class Action>
    void ForEachResource(Action action);

    bool suspended_ = false;  // main thread only
};

}  // namespace application::pcsdata_detail
