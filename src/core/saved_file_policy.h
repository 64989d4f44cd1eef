// What the game does with a saved file it cannot use, the same for every saved file (the key
// bindings, the profile, the progress file, the replays):
// - a file that is there but cannot be read is never written over while it stays there: the
//   player is told once, with its path, and the game goes on without it;
// - a file that reads but is damaged is kept beside the others as NAME.damaged (NAME.damaged-2,
//   -3, ... when that is taken), the original is removed so that the next save writes a fresh
//   one, and the player is told both paths and how to go back.
// Each owner of saved files keeps one policy for its files. Names are the account file store's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>

namespace application {

// XORs byte i of a saved file with byte i % 8 of the saved files' key (kSaveScrambleKey), over
// the whole file from byte 0; a second call undoes the first.
void ScrambleSavedFile(std::span<uint8_t> bytes);

class SavedFilePolicy {
public:
    static constexpr int64_t kNoFile = -1;
    static constexpr std::string_view kDamagedSuffix = ".damaged";

    // `what` names the owner's files in messages to the player, e.g. "the key bindings".
    explicit SavedFilePolicy(std::string_view what) : what_(what) {}

    // The stored size of the file, or kNoFile when there is none.
    static int64_t FileSize(std::string_view name);

    // Reads exactly `into.size()` bytes of a file that is there. A file that cannot be read
    // whole is marked unreadable and the player is told (once while it stays unreadable); a
    // whole read takes the mark away.
    bool Read(std::string_view name, std::span<std::byte> into);
    // Marks a file that is there but cannot be read and tells the player once.
    void MarkUnreadable(std::string_view name);
    // Whether the file may be written: not while an unreadable file of that name is there. A
    // file that is there and not marked is tried first (one byte), so that it is marked when it
    // cannot be read; a file that has gone takes its mark with it.
    bool MayWrite(std::string_view name);
    bool IsMarkedUnreadable(std::string_view name) const { return unreadable_.contains(std::string(name)); }

    // Keeps a damaged file as NAME.damaged[-N] and removes the original; tells the player both
    // paths and how to go back. Answers the kept name, or an empty one when the file could not be
    // set aside: it is then marked unreadable, so that nothing writes over it.
    std::string SetAsideDamaged(std::string_view name);

private:
    std::string PathOf(std::string_view name) const;

    std::string what_;
    std::set<std::string, std::less<>> unreadable_;
};

}  // namespace application
