// Settings-record files: a flat array of 24-byte name/value records, and the ordered map that
// every settings-like file is read into and written from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace application {

// One record: a NUL-terminated ASCII name in 20 bytes, then a little-endian signed value.
struct SettingRecord {
    static constexpr size_t kNameBytes = 20;
    static constexpr size_t kSize = 24;
    char name[kNameBytes];
    uint8_t value[4];
};
static_assert(sizeof(SettingRecord) == SettingRecord::kSize);

// The value of the record at `record` (its little-endian word after the name).
int32_t SettingRecordValue(const uint8_t* record);

// Name to value, ordered by unsigned byte-wise comparison of the names (std::string's order).
using SettingMap = std::map<std::string, int32_t>;

// Appends one record per entry of `map` to `out`, in ascending name order. The marker names
// "TERM" and "ZZZZZ_TERM" with value 255, and names of 20 or more bytes, are not written.
void BuildSettingRecords(const SettingMap& map, std::vector<uint8_t>* out);

// Inserts the settings held by the whole records in `length` bytes at `buffer` into `map`.
// Names already in the map keep their values (the first record of a name wins). Marker records
// and records whose name has no terminator inside its 20 bytes are skipped.
void ParseSettingRecords(const uint8_t* buffer, size_t length, SettingMap* map);

}  // namespace application
