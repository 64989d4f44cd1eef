// The one policy for saved files the game cannot use: unreadable ones are left alone, damaged
// ones are set aside under a free NAME.damaged[-N], failed writes are told once.
#include "save/saved_file_policy.h"

#include <cstdio>

#include "base/debug_log.h"
#include "shim/online/client.h"

namespace application {
namespace {

// The most set-aside copies of one name that are looked for before giving up.
constexpr int kMaxDamagedCopies = 99;

}  // namespace

int64_t SavedFilePolicy::FileSize(std::string_view name) const {
    return shim::online::default_client().file_size(name);
}

bool SavedFilePolicy::Read(std::string_view name, std::span<std::byte> into) {
    const int32_t read = shim::online::default_client().read_file(name, into);
    if (read < 0 || static_cast<size_t>(read) != into.size()) {
        MarkUnreadable(name);
        return false;
    }
    if (auto found = unreadable_.find(name); found != unreadable_.end()) unreadable_.erase(found);
    return true;
}

void SavedFilePolicy::MarkUnreadable(std::string_view name) {
    if (!unreadable_.emplace(name).second) return;
    vorlin::DebugLog(vorlin::kLogAlways) << what_ << " in " << PathOf(name)
                                         << " cannot be read; the game goes on without it and does not save over it."
                                            " Make it readable, or move it away to save again.\n";
}

bool SavedFilePolicy::MayWrite(std::string_view name) {
    const int64_t size = FileSize(name);
    if (size == kNoFile) {
        if (auto found = unreadable_.find(name); found != unreadable_.end()) unreadable_.erase(found);
        return true;
    }
    if (IsMarkedUnreadable(name)) return false;
    if (size == 0) return true;
    std::byte first{};
    if (shim::online::default_client().read_file(name, std::span(&first, 1)) == 1) return true;
    MarkUnreadable(name);
    return false;
}

bool SavedFilePolicy::Write(std::string_view name, std::span<const std::byte> bytes) {
    std::string why;
    if (shim::online::default_client().write_file(name, bytes, &why)) {
        if (auto found = unwritten_.find(name); found != unwritten_.end()) unwritten_.erase(found);
        return true;
    }
    if (unwritten_.emplace(name).second) {
        const std::string line =
            what_ + " could not be saved to " + PathOf(name) + ": " + why + "; the file there keeps what it held.\n";
        std::fputs(line.c_str(), stderr);
    }
    return false;
}

std::string SavedFilePolicy::SetAsideDamaged(std::string_view name) {
    shim::online::Client& storage = shim::online::default_client();
    for (int copy = 1; copy <= kMaxDamagedCopies; ++copy) {
        const std::string kept = shim::online::damaged_copy_name(name, copy);
        if (FileSize(kept) != kNoFile) continue;
        if (!storage.rename_file(name, kept)) break;
        const std::string original = PathOf(name), copy_path = PathOf(kept);
        vorlin::DebugLog(vorlin::kLogAlways)
            << what_ << " in " << original << " is damaged; it is kept as " << copy_path
            << " and the defaults are used until a fresh one is saved. To go back to it, quit the game and rename "
            << copy_path << " back to " << original << ".\n";
        return kept;
    }
    MarkUnreadable(name);
    return {};
}

// The file's place on disk for messages, or its stored name when the store has no place.
std::string SavedFilePolicy::PathOf(std::string_view name) const {
    std::string path = shim::online::default_client().file_path(name).string();
    return path.empty() ? std::string(name) : path;
}

}  // namespace application
