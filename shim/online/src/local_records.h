// The account's statistics and achievements: `records.txt` in the account folder,
// "gravnor-records 1" and then `stat <name> <int32>` and `ach <name> <unlock seconds>` lines. A
// name is 1..64 bytes of 0x21..0x7E; there are at most 256 of each kind and no name twice.
//
// The file is the player's own: nothing in it stops the game. A damaged file is kept beside as
// `records.txt.damaged` (then `-2`, `-3`, ...) and the records start empty in a fresh file; a file
// that cannot be read is never written over during the run. Nothing is deleted. Each comes with a
// warning that says what to do.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shim/online/client.h"
#include "wire.h"

namespace shim::online {

inline constexpr const char* kRecordsFile = "records.txt";
// The mirror carries every statistic a store changed, so a name fits its message.
static_assert(Client::kRecordNameMax == wire::kStatNameMax);

// What `records.txt` holds, by name.
struct RecordsFile {
    std::map<std::string, int32_t, std::less<>> stats;
    std::map<std::string, uint32_t, std::less<>> achievements;  // unlock time, seconds since 1970
};

// A statistic's or achievement's name: 1..64 bytes of 0x21..0x7E.
bool valid_record_name(std::string_view name);

// Reads the text of `records.txt`. False with "records.txt:LINE: what was expected" when it is
// damaged.
bool parse_records_file(std::string_view text, RecordsFile* file, std::string* error);
// The text of `records.txt`, names in order.
std::string format_records_file(const RecordsFile& file);

// What a store wrote since the one before it.
struct StoredRecords {
    std::vector<wire::StatValue> changed_stats;  // to mirror on the service, by name
    std::vector<std::string> unlocked;           // achievements unlocked, in the order they were
};

class LocalRecords {
public:
    // `account_folder` empty: records kept in memory only, never stored.
    explicit LocalRecords(std::filesystem::path account_folder);

    // Reads `records.txt`. A damaged file is set aside for a fresh one; an unreadable one leaves
    // the records empty and unstored for the run. `writable` false (the folder does not take
    // files): read only. Answers the warning for the player, empty when all is well.
    std::string open(bool writable);

    // A valid name never set reads 0; false for a bad name.
    bool get_stat(std::string_view name, int32_t& value) const;
    // False for a bad name, or a new one when Client::kRecordsMax are set.
    bool set_stat(std::string_view name, int32_t value);
    // Unlocks at `time`; an unlocked one keeps its first time. False as set_stat.
    bool set_achievement(std::string_view name, uint32_t time);
    bool achievement_unlocked(std::string_view name) const;
    // False for a bad name.
    bool clear_achievement(std::string_view name);

    // Writes `records.txt` atomically; false with the reason for the player when it may not or
    // could not be written. On success, `stored` holds what was changed since the last store.
    bool store(StoredRecords* stored, std::string* why_not);
    // The changed statistics reached the service's mirror: they count as sent.
    void mirrored(const std::vector<wire::StatValue>& stats);

private:
    std::string set_damaged_aside(const std::string& problem);

    std::filesystem::path path_;  // empty: no folder
    RecordsFile records_;
    std::map<std::string, int32_t, std::less<>> mirroredStats_;  // as last sent to the service
    std::vector<std::string> unlockedSinceStore_;
    std::string notStored_;  // why this run may not write the file; empty when it may
};

}  // namespace shim::online
