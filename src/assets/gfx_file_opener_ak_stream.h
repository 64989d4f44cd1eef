// The data-file opener: the UI kit's file-opener state whose files read every data file of the
// game as automatic streams of the sound kit's stream manager, de-scrambling "kzr" and "lua"
// files on the way.
#pragma once

#include <cstdint>

#include "uikit/file.h"

namespace application {

class GFxFileOpenerAkStream final : public uikit::FileOpener {
public:
    // An opener whose files stream at `priority` (0..100 on the sound kit's scale); null only
    // when no memory is left.
    static uikit::Ref<GFxFileOpenerAkStream> Create(uint8_t priority);

    // A new file, whatever the outcome of the open: the caller tests is_valid or error_code
    // (0x1001 when the file is missing, 0x1003 for any other failure). Null only when no
    // memory is left.
    uikit::Ref<uikit::File> open(const char* path) override;
    int64_t mod_time(const char*) override { return 0; }

    uint8_t Priority() const { return priority_; }

private:
    explicit GFxFileOpenerAkStream(uint8_t priority) : priority_(priority) {}

    uint8_t priority_;
};

}  // namespace application
