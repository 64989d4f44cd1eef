// The account's file store: name normalisation, escaped names on disk, atomic writes, sizes and
// listings.
#include "file_store.h"

#include "shim/online/client.h"
#include "shim/online/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace shim::online {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kForbidden = ":*?\"<>|";
// What a damaged copy's name has after the file's name.
constexpr std::string_view kDamagedCopyMark = ".damaged";

bool IsPlainDiskByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The system's words for errno, for a write that failed.
std::string SystemReason() { return std::strerror(errno); }

void SyncFolder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

std::string damaged_copy_name(std::string_view name, int copy) {
    std::string kept = std::string(name).append(kDamagedCopyMark);
    if (copy > 1) kept += "-" + std::to_string(copy);
    return kept;
}

// The mark at the end, or followed by "-" and digits.
bool is_damaged_copy_name(std::string_view name) {
    const size_t mark = name.rfind(kDamagedCopyMark);
    if (mark == std::string_view::npos || mark == 0) return false;
    std::string_view after = name.substr(mark + kDamagedCopyMark.size());
    if (after.empty()) return true;
    if (after.front() != '-' || after.size() == 1) return false;
    after.remove_prefix(1);
    return std::all_of(after.begin(), after.end(), [](char c) { return c >= '0' && c <= '9'; });
}

FileStore::FileStore(fs::path account_folder, std::function<uint32_t()> clock)
    : storage_(account_folder / "storage"), temporary_(account_folder / "storage.tmp"), clock_(std::move(clock)) {}

bool FileStore::open(std::string* error) {
    std::error_code ec;
    fs::create_directories(storage_, ec);
    if (!ec) fs::remove_all(temporary_, ec);
    if (!ec) fs::create_directories(temporary_, ec);
    if (ec) {
        if (error) *error = "file store: " + ec.message();
        return false;
    }
    return true;
}

std::optional<std::string> FileStore::normalise_name(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c == '\\') c = '/';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        out.push_back(c);
    }
    out.erase(0, out.find_first_not_of('/') == std::string::npos ? out.size() : out.find_first_not_of('/'));
    if (out.empty() || out.size() > kMaxNameBytes) return std::nullopt;
    for (char c : out) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x21 || byte > 0x7E || kForbidden.find(c) != std::string_view::npos) return std::nullopt;
    }
    for (size_t start = 0; start <= out.size();) {
        const size_t end = std::min(out.find('/', start), out.size());
        const std::string_view part(out.data() + start, end - start);
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        start = end + 1;
    }
    return out;
}

std::string FileStore::disk_name(std::string_view normalised) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : normalised) {
        if (IsPlainDiskByte(c)) {
            out.push_back(c);
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out += {'%', kHex[byte >> 4], kHex[byte & 0xF]};
        }
    }
    return out;
}

