// The data-file face: the installed opener, and whole-file reads through it.
#include "assets/data_files.h"

#include <algorithm>
#include <mutex>
#include <string>

namespace application {
namespace {

// The installed opener, shared by every thread that reads data files.
struct InstalledOpener {
    std::mutex lock;
    uikit::Ref<uikit::FileOpener> opener;
};

InstalledOpener& Installed() {
    static InstalledOpener installed;
    return installed;
}

// What a whole-file read sets aside before the first byte arrives.
constexpr size_t kUpfrontBytes = 64 << 20;

}  // namespace

void InstallDataFileOpener(uikit::Ref<uikit::FileOpener> opener) {
    InstalledOpener& installed = Installed();
    std::lock_guard guard(installed.lock);
    installed.opener = std::move(opener);
}

uikit::Ref<uikit::FileOpener> GetDataFileOpener() {
    InstalledOpener& installed = Installed();
    std::lock_guard guard(installed.lock);
    return installed.opener;
}

uikit::Ref<uikit::File> OpenDataFile(std::string_view path) {
    uikit::Ref<uikit::FileOpener> opener = GetDataFileOpener();
    if (!opener) return nullptr;
    return opener->open(std::string(path).c_str());
}

bool DataFileExists(std::string_view path) {
    uikit::Ref<uikit::File> file = OpenDataFile(path);
    return file && file->is_valid();
}

std::optional<std::vector<uint8_t>> ReadWholeDataFile(std::string_view path) {
    uikit::Ref<uikit::File> file = OpenDataFile(path);
    if (!file || !file->is_valid()) return std::nullopt;
    return ReadWholeFile(*file);
}

// The buffer grows with the bytes read, from at most kUpfrontBytes: a file that claims more than
// it holds costs no more memory than it delivers.
std::optional<std::vector<uint8_t>> ReadWholeFile(uikit::File& file, const DataFileCancelTest& cancelled) {
    const int64_t length = file.length64();
    std::vector<uint8_t> buffer;
    if (length < 0 || static_cast<uint64_t>(length) > buffer.max_size()) return std::nullopt;
    const auto wanted = static_cast<size_t>(length);
    buffer.reserve(std::min(wanted, kUpfrontBytes));
    size_t filled = 0;
    while (filled < wanted) {
        if (cancelled && cancelled()) return std::nullopt;
        const size_t piece = std::min(wanted - filled, kDataFileReadPiece);
        buffer.resize(filled + piece);
        const int32_t read = file.read(buffer.data() + filled, static_cast<int32_t>(piece));
        if (read < 0) return std::nullopt;
        filled += static_cast<size_t>(read);
        if (static_cast<size_t>(read) < piece) break;
    }
    if (filled != wanted) return std::nullopt;
    return buffer;
}

}  // namespace application
