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
#include "base/bi_linkable.h"
#include "base/math_util.h"
#include "base/ref_countable.h"
#include "base/thread.h"
#include "core/renderer.h"
#include "engine/device.h"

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

class PCSTexResource;

}  // namespace pcsdata_detail

// One user's hold on a file's device textures. Counted; the last release lets the textures go.
class PCSTextureSet : public vorlin::VrThreadSafeWeakCountable {
public:
    // Where the filling of the set's textures stands (kFillDone once filled).
    int32_t GetFillStatus() const;
    const ImageTable& Images() const { return *images_; }

    // Render thread, inside the caller's draw item, after it chose the draw method: draws every
    // visible primitive of the image with the textures its tiles live on (the null texture until
    // the set is filled). Answers the clip-space box of the primitives drawn (empty when none was).
    vorlin::ClipBox DrawImage(vorlin::VrDevice& device, uint32_t imageIndex, const vorlin::Matrix4& transform) const;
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

// Whether any texture set is still filling its textures. A headless run that steps frames only
// once every load has settled waits for none, so that a seeded game sees its textures at the same
// frame on every run.
bool AnyTextureSetFilling();

}  // namespace application
