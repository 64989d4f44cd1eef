// The game's data files through one face: open, exists, read whole, and the masks of scrambled
// files. Reads go through the installed data-file opener; the sound kit's stream-manager route
// is the one the program installs at start-up, tests may install their own. The data packer
// scrambles with the same masks the route removes, so the two can never disagree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/game_settings.h"
#include "uikit/file.h"

namespace application {

// ---- Scrambled files: which data files are stored XORed with a one-byte mask, and the masks.

static_assert(kKzrMask != kLuaMask);

// The name that decides a file's mask: an image below "ui/" whose name ends "png" counts as a
// "kzr" file; every other path stands as it is.
inline std::string DataFileScrambleName(std::string_view path) {
    std::string name(path);
    if (name.size() >= 3 && name.compare(0, 3, "ui/") == 0 && name.compare(name.size() - 3, 3, "png") == 0)
        name.replace(name.size() - 3, 3, "kzr");
    return name;
}

// The mask of a scramble name (its last three characters, compared exactly), or 0 for a file
// stored as it is.
inline uint8_t DataFileMask(std::string_view scrambleName) {
    struct Kind {
        std::string_view suffix;
        uint8_t mask;
    };
    static constexpr Kind kKinds[] = {{"kzr", kKzrMask}, {"lua", kLuaMask}};
    if (scrambleName.size() < 3) return 0;
    std::string_view suffix = scrambleName.substr(scrambleName.size() - 3);
    for (const Kind& kind : kKinds)
        if (suffix == kind.suffix) return kind.mask;
    return 0;
}

// XORs bytes in place with a mask (scrambling and de-scrambling are the same step), eight
// bytes at a time.
inline void ApplyDataFileMask(uint8_t mask, uint8_t* bytes, size_t count) {
    if (mask == 0) return;
    const uint64_t wide = 0x0101010101010101ull * mask;
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        word ^= wide;
        std::memcpy(bytes + i, &word, 8);
    }
    for (; i < count; ++i) bytes[i] ^= mask;
}

// Removes the mask of the data file at `path` from bytes of it read raw (or puts it on bytes
// to be stored there: the step is its own inverse).
inline void UnmaskDataFile(std::string_view path, uint8_t* bytes, size_t count) {
    ApplyDataFileMask(DataFileMask(DataFileScrambleName(path)), bytes, count);
}

// ---- The route: the opener every data-file read goes through.

// The sound kit's route: an opener whose files read every data file of the game as automatic
// streams of the stream manager, removing the masks on the way. Application start-up installs
// one as the data-file opener.
class GFxFileOpenerAkStream final : public uikit::FileOpener {
public:
    // An opener whose files stream at `priority` (0..100 on the sound kit's scale); null only
    // when no memory is left.
    static uikit::Ref<GFxFileOpenerAkStream> Create(uint8_t priority);

    // A new file, whatever the outcome of the open: the caller tests is_valid or error_code
    // (uikit::file_not_found when the file is missing, uikit::file_io_error for any other
    // failure). Null only when no memory is left.
    uikit::Ref<uikit::File> open(const char* path) override;
    int64_t mod_time(const char*) override { return 0; }

    uint8_t Priority() const { return priority_; }

private:
    explicit GFxFileOpenerAkStream(uint8_t priority) : priority_(priority) {}

    uint8_t priority_;
};

// Installs the opener that OpenDataFile, DataFileExists and ReadWholeDataFile read through;
// null removes it. Safe from any thread.
void InstallDataFileOpener(uikit::Ref<uikit::FileOpener> opener);
// The installed opener, or null.
uikit::Ref<uikit::FileOpener> GetDataFileOpener();

// ---- Reading.

// The size of the pieces a whole file is read in.
inline constexpr size_t kDataFileReadPiece = 32 * 1024;

// Opens a data file through the installed opener: null when none is installed, else a file the
// caller tests with is_valid.
uikit::Ref<uikit::File> OpenDataFile(std::string_view path);
// True when the data file opens through the installed opener.
bool DataFileExists(std::string_view path);
// The whole data file; nothing when no opener is installed, or the file is missing, fails to
// read or ends short of its length.
std::optional<std::vector<uint8_t>> ReadWholeDataFile(std::string_view path);

// Answers true once a read should stop.
using DataFileCancelTest = std::function<bool()>;
// The whole of an open file, read in kDataFileReadPiece pieces with the cancel test (when given)
// before each; nothing when the read was cancelled, failed or ended short of the file's length.
std::optional<std::vector<uint8_t>> ReadWholeFile(uikit::File& file, const DataFileCancelTest& cancelled = {});

}  // namespace application