std::optional<std::string> FileStore::name_from_disk(std::string_view disk) {
    std::string out;
    for (size_t i = 0; i < disk.size(); ++i) {
        if (disk[i] != '%') {
            out.push_back(disk[i]);
            continue;
        }
        if (i + 2 >= disk.size()) return std::nullopt;
        const int high = HexValue(disk[i + 1]), low = HexValue(disk[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out.push_back(static_cast<char>(high << 4 | low));
        i += 2;
    }
    // Only names this store wrote are listed.
    auto normalised = normalise_name(out);
    if (!normalised || *normalised != out || disk_name(out) != disk) return std::nullopt;
    return out;
}

std::vector<std::pair<std::string, int64_t>> FileStore::list() const {
    std::vector<std::pair<std::string, int64_t>> files;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(storage_, ec)) {
        if (!entry.is_regular_file(ec)) continue;
        auto name = name_from_disk(entry.path().filename().string());
        if (!name) continue;
        const auto size = entry.file_size(ec);
        if (ec) continue;
        files.emplace_back(std::move(*name), static_cast<int64_t>(size));
    }
    std::sort(files.begin(), files.end());
    return files;
}

bool FileStore::write_file(std::string_view name, std::span<const std::byte> data, std::string* why) {
    std::string ignored;
    std::string& reason = why ? *why : ignored;
    const auto normalised = normalise_name(name);
    if (readOnly_) {
        reason = "the account's folder cannot be written";
        return false;
    }
    if (!normalised) {
        reason = "the name is not allowed";
        return false;
    }
    if (static_cast<int64_t>(data.size()) > kMaxFileBytes) {
        reason = "the file is larger than the store takes";
        return false;
    }
    int64_t total = static_cast<int64_t>(data.size());
    int count = 1;
    for (const auto& [other, size] : list()) {
        if (other == *normalised || is_damaged_copy_name(other)) continue;
        total += size;
        ++count;
    }
    if (count > kMaxFiles || total > kMaxTotalBytes) {
        reason = "the store's quota of files is reached";
        return false;
    }

    const std::string disk = disk_name(*normalised);
    WholeFileOptions options;
    options.temporary = temporary_ / disk;
    options.stamp = clock_ ? clock_() : 0;
    if (!write_whole_file(storage_ / disk, data, options)) {
        reason = SystemReason();
        return false;
    }
    return true;
}

int32_t FileStore::read_file(std::string_view name, std::span<std::byte> buffer) const {
    const auto normalised = normalise_name(name);
    if (!normalised) return 0;
    std::ifstream file(storage_ / disk_name(*normalised), std::ios::binary);
    if (!file) return 0;
    const auto limit = static_cast<std::streamsize>(std::min<size_t>(buffer.size(), kMaxFileBytes));
    file.read(reinterpret_cast<char*>(buffer.data()), limit);
    return static_cast<int32_t>(file.gcount());
}

bool FileStore::delete_file(std::string_view name) {
    const auto normalised = normalise_name(name);
    if (readOnly_ || !normalised) return false;
    std::error_code ec;
    const bool removed = fs::remove(storage_ / disk_name(*normalised), ec);
    if (removed) SyncFolder(storage_);
    return removed && !ec;
}

int FileStore::file_count() {
    snapshot_ = list();
    return static_cast<int>(snapshot_.size());
}

std::string FileStore::file_name_at(int index, int32_t& size) const {
    if (index < 0 || static_cast<size_t>(index) >= snapshot_.size()) {
        size = 0;
        return {};
    }
    // A size past the 32-bit answer reads as the largest it holds, never as a wrapped one.
    size = static_cast<int32_t>(std::min<int64_t>(snapshot_[index].second, INT32_MAX));
    return snapshot_[index].first;
}

fs::path FileStore::file_path(std::string_view name) const {
    const auto normalised = normalise_name(name);
    return normalised ? storage_ / disk_name(*normalised) : fs::path();
}

int64_t FileStore::file_time(std::string_view name) const {
    const auto normalised = normalise_name(name);
    if (!normalised) return 0;
    struct stat info;
    if (::stat((storage_ / disk_name(*normalised)).c_str(), &info) != 0) return 0;
    return static_cast<int64_t>(info.st_mtime);
}

// Any file there counts, even one that cannot be read; -1 only when there is none.
int64_t FileStore::file_size(std::string_view name) const {
    const auto normalised = normalise_name(name);
    if (!normalised) return -1;
    struct stat info;
    if (::stat((storage_ / disk_name(*normalised)).c_str(), &info) != 0) return -1;
    return static_cast<int64_t>(info.st_size);
}

// By what stat finds there: a directory, or any other thing that is no regular file (a pipe, a
// socket, a device).
std::string FileStore::why_not_a_file(std::string_view name) const {
    const auto normalised = normalise_name(name);
    if (!normalised) return {};
    struct stat info;
    if (::stat((storage_ / disk_name(*normalised)).c_str(), &info) != 0 || S_ISREG(info.st_mode)) return {};
    return S_ISDIR(info.st_mode) ? "it is a directory" : "it is not a regular file";
}

// A hard link to the new name and then the old one removed: the new name is never replaced.
bool FileStore::rename_file(std::string_view from, std::string_view to) {
    const auto source = normalise_name(from), target = normalise_name(to);
    if (readOnly_ || !source || !target || *source == *target) return false;
    const fs::path old_path = storage_ / disk_name(*source), new_path = storage_ / disk_name(*target);
    if (::link(old_path.c_str(), new_path.c_str()) != 0) return false;
    if (::unlink(old_path.c_str()) != 0) {
        ::unlink(new_path.c_str());
        return false;
    }
    SyncFolder(storage_);
    return true;
}

}  // namespace shim::online
