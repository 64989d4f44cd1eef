// A loaded .pcs container: its texture table and image table, shared by every user of the file,
// and the texture set that all users of its device textures share.
#pragma once

#include "assets/file_contents.h"
#include "assets/pcs_container.h"
#include "assets/pcs_texture_set.h"

namespace application {

class PCSFileData : public FileContentsBase {
public:
    // Parses the file; the textures are made on first use. A container the reader refuses fails
    // its load with the reader's reason, which is also logged with the file's path.
    class DeferredTextureLoader : public FileLoader<PCSFileData> {
    public:
        vorlin::VrRefCountablePtr<FileContentsBase> Load(uikit::File& file) override;
    };

    // Parses the file and makes its textures, waiting on the IO thread until they are filled or
    // the IO job queue closes; the contents keep that texture set.
    class Loader final : public DeferredTextureLoader {
    public:
        vorlin::VrRefCountablePtr<FileContentsBase> Load(uikit::File& file) override;
    };

    PCSFileData(vorlin::VrRefCountablePtr<pcsdata_detail::TexTable> textures,
                vorlin::VrRefCountablePtr<ImageTable> images);

    const pcsdata_detail::TexTable& Textures() const { return *textures_; }
    const ImageTable& Images() const { return *images_; }

    // The set in use, or a new one (which makes the textures) when there is none. Its worker
    // runs at the calling thread's priority minus `priorityDelta`.
    vorlin::VrRefCountablePtr<PCSTextureSet> AcquireTextureSet(int priorityDelta = 0);
    // Acquires a set for the contents to keep and waits until it is filled, or until the IO job
    // queue closes or stops.
    void KeepTextureSet(const IOJobQueue& queue = IOJobQueue::Instance());

private:
    vorlin::VrRefCountablePtr<pcsdata_detail::TexTable> textures_;
    vorlin::VrRefCountablePtr<ImageTable> images_;
    vorlin::VrRefCountablePtr<pcsdata_detail::LockRecord> lockRecord_;
    vorlin::VrRefCountablePtr<PCSTextureSet> keptSet_;
};

}  // namespace application
