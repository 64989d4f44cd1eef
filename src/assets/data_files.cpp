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

std::optional<std::vector<uint8_t>> ReadWholeFile(uikit::File& file, const DataFileCancelTest& cancelled) {
    const int32_t length = file.length();
    if (length < 0) return std::nullopt;
    std::vector<uint8_t> buffer(static_cast<size_t>(length));
    size_t filled = 0;
    while (filled < buffer.size()) {
        if (cancelled && cancelled()) return std::nullopt;
        const auto piece = static_cast<int32_t>(std::min(buffer.size() - filled, kDataFileReadPiece));
        const int32_t read = file.read(buffer.data() + filled, piece);
        if (read < 0) return std::nullopt;
        filled += static_cast<size_t>(read);
        if (read < piece) break;
    }
    if (filled != buffer.size()) return std::nullopt;
    return buffer;
}

}  // namespace application
