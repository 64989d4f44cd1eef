// The one policy for saved files the game cannot use: unreadable ones are left alone, damaged
// ones are set aside under a free NAME.damaged[-N], failed writes are told once; and the check
// record that lets damage in a settings file of the right length be found.
#include "core/saved_file_policy.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "base/debug_log.h"
#include "core/game_settings.h"
#include "core/setting_record.h"
#include "shim/online/client.h"

namespace application {
namespace {

// The most set-aside copies of one name that are looked for before giving up.
constexpr int kMaxDamagedCopies = 99;

// The tag in the name bytes of a check record, after its empty name's terminator.
constexpr std::string_view kCheckTag = "gravnor-check";
// Keeps the tag inside the name field, so that the CRC bytes RecordsCheck writes from kNameBytes
// on do not overwrite its end.
static_assert(1 + kCheckTag.size() <= SettingRecord::kNameBytes);

bool IsCheckRecord(const uint8_t* record) {
    return record[0] == 0 && std::memcmp(record + 1, kCheckTag.data(), kCheckTag.size()) == 0;
}

// A name as the writer leaves it: 1 to 19 bytes, terminated, zeros after the terminator.
std::optional<std::string_view> WrittenName(const uint8_t* record) {
    const auto* end = static_cast<const uint8_t*>(std::memchr(record, 0, SettingRecord::kNameBytes));
    if (!end || end == record) return std::nullopt;
    for (const uint8_t* rest = end; rest < record + SettingRecord::kNameBytes; ++rest)
        if (*rest != 0) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(record), static_cast<size_t>(end - record));
}

}  // namespace

// Eight bytes at a time: the key repeats every eight bytes from byte 0.
void ScrambleSavedFile(std::span<uint8_t> bytes) {
    uint64_t key = 0;
    std::memcpy(&key, kSaveScrambleKey, sizeof key);
    size_t i = 0;
    // Only whole words are taken here, so no read or write passes the end of the span; a file
    // shorter than eight bytes goes straight to the byte loop.
    for (; i + sizeof key <= bytes.size(); i += sizeof key) {
        uint64_t word = 0;
        std::memcpy(&word, bytes.data() + i, sizeof word);
        word ^= key;
        std::memcpy(bytes.data() + i, &word, sizeof word);
    }
    for (; i < bytes.size(); ++i) bytes[i] ^= static_cast<uint8_t>(kSaveScrambleKey[i % sizeof key]);
}

uint32_t SavedFileCrc32(std::span<const uint8_t> bytes) {
    return static_cast<uint32_t>(crc32(crc32(0L, Z_NULL, 0), bytes.data(), static_cast<uInt>(bytes.size())));
}

std::vector<uint8_t> RecordsCheck(std::span<const uint8_t> records) {
    // The zero fill supplies the empty name at byte 0, and the tag is copied in from byte 1.
    std::vector<uint8_t> record(SettingRecord::kSize, 0);
    std::memcpy(record.data() + 1, kCheckTag.data(), kCheckTag.size());
    const uint32_t crc = SavedFileCrc32(records);
    for (size_t i = 0; i < sizeof crc; ++i) record[SettingRecord::kNameBytes + i] = static_cast<uint8_t>(crc >> (8 * i));
    return record;
}

void AppendRecordsCheck(std::vector<uint8_t>* image) {
    // The check is made before the insert, while the image still holds nothing but the records it
    // vouches for.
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
    // Integer division drops a partial record at the end: an image of 2 * kSize + 5 bytes has two
    // whole ones, and the last 5 bytes are not looked at.
    const size_t whole = image.size() / SettingRecord::kSize;
    std::string_view previous;
    for (; shape.count < whole; ++shape.count) {
        const uint8_t* record = image.data() + shape.count * SettingRecord::kSize;
        if (record[0] == 0) break;
        const std::optional<std::string_view> name = WrittenName(record);
        if (!name || (shape.count > 0 && *name <= previous) || !isKnown(*name)) {
            shape.damaged = true;
            // Returns before the check record is looked for, so `checked` stays false and `count`
            // is the index of the bad record.
            return shape;
        }
        previous = *name;
    }
    const size_t end = shape.count * SettingRecord::kSize;
    if (shape.count < whole && IsCheckRecord(image.data() + end)) {
        shape.checked = true;
        // The CRC covers the records up to `end` and leaves out the check record itself, matching
        // what AppendRecordsCheck computed.
        shape.damaged = static_cast<uint32_t>(SettingRecordValue(image.data() + end)) != SavedFileCrc32(image.first(end));
    }
    if (shape.count == 0) shape.damaged = true;
    return shape;
}

