// The saved files' bytes as every saved file of the game shares them: the scramble over the whole
// file, its CRC-32, and the check record that closes the records of a settings file (the profile,
// the progress file, the key bindings), so that damage in a file of the right length is found;
// files written without one are read as before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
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
    size_t count = 0;      // records before the first empty name
    bool checked = false;  // a check record closes them
    bool damaged = false;
};
RecordsShape InspectRecords(std::span<const uint8_t> image, const std::function<bool(std::string_view)>& isKnown);

}  // namespace application
