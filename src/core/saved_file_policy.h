// What the game does with a saved file it cannot use, the same for every saved file (the key
// bindings, the profile, the progress file, the replays):
// - a file that is there but cannot be read is never written over while it stays there: the
//   player is told once, with its path, and the game goes on without it;
// - a file that reads but is damaged is kept beside the others as NAME.damaged (NAME.damaged-2,
//   -3, ... when that is taken), the original is removed so that the next save writes a fresh
//   one, and the player is told both paths and how to go back;
// - a file that could not be written keeps what it held: the player is told once, on standard
//   error, with its path and the system's reason, until a write of it succeeds.
// Settings-record files (the profile, the progress file, the key bindings) close their records
// with a check record, so that damage in a file of the right length is found; files written
// without one are read as before.
// Each owner of saved files keeps one policy for its files. Names are the account file store's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace application {

// XORs byte i of a saved file with byte i % 8 of the saved files' key (kSaveScrambleKey), over
// the whole file from byte 0; a second call undoes the first.
void ScrambleSavedFile(std::span<uint8_t> bytes);

// The CRC-32 of the bytes (zlib's), the check value of saved files.
uint32_t SavedFileCrc32(std::span<const uint8_t> bytes);

// The check record that closes the records of a settings file: an empty name (so a reader of
// records takes it for none), a tag in the rest of the name bytes, and the CRC-32 of the records
// before it as the value.
void AppendRecordsCheck(std::vector<uint8_t>* image);
// The check record of `records` alone, for a file that keeps it in front of them (the key
// bindings, whose length follows their records, so that a cut anywhere is found), and whether a
// record is a check record and matches the records it vouches for.
std::vector<uint8_t> RecordsCheck(std::span<const uint8_t> records);
bool IsRecordsCheck(std::span<const uint8_t> record);
bool RecordsCheckMatches(std::span<const uint8_t> check, std::span<const uint8_t> records);

// What the records at the start of a settings file's image say of themselves: how many there
// are (they end at the first record whose name is empty, or at the end of the image) and whether
// they are whole. Damaged means a record that the writer cannot have written (a name not
// terminated and zero-padded inside its 20 bytes, names not in strictly ascending byte order, a
// name `isKnown` refuses), no records at all, or a check record that does not match them.
struct RecordsShape {
    size_t count = 0;     // records before the first empty name
    bool checked = false;  // a check record closes them
    bool damaged = false;
};
RecordsShape InspectRecords(std::span<const uint8_t> image, const std::function<bool(std::string_view)>& isKnown);

class SavedFilePolicy {
public:
    static constexpr int64_t kNoFile = -1;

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

    // Writes the whole file through the account's store (a new copy put in its place). A failed
    // write leaves the old file and tells the player once, with the path and the system's reason,
    // until a write of that file succeeds.
    bool Write(std::string_view name, std::span<const std::byte> bytes);

    // Keeps a damaged file as NAME.damaged[-N] and removes the original; tells the player both
    // paths and how to go back. Answers the kept name, or an empty one when the file could not be
    // set aside: it is then marked unreadable, so that nothing writes over it.
    std::string SetAsideDamaged(std::string_view name);

private:
    std::string PathOf(std::string_view name) const;

    std::string what_;
    std::set<std::string, std::less<>> unreadable_;
    std::set<std::string, std::less<>> unwritten_;  // files whose last write failed (told once)
};

}  // namespace application
