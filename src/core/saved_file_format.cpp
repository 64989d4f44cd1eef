// The saved files' shared bytes: the scramble, the CRC-32 and the check record that closes a
// settings file's records.
#include "core/saved_file_format.h"

#include <zlib.h>

#include <cstring>
#include <optional>

#include "core/game_settings.h"
#include "core/setting_record.h"

namespace application {
namespace {

// The tag in the name bytes of a check record, after its empty name's terminator.
constexpr std::string_view kCheckTag = "gravnor-check";
// The empty name's zero byte and the 13-byte tag take 14 bytes; if they outgrew the name field,
// the tag would run into the value stored right behind it.
static_assert(1 + kCheckTag.size() <= SettingRecord::kNameBytes);

bool IsCheckRecord(const uint8_t* record) {
    return record[0] == 0 && std::memcmp(record + 1, kCheckTag.data(), kCheckTag.size()) == 0;
}

// A name as the writer leaves it: 1 to 19 bytes, terminated, zeros after the terminator.
std::optional<std::string_view> WrittenName(const uint8_t* record) {
    const auto* end = static_cast<const uint8_t*>(std::memchr(record, 0, SettingRecord::kNameBytes));
    // No zero in the field means an unterminated name, and a zero at byte 0 an empty one; neither
    // counts as written.
    if (!end || end == record) return std::nullopt;
    for (const uint8_t* rest = end; rest < record + SettingRecord::kNameBytes; ++rest)
        if (*rest != 0) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(record), static_cast<size_t>(end - record));
}

}  // namespace

// Eight bytes at a time: the key repeats every eight bytes from byte 0.
void ScrambleSavedFile(std::span<uint8_t> bytes) {
    uint64_t key = 0;
    // memcpy instead of a cast, since the buffer may not be aligned for a 64-bit word; key and
    // data load in the same byte order, so the result does not depend on the machine's.
    std::memcpy(&key, kSaveScrambleKey, sizeof key);
    size_t i = 0;
    for (; i + sizeof key <= bytes.size(); i += sizeof key) {
        uint64_t word = 0;
        std::memcpy(&word, bytes.data() + i, sizeof word);
        word ^= key;
        std::memcpy(bytes.data() + i, &word, sizeof word);
    }
    // The loop above leaves i at a multiple of eight, so the tail starts at key byte 0 again: of
    // 21 bytes, bytes 16 to 20 take key bytes 0 to 4.
    for (; i < bytes.size(); ++i) bytes[i] ^= static_cast<uint8_t>(kSaveScrambleKey[i % sizeof key]);
}

uint32_t SavedFileCrc32(std::span<const uint8_t> bytes) {
    return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

std::vector<uint8_t> RecordsCheck(std::span<const uint8_t> records) {
    std::vector<uint8_t> record(SettingRecord::kSize, 0);
    std::memcpy(record.data() + 1, kCheckTag.data(), kCheckTag.size());
    const uint32_t crc = SavedFileCrc32(records);
    // Low byte first, whatever the machine's order: 0x12345678 is stored as 78 56 34 12.
    for (size_t i = 0; i < sizeof crc; ++i) record[SettingRecord::kNameBytes + i] = static_cast<uint8_t>(crc >> (8 * i));
    return record;
}

void AppendRecordsCheck(std::vector<uint8_t>* image) {
    const std::vector<uint8_t> check = RecordsCheck(*image);
    image->insert(image->end(), check.begin(), check.end());
}

bool IsRecordsCheck(std::span<const uint8_t> record) {
    return record.size() >= SettingRecord::kSize && IsCheckRecord(record.data());
}

bool RecordsCheckMatches(std::span<const uint8_t> check, std::span<const uint8_t> records) {
    return IsRecordsCheck(check) &&
           static_cast<uint32_t>(SettingRecordValue(check.data())) == SavedFileCrc32(records);
}

RecordsShape InspectRecords(std::span<const uint8_t> image, const std::function<bool(std::string_view)>& isKnown) {
    RecordsShape shape;
    const size_t whole = image.size() / SettingRecord::kSize;
    std::string_view previous;
    for (; shape.count < whole; ++shape.count) {
        const uint8_t* record = image.data() + shape.count * SettingRecord::kSize;
        if (record[0] == 0) break;
        const std::optional<std::string_view> name = WrittenName(record);
        // The name is tested first because the other two tests dereference it; `<=` also refuses a
        // duplicate, so "a", "b", "b" stops at the third record with count 2.
        if (!name || (shape.count > 0 && *name <= previous) || !isKnown(*name)) {
            shape.damaged = true;
            return shape;
        }
        previous = *name;
    }
    const size_t end = shape.count * SettingRecord::kSize;
    // One or more good records with no check record behind them leave both flags false, which is
    // how files without one pass.
    if (shape.count < whole && IsCheckRecord(image.data() + end)) {
        shape.checked = true;
        shape.damaged = static_cast<uint32_t>(SettingRecordValue(image.data() + end)) != SavedFileCrc32(image.first(end));
    }
    // Comes last, so a check record that matches zero records still ends as damaged.
    if (shape.count == 0) shape.damaged = true;
    return shape;
}

}  // namespace application
