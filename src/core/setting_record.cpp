// Reading and writing settings-record files of 24-byte name/value records to and from an ordered
// map.
#include "core/setting_record.h"

#include <cstring>

namespace application {
namespace {

constexpr int32_t kMarkerValue = 255;

int32_t ReadLittleEndian(const uint8_t* bytes) {
    return static_cast<int32_t>(uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 |
                                uint32_t{bytes[3]} << 24);
}

void WriteLittleEndian(int32_t value, uint8_t* bytes) {
    const auto bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(bits >> (8 * i));
}

bool IsWrittenMarker(const std::string& name, int32_t value) {
    return value == kMarkerValue && (name == "TERM" || name == "ZZZZZ_TERM");
}

// Readers treat any name beginning with these four bytes, with value 255, as a marker.
bool IsReadMarker(const uint8_t* record, int32_t value) {
    return value == kMarkerValue && (std::memcmp(record, "TERM", 4) == 0 || std::memcmp(record, "ZZZZ", 4) == 0);
}

}  // namespace

int32_t SettingRecordValue(const uint8_t* record) { return ReadLittleEndian(record + SettingRecord::kNameBytes); }

void BuildSettingRecords(const SettingMap& map, std::vector<uint8_t>* out) {
    if (!out) return;
    for (const auto& [name, value] : map) {
        if (IsWrittenMarker(name, value) || name.size() >= SettingRecord::kNameBytes) continue;
        uint8_t record[SettingRecord::kSize] = {};
        std::memcpy(record, name.data(), name.size());
        WriteLittleEndian(value, record + SettingRecord::kNameBytes);
        out->insert(out->end(), record, record + SettingRecord::kSize);
    }
}

void ParseSettingRecords(const uint8_t* buffer, size_t length, SettingMap* map) {
    if (!buffer || !map) return;
    const size_t count = length / SettingRecord::kSize;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* record = buffer + i * SettingRecord::kSize;
        const int32_t value = SettingRecordValue(record);
        if (IsReadMarker(record, value)) continue;
        const void* end = std::memchr(record, 0, SettingRecord::kNameBytes);
        // A name filling all 20 bytes was never written by us and cannot be written back.
        if (!end) continue;
        const auto name_length = static_cast<size_t>(static_cast<const uint8_t*>(end) - record);
        map->emplace(std::string(reinterpret_cast<const char*>(record), name_length), value);
    }
}

}  // namespace application
