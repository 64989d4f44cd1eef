// The device side of a loaded .pcs container: the page textures of all its texture records,
// made while some user holds a PCSTextureSet and shared by all of them. A worker thread per set
// inflates the compressed pages into texture memory that the render thread has locked for it.
// Every set is tracked so that its pages are refilled after a device reset and its worker stopped
// when the render thread ends; before a reset releases the textures the workers stop writing.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "assets/pcs_container.h"
#include "core/renderer.h"
#include "base/thread.h"
#include "base/bi_linkable.h"
#include "engine/device.h"
#include "base/math_util.h"
#include "base/ref_countable.h"

namespace application {

class PCSTextureSet;

namespace pcsdata_detail {

// Fill status of a texture resource.
enum FillStatus : int32_t {
    kFillRequested = 0,  // textures to be (re)filled
    kFilling = 1,        // pages locked and being filled
    kFillDone = 2,       // filled, or the worker stopped
};

// A file's contents' hold on the texture set currently in use: a weak reference, upgraded under
// the lock so that one set serves every user at a time.
class LockRecord : public vorlin::VrRefCountable<LockRecord, vorlin::VrAtomicInt> {
public:
    vorlin::VrObjectLevelLockable lock;
    vorlin::VrThreadSafeWeakRef<PCSTextureSet> current;
};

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

private:
    DeviceLostTracker();
    // Calls `action` on every linked resource under the class-level lock.
    template <class Action>
    void ForEachResource(Action action);

    bool suspended_ = false;  // main thread only
};

}  // namespace pcsdata_detail

// One user's hold on a file's device textures. Counted; the last release lets the textures go.
class PCSTextureSet : public vorlin::VrThreadSafeWeakCountable {
public:

    int32_t GetFillStatus() const { return resource_->GetFillStatus(); }
    const ImageTable& Images() const { return *images_; }

    // Render thread, inside the caller's draw item, after it chose the draw method: draws every
    // visible primitive of the image with the textures its tiles live on (the null texture until
    // the set is filled).
    void DrawImage(vorlin::VrDevice& device, uint32_t imageIndex, const vorlin::Matrix4& transform) const;
    // The engine format of the image's texture (its second for the palette kinds); 0 when there
    // is no such texture.
    uint32_t GetImageFormat(uint32_t imageIndex) const;
    pcsdata_detail::PCSTexResource& Resource() const { return *resource_; }

private:
    friend class PCSFileData;

    PCSTextureSet(vorlin::VrRefCountablePtr<ImageTable> images,
                  vorlin::VrRefCountablePtr<pcsdata_detail::TexTable> table, int priorityDelta);
    ~PCSTextureSet() override;

    vorlin::VrRefCountablePtr<ImageTable> images_;
    std::unique_ptr<pcsdata_detail::PCSTexResource> resource_;
};

// Makes the device-lost tracker of texture sets before the first frame (a start-up list entry).
void DeviceLostTrackerStartup();

}  // namespace application
