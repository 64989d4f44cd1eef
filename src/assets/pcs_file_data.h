// A loaded .pcs container: its texture table and image table, shared by every user of the file.
#pragma once

#include "assets/file_contents.h"
#include "assets/pcs_container.h"

namespace application {

class PCSFileData : public FileContentsBase {
public:
    // Parses the file; the textures are made on first use. A container the reader refuses fails
    // its load, and the reason is logged with the file's path.
    class DeferredTextureLoader : public FileLoader<PCSFileData> {
    public:
        vorlin::VrRefCountablePtr<FileContentsBase> Load(uikit::File& file) override;
    };

    PCSFileData(vorlin::VrRefCountablePtr<pcsdata_detail::TexTable> textures,
                vorlin::VrRefCountablePtr<ImageTable> images)
        : textures_(std::move(textures)), images_(std::move(images)) {}

    const pcsdata_detail::TexTable& Textures() const { return *textures_; }
    const ImageTable& Images() const { return *images_; }

private:
    vorlin::VrRefCountablePtr<pcsdata_detail::TexTable> textures_;
    vorlin::VrRefCountablePtr<ImageTable> images_;
};

}  // namespace application
