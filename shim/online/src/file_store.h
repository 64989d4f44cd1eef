// The account's file store: one flat folder `storage/` of user files, written atomically through
// `storage.tmp/`. Names are normalised (backslashes to slashes, ASCII lower-cased, leading
// slashes stripped) and kept on disk with every byte outside [a-z0-9._-] written as %XX.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shim::online {

class FileStore {
public:
    static constexpr size_t kMaxNameBytes = 80;
    static constexpr int64_t kMaxFileBytes = 4 << 20;
    // The quota: files and bytes of the store, damaged copies set aside not counted.
    static constexpr int kMaxFiles = 256;
    static constexpr int64_t kMaxTotalBytes = 64 << 20;

    // `clock` gives the time stamped on written files, in seconds since 1970.
    FileStore(std::filesystem::path account_folder, std::function<uint32_t()> clock);

    // Makes `storage/` and empties `storage.tmp/`; false with a message when the disk refuses.
    bool open(std::string* error);
    // Opens for reading only (the folder cannot be written): writes and deletes are refused.
    void open_read_only() { readOnly_ = true; }

    // The normalised name, or nothing when the name is not allowed.
    static std::optional<std::string> normalise_name(std::string_view name);
    static std::string disk_name(std::string_view normalised);
    static std::optional<std::string> name_from_disk(std::string_view disk);

    // A failed write leaves the stored file as it was and, given `why`, says why in words.
    bool write_file(std::string_view name, std::span<const std::byte> data, std::string* why = nullptr);
    int32_t read_file(std::string_view name, std::span<std::byte> buffer) const;
    bool delete_file(std::string_view name);
    int file_count();
    std::string file_name_at(int index, int32_t& size) const;
    int64_t file_time(std::string_view name) const;
    int64_t file_size(std::string_view name) const;
    // Why what lies at the name cannot be read or replaced as a file ("it is a directory"); empty
    // for a regular file or nothing.
    std::string why_not_a_file(std::string_view name) const;
    bool rename_file(std::string_view from, std::string_view to);
    // The file's path on disk; empty when the name is not allowed.
    std::filesystem::path file_path(std::string_view name) const;

private:
    // Every stored file: normalised name and size, sorted by name.
    std::vector<std::pair<std::string, int64_t>> list() const;

    std::filesystem::path storage_;
    std::filesystem::path temporary_;
    std::function<uint32_t()> clock_;
    std::vector<std::pair<std::string, int64_t>> snapshot_;
    bool readOnly_ = false;
};

}  // namespace shim::online
