// The records file's reader and writer, and the account's records over it: read at start, set
// aside when damaged, written whole through a temporary file and a rename.
#include "local_records.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <utility>

#include "service_address.h"
#include "text_file.h"

namespace shim::online {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kRecordsHeader = "gravnor-records 1";
constexpr std::string_view kStatKeyword = "stat";
constexpr std::string_view kAchievementKeyword = "ach";
// 512 lines of at most 81 bytes fit in this; a larger file is damaged and is not read further.
constexpr size_t kMaxRecordsFileBytes = 64 * 1024;
constexpr uint64_t kInt32Magnitude = 2147483648u;  // of the least int32

// Reads an int32 written in decimal: an optional '-', then 1..10 digits.
bool ParseInt32(std::string_view text, int32_t* value) {
    const bool negative = text.starts_with('-');
    if (negative) text.remove_prefix(1);
    uint64_t magnitude = 0;
    if (text.empty() || text.size() > 10 ||
        !parse_decimal(text, negative ? kInt32Magnitude : kInt32Magnitude - 1, &magnitude))
        return false;
    *value = static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude));
    return true;
}

// Reads an unsigned seconds count: 1..10 digits.
bool ParseSeconds(std::string_view text, uint32_t* value) {
    uint64_t seconds = 0;
    if (text.empty() || text.size() > 10 || !parse_decimal(text, UINT32_MAX, &seconds)) return false;
    *value = static_cast<uint32_t>(seconds);
    return true;
}

// Splits "a b c" at single spaces into exactly three fields.
bool SplitThree(std::string_view line, std::string_view fields[3]) {
    for (int i = 0; i < 2; ++i) {
        const size_t space = line.find(' ');
        if (space == std::string_view::npos) return false;
        fields[i] = line.substr(0, space);
        line.remove_prefix(space + 1);
    }
    fields[2] = line;
    return line.find(' ') == std::string_view::npos;
}

}  // namespace

// ---- The file ---------------------------------------------------------------------------------

bool valid_record_name(std::string_view name) {
    if (name.empty() || name.size() > Client::kRecordNameMax) return false;
    return std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x21 && c <= 0x7E; });
}

bool parse_records_file(std::string_view text, RecordsFile* file, std::string* error) {
    int number = 0;
    const auto fail = [&](const std::string& why) {
        *error = std::string(kRecordsFile) + ":" + std::to_string(number) + ": expected " + why;
        *file = {};
        return false;
    };
    if (text.size() > kMaxRecordsFileBytes) return fail("at most " + std::to_string(kMaxRecordsFileBytes) + " bytes");
    *file = {};
    do {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++number;
        if (number == 1) {
            if (line != kRecordsHeader) return fail("'" + std::string(kRecordsHeader) + "'");
            continue;
        }
        std::string_view fields[3];
        if (!SplitThree(line, fields)) return fail("'stat NAME VALUE' or 'ach NAME SECONDS'");
        const std::string name(fields[1]);
        if (!valid_record_name(name))
            return fail("a name of 1 to " + std::to_string(Client::kRecordNameMax) + " bytes of 0x21..0x7E");
        if (fields[0] == kStatKeyword) {
            int32_t value = 0;
            if (!ParseInt32(fields[2], &value)) return fail("a whole number from -2147483648 to 2147483647");
            if (file->stats.contains(name)) return fail("a statistic not listed before");
            if (file->stats.size() == Client::kRecordsMax)
                return fail("at most " + std::to_string(Client::kRecordsMax) + " statistics");
            file->stats.emplace(name, value);
        } else if (fields[0] == kAchievementKeyword) {
            uint32_t seconds = 0;
            if (!ParseSeconds(fields[2], &seconds)) return fail("unlock seconds from 0 to 4294967295");
            if (file->achievements.contains(name)) return fail("an achievement not listed before");
            if (file->achievements.size() == Client::kRecordsMax)
                return fail("at most " + std::to_string(Client::kRecordsMax) + " achievements");
            file->achievements.emplace(name, seconds);
        } else {
            return fail("'stat NAME VALUE' or 'ach NAME SECONDS'");
        }
    } while (!text.empty());
    return true;
}

std::string format_records_file(const RecordsFile& file) {
    std::string text(kRecordsHeader);
    text += '\n';
    for (const auto& [name, value] : file.stats)
        text += std::string(kStatKeyword) + ' ' + name + ' ' + std::to_string(value) + '\n';
    for (const auto& [name, seconds] : file.achievements)
        text += std::string(kAchievementKeyword) + ' ' + name + ' ' + std::to_string(seconds) + '\n';
    return text;
}

// ---- Opening ----------------------------------------------------------------------------------

LocalRecords::LocalRecords(fs::path account_folder)
    : path_(account_folder.empty() ? fs::path() : account_folder / kRecordsFile) {}