int64_t SavedFilePolicy::FileSize(std::string_view name) { return shim::online::default_client().file_size(name); }

bool SavedFilePolicy::Read(std::string_view name, std::span<std::byte> into) {
    const int32_t read = shim::online::default_client().read_file(name, into);
    // The sign is tested before the cast, which would turn a negative answer into a huge size; a
    // short read fails too, so 39 bytes for a 40-byte span mark the file.
    if (read < 0 || static_cast<size_t>(read) != into.size()) {
        MarkUnreadable(name);
        return false;
    }
    // Dropping the mark lets MayWrite answer yes again and lets a later failure be told anew.
    if (auto found = unreadable_.find(name); found != unreadable_.end()) unreadable_.erase(found);
    return true;
}

void SavedFilePolicy::MarkUnreadable(std::string_view name) {
    // The set doubles as the told-once memory: emplace answers false for a name already marked,
    // and no second message is logged.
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
    // A marked file is not tried again here; the mark goes when Read succeeds or the file is gone.
    if (IsMarkedUnreadable(name)) return false;
    // An empty file cannot yield the one byte the probe below asks for, so without this line it
    // would be marked unreadable.
    if (size == 0) return true;
    std::byte first{};
    if (shim::online::default_client().read_file(name, std::span(&first, 1)) == 1) return true;
    MarkUnreadable(name);
    return false;
}

// Does not ask MayWrite itself, so a caller has to do that first to keep an unreadable file from
// being replaced.
bool SavedFilePolicy::Write(std::string_view name, std::span<const std::byte> bytes) {
    std::string why;
    if (shim::online::default_client().write_file(name, bytes, &why)) {
        if (auto found = unwritten_.find(name); found != unwritten_.end()) unwritten_.erase(found);
        return true;
    }
    // Only the first failure in a row prints: fail, fail, success, fail gives two messages, as the
    // success erased the name.
    if (unwritten_.emplace(name).second) {
        const std::string line = what_ + " could not be saved to " + PathOf(name) + ": " + why +
                                 "; the file there keeps what it held.\n";
        std::fputs(line.c_str(), stderr);
    }
    return false;
}

std::string SavedFilePolicy::SetAsideDamaged(std::string_view name) {
    shim::online::Client& storage = shim::online::default_client();
    for (int copy = 1; copy <= kMaxDamagedCopies; ++copy) {
        const std::string kept = shim::online::damaged_copy_name(name, copy);
        if (FileSize(kept) != kNoFile) continue;
        // A failed rename ends the search instead of trying the next number, and falls through to
        // the mark below.
        if (!storage.rename_file(name, kept)) break;
        const std::string original = PathOf(name), copy_path = PathOf(kept);
        vorlin::DebugLog(vorlin::kLogAlways)
            << what_ << " in " << original << " is damaged; it is kept as " << copy_path
            << " and the defaults are used until a fresh one is saved. To go back to it, quit the game and rename "
            << copy_path << " back to " << original << ".\n";
        return kept;
    }
    // Reached when all 99 names are taken or the rename failed; while a file of that name stays
    // there, the mark makes MayWrite refuse it.
    MarkUnreadable(name);
    return {};
}

// The file's place on disk for messages, or its stored name when the store has no place.
std::string SavedFilePolicy::PathOf(std::string_view name) const {
    std::string path = shim::online::default_client().file_path(name).string();
    return path.empty() ? std::string(name) : path;
}

}  // namespace application
