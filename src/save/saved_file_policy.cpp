// The one policy for saved files the game cannot use: unreadable ones are left alone, damaged
// ones are set aside under a free NAME.damaged[-N], failed writes are told once.
#include "save/saved_file_policy.h"

#include <algorithm>
#include <cstdio>

#include "base/debug_log.h"
#include "shim/online/client.h"

namespace application {
namespace {

// The most set-aside copies of one name that are looked for before giving up.
constexpr int kMaxDamagedCopies = 99;
// The set-aside copies of one name kept side by side: setting one more aside removes the oldest.
constexpr int kKeptDamagedCopies = 5;

}  // namespace

int64_t SavedFilePolicy::FileSize(std::string_view name) const {
    return shim::online::default_client().file_size(name);
}

bool SavedFilePolicy::Read(std::string_view name, std::span<std::byte> into) {
    if (MarkIfNoFile(name)) return false;
    const int32_t read = shim::online::default_client().read_file(name, into);
    if (read < 0 || static_cast<size_t>(read) != into.size()) {
        MarkUnreadable(name);
        return false;
    }
    if (auto found = unreadable_.find(name); found != unreadable_.end()) unreadable_.erase(found);
    return true;
}

void SavedFilePolicy::MarkUnreadable(std::string_view name) { MarkUnreadable(name, {}); }

// With the reason known, the line says it; a thing that is no file cannot be made readable.
void SavedFilePolicy::MarkUnreadable(std::string_view name, const std::string& why) {
    if (!unreadable_.emplace(name).second) return;
    vorlin::DebugLog(vorlin::kLogAlways) << KindOf(name).what << " in " << PathOf(name) << " cannot be read"
                                         << (why.empty() ? "" : ": " + why)
                                         << "; the game goes on without it and does not save over it. "
                                         << (why.empty() ? "Make it readable, or move it away" : "Move it away")
                                         << " to save again.\n";
}

bool SavedFilePolicy::MarkIfNoFile(std::string_view name) {
    const std::string why = shim::online::default_client().why_not_a_file(name);
    if (why.empty()) return false;
    MarkUnreadable(name, why);
    return true;
}

bool SavedFilePolicy::MayWrite(std::string_view name) {
    const int64_t size = FileSize(name);
    if (size == kNoFile) {
        if (auto found = unreadable_.find(name); found != unreadable_.end()) unreadable_.erase(found);
        return true;
    }
    if (IsMarkedUnreadable(name) || MarkIfNoFile(name)) return false;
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
        // A store with no folder has no place to name.
        const std::string path = PathOf(name);
        std::string line = KindOf(name).what + " could not be saved" + (path.empty() ? "" : " to " + path) + ": " +
                           why + "; the game goes on without saving it";
        if (FileSize(name) != kNoFile) line += ", and the file there keeps what it held";
        line += ".\n";
        std::fputs(line.c_str(), stderr);
    }
    return false;
}

// A file that cannot be set aside is left where it is and never saved over, as an unreadable one;
// so is a thing that is no file (its size says nothing of damage).
std::string SavedFilePolicy::SetAsideDamaged(std::string_view name) {
    if (MarkIfNoFile(name)) return {};
    shim::online::Client& storage = shim::online::default_client();
    const SavedFileKind& kind = KindOf(name);
    const std::string original = PathOf(name);
    const char* stuck = "every name to keep it under is taken";
    // The copy takes the first free number after the highest one kept, so that of copies set aside
    // in one second the lower number is the older.
    const int highest = RemoveOldestDamagedCopy(name);
    for (int step = 0; step < kMaxDamagedCopies; ++step) {
        const int copy = (highest + step) % kMaxDamagedCopies + 1;
        const std::string kept = shim::online::damaged_copy_name(name, copy);
        if (FileSize(kept) != kNoFile) continue;
        if (!storage.rename_file(name, kept)) {
            stuck = "its folder cannot be written";
            break;
        }
        const std::string copy_path = PathOf(kept);
        vorlin::DebugLog(vorlin::kLogAlways)
            << kind.what << " in " << original << " is damaged; it is kept as " << copy_path << " and "
            << kind.whileDamaged << ". To go back to it, quit the game and rename " << copy_path << " back to "
            << original << ".\n";
        return kept;
    }
    unreadable_.emplace(name);
    vorlin::DebugLog(vorlin::kLogAlways) << kind.what << " in " << original << " is damaged and cannot be set aside ("
                                         << stuck
                                         << "); the game goes on without it and does not save over it."
                                            " Move it away to save again.\n";
    return {};
}

// With kKeptDamagedCopies copies of the name or more set aside, the oldest goes (by the time it
// was written; of one time, the lowest number), said in one line with its path: the newest ones
// stay, and the player may still go back to them. Answers the highest copy number there.
int SavedFilePolicy::RemoveOldestDamagedCopy(std::string_view name) {
    shim::online::Client& storage = shim::online::default_client();
    int copies = 0, highest = 0;
    std::string oldest;
    int64_t oldestTime = 0;
    for (int copy = 1; copy <= kMaxDamagedCopies; ++copy) {
        const std::string kept = shim::online::damaged_copy_name(name, copy);
        if (FileSize(kept) == kNoFile) continue;
        ++copies;
        highest = copy;
        const int64_t time = storage.file_time(kept);
        if (oldest.empty() || time < oldestTime) {
            oldest = kept;
            oldestTime = time;
        }
    }
    if (copies < kKeptDamagedCopies) return highest;
    const std::string path = PathOf(oldest);
    if (!storage.delete_file(oldest)) return highest;
    vorlin::DebugLog(vorlin::kLogAlways) << "the oldest kept copy of " << KindOf(name).what << ", " << path
                                         << ", is removed: the newest " << std::to_string(kKeptDamagedCopies - 1)
                                         << " copies and the one set aside now are kept.\n";
    return highest;
}

// The first kind whose prefix begins the name; the last kind when none does.
const SavedFileKind& SavedFilePolicy::KindOf(std::string_view name) const {
    const auto found = std::find_if(kinds_.begin(), kinds_.end(),
                                    [name](const SavedFileKind& kind) { return name.starts_with(kind.prefix); });
    return found != kinds_.end() ? *found : kinds_.back();
}

// The file's place on disk for messages; empty when the store has no place for it.
std::string SavedFilePolicy::PathOf(std::string_view name) const {
    return shim::online::default_client().file_path(name).string();
}

}  // namespace application