// A missing file is an empty one, made at the first store.
std::string LocalRecords::open(bool writable) {
    if (path_.empty()) {
        notStored_ = "there is no account folder";
        return {};
    }
    if (!writable) notStored_ = "the account folder cannot be written";
    const auto keep_unread = [&](const std::string& problem) {
        notStored_ = path_.string() + " cannot be read, so it is not written over";
        return problem +
               "; the statistics and achievements start empty and are not saved during this run. "
               "To get them back, quit and make it a readable file again.";
    };
    std::error_code ec;
    const fs::file_type type = fs::status(path_, ec).type();
    if (type == fs::file_type::not_found) return {};
    if (type != fs::file_type::regular) return keep_unread(path_.string() + " is not a regular file");
    std::ifstream in(path_, std::ios::binary);
    if (!in) return keep_unread(path_.string() + " cannot be read (" + std::strerror(errno) + ")");
    std::string text(kMaxRecordsFileBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) return keep_unread(path_.string() + " cannot be read (a read failed)");
    text.resize(static_cast<size_t>(in.gcount()));

    std::string damage;
    if (parse_records_file(text, &records_, &damage)) {
        mirroredStats_ = records_.stats;
        return {};
    }
    return set_damaged_aside(path_.string() + " is damaged (" + damage + ")");
}

// The damaged file is renamed to the first free "records.txt.damaged[-N]" and a fresh, empty one
// is written in its place. When it cannot be set aside, it is left as it is and not written over.
std::string LocalRecords::set_damaged_aside(const std::string& problem) {
    const std::string fallback =
        problem +
        "; the statistics and achievements start empty and are not saved during this run, so the file "
        "is left as it is. To keep playing with saved records, quit and repair or move it away.";
    if (!notStored_.empty()) return fallback;
    if (const fs::path kept = keep_damaged_aside(path_); !kept.empty()) {
        if (!write_text_atomically(path_, format_records_file({}))) notStored_ = path_.string() + " cannot be written";
        return problem + ". It is kept as " + kept.string() +
               " and the statistics and achievements start empty beside it. To go back to it, quit, repair " +
               kept.filename().string() + " and rename it back to " + kRecordsFile + ".";
    }
    notStored_ = path_.string() + " is damaged and could not be set aside, so it is not written over";
    return fallback;
}

// ---- Statistics and achievements ----------------------------------------------------------------

bool LocalRecords::get_stat(std::string_view name, int32_t& value) const {
    if (!valid_record_name(name)) return false;
    const auto found = records_.stats.find(name);
    value = found == records_.stats.end() ? 0 : found->second;
    return true;
}

bool LocalRecords::set_stat(std::string_view name, int32_t value) {
    if (!valid_record_name(name)) return false;
    if (const auto found = records_.stats.find(name); found != records_.stats.end()) {
        found->second = value;
        return true;
    }
    if (records_.stats.size() == Client::kRecordsMax) return false;
    records_.stats.emplace(std::string(name), value);
    return true;
}

bool LocalRecords::set_achievement(std::string_view name, uint32_t time) {
    if (!valid_record_name(name)) return false;
    if (records_.achievements.contains(name)) return true;
    if (records_.achievements.size() == Client::kRecordsMax) return false;
    records_.achievements.emplace(std::string(name), time);
    unlockedSinceStore_.emplace_back(name);
    return true;
}

bool LocalRecords::achievement_unlocked(std::string_view name) const {
    return valid_record_name(name) && records_.achievements.contains(name);
}

bool LocalRecords::clear_achievement(std::string_view name) {
    if (!valid_record_name(name)) return false;
    if (const auto found = records_.achievements.find(name); found != records_.achievements.end())
        records_.achievements.erase(found);
    std::erase(unlockedSinceStore_, name);
    return true;
}

// ---- Storing ------------------------------------------------------------------------------------

bool LocalRecords::store(StoredRecords* stored, std::string* why_not) {
    if (!notStored_.empty()) {
        *why_not = notStored_;
        return false;
    }
    if (!write_text_atomically(path_, format_records_file(records_))) {
        *why_not = path_.string() + " cannot be written (" + std::strerror(errno) + ")";
        return false;
    }
    stored->changed_stats.clear();
    for (const auto& [name, value] : records_.stats) {
        const auto sent = mirroredStats_.find(name);
        if (sent == mirroredStats_.end() || sent->second != value) stored->changed_stats.push_back({name, value});
    }
    stored->unlocked = std::exchange(unlockedSinceStore_, {});
    return true;
}

void LocalRecords::mirrored(const std::vector<wire::StatValue>& stats) {
    for (const wire::StatValue& stat : stats) mirroredStats_[stat.name] = stat.value;
}

}  // namespace shim::online
