// What the game does with a saved file it cannot use, the same for every saved file (the key
// bindings, the profile, the progress file, the replays):
// - a file that is there but cannot be read is never written over while it stays there: the
//   player is told once, with its path, and the game goes on without it; a directory (or any
//   other thing that is no file) at a file's name is such a file, told with what it is;
// - a file that reads but is damaged is kept beside the others as NAME.damaged (NAME.damaged-2,
//   -3, ... when that is taken), the original is removed so that the next save writes a fresh
//   one, and the player is told both paths, what the game does without it and how to go back;
//   the newest five copies of a name are kept: setting a sixth aside removes the oldest, said in
//   one line (copies do not count against the account store's quota);
// - a file that could not be written keeps what it held: the player is told once, on standard
//   error, with its path and the system's reason, until a write of it succeeds.
// Each owner of saved files keeps one policy for its files, the store of its files: names are the
// account file store's. Messages name a file by its place on disk, never by its stored name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/saved_file_store.h"

namespace application {

// One kind of an owner's saved files, as messages to the player tell of them: the stored names
// that begin with `prefix` (an empty one: every name), what such a file is called, e.g. "the key
// bindings", and what the game does while a damaged one is kept aside.
struct SavedFileKind {
    std::string prefix;
    std::string what;
    std::string whileDamaged = "the defaults are used until a fresh one is saved";
};

class SavedFilePolicy final : public SavedFileStore {
public:
    // `what` names all of the owner's files in messages to the player.
    explicit SavedFilePolicy(std::string_view what) : kinds_{{{}, std::string(what)}} {}
    // Files of several kinds: the first kind whose prefix begins a name tells of that file; the
    // last should take every name.
    explicit SavedFilePolicy(std::vector<SavedFileKind> kinds) : kinds_(std::move(kinds)) {}

    // The stored size of the file, or kNoFile when there is none.
    int64_t FileSize(std::string_view name) const override;

    // Reads exactly `into.size()` bytes of a file that is there. A file that cannot be read
    // whole is marked unreadable and the player is told (once while it stays unreadable); a
    // whole read takes the mark away.
    bool Read(std::string_view name, std::span<std::byte> into) override;
    // Marks a file that is there but cannot be read and tells the player once.
    void MarkUnreadable(std::string_view name) override;
    // Whether the file may be written: not while an unreadable file of that name is there. A
    // file that is there and not marked is tried first (one byte), so that it is marked when it
    // cannot be read; a file that has gone takes its mark with it.
    bool MayWrite(std::string_view name);
    bool IsMarkedUnreadable(std::string_view name) const override { return unreadable_.contains(std::string(name)); }

    // Writes the whole file through the account's store (a new copy put in its place). A failed
    // write leaves the old file and tells the player once, with the path and the system's reason,
    // until a write of that file succeeds.
    bool Write(std::string_view name, std::span<const std::byte> bytes) override;

    // Keeps a damaged file as NAME.damaged[-N] and removes the original; tells the player both
    // paths, what the game does without it and how to go back. Answers the kept name, or an
    // empty one when the file could not be set aside: it is then marked unreadable, so that
    // nothing writes over it, and the player is told so.
    std::string SetAsideDamaged(std::string_view name) override;

private:
    // Marks what lies at the name as unreadable when it is no file (a directory, say) and tells
    // the player once what it is; false for a file or nothing.
    bool MarkIfNoFile(std::string_view name);
    void MarkUnreadable(std::string_view name, const std::string& why);
    // Removes the oldest set-aside copy of the name when the most that are kept are there, and
    // says so; answers the highest copy number there (0: none).
    int RemoveOldestDamagedCopy(std::string_view name);
    const SavedFileKind& KindOf(std::string_view name) const;
    std::string PathOf(std::string_view name) const;

    std::vector<SavedFileKind> kinds_;
    std::set<std::string, std::less<>> unreadable_;
    std::set<std::string, std::less<>> unwritten_;  // files whose last write failed (told once)
};

}  // namespace application
