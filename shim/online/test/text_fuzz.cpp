// The fuzzing steps over the online text files' readers and the checks of what each accepts.
#include "text_fuzz.h"

#include <sodium.h>

#include <set>
#include <string_view>
#include <vector>

#include "account.h"
#include "board_defs.h"
#include "friends.h"
#include "local_records.h"

namespace text_fuzz {
namespace {

using namespace shim::online;

// A view, not a copy, so it is valid only while the caller's bytes are. The length is passed
// along, so zero bytes in the input do not end the text.
std::string_view Text(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Whether `message` opens with "FILE:" and a line number, then ": ".
bool HasFileAndLine(const std::string& message, std::string_view file) {
    if (!message.starts_with(file) || message.size() <= file.size() || message[file.size()] != ':') return false;
    size_t at = file.size() + 1;
    const size_t digits = at;
    while (at < message.size() && message[at] >= '0' && message[at] <= '9') ++at;
    // In "boards.txt:12: x" the digits start at 11 and the scan stops at 13, where ": " must
    // follow. In "boards.txt: x" there is no digit and the first test fails. compare accepts a
    // position at the end of the string, so a message that stops after its number gives false and
    // does not throw.
    return at > digits && message.compare(at, 2, ": ") == 0;
}

}  // namespace

Outcome AccountFile(std::span<const uint8_t> bytes) {
    if (sodium_init() < 0) return {false, "the crypto library does not start"};
    // The full name is needed: in this namespace a plain AccountFile means the function.
    shim::online::AccountFile file;
    std::string error;
    if (!parse_account_file(Text(bytes), "player", &file, &error)) {
        if (!HasFileAndLine(error, "account.txt")) return {false, "message without file and line: " + error};
        return {false, {}};
    }
    if (!is_user_id(file.id)) return {true, "accepted an id that is not a user's"};
    const Nonce nonce{};
    // Signs with the accepted key and verifies with the public key taken from it, so a key whose
    // two halves do not belong together fails here.
    if (!check_sign_in_proof(public_key_of(file.signing_key), sign_in_proof(file.signing_key, nonce, nonce, file.id),
                             nonce, nonce, file.id))
        return {true, "accepted a key that does not sign"};
    return {true, {}};
}

Outcome FriendsFile(std::span<const uint8_t> bytes) {
    const FriendsList list = parse_friends(Text(bytes));
    if (list.names.size() > kMaxFriends) return {false, "more than 64 names"};
    const std::set<std::string> distinct(list.names.begin(), list.names.end());
    if (distinct.size() != list.names.size()) return {false, "a name listed twice"};
    for (const std::string& name : list.names) {
        if (!Account::valid_name(name)) return {false, "an invalid name: " + name};
    }
    for (const std::string& warning : list.warnings) {
        if (!HasFileAndLine(warning, "friends.txt")) return {false, "warning without file and line: " + warning};
    }
    // One answer can hold both names and warnings, so the checks above run on either kind of
    // input, and accepted means that no line was warned of.
    return {list.warnings.empty(), {}};
}

Outcome BoardDefsFile(std::span<const uint8_t> bytes) {
    std::vector<BoardDef> boards;
    std::string error;
    if (!parse_board_defs(Text(bytes), "boards.txt", &boards, &error)) {
        // Boards read before the bad line must not stay, or a caller could take them for the whole
        // list.
        if (!boards.empty()) return {false, "boards left after a failure"};
        if (!HasFileAndLine(error, "boards.txt")) return {false, "message without file and line: " + error};
        return {false, {}};
    }
    if (boards.size() > kMaxBoardDefs) return {true, "more than 256 boards"};
    std::set<std::string> names;
    for (const BoardDef& board : boards) {
        if (board.name.empty() || board.name.size() > kMaxBoardNameBytes) return {true, "a name of a bad length"};
        for (char c : board.name) {
            // Works whether char is signed or not: byte 0xC3 is -61 when signed, caught by the
            // first test, and 195 when unsigned, caught by the second.
            if (c < 0x20 || c > 0x7E || c == '"') return {true, "a name with a bad byte"};
        }
        if (!names.insert(board.name).second) return {true, "a board defined twice"};
        if (board.sort != Sort::ascending && board.sort != Sort::descending) return {true, "an unknown sort"};
        // Relies on number being the lowest and milliseconds the highest value of the enum; a
        // display added outside that range must be added here too.
        if (board.display < Display::number || board.display > Display::milliseconds)
            return {true, "an unknown display"};
    }
    return {true, {}};
}

Outcome RecordsFile(std::span<const uint8_t> bytes) {
    shim::online::RecordsFile file;
    std::string error;
    if (!parse_records_file(Text(bytes), &file, &error)) {
        if (!file.stats.empty() || !file.achievements.empty()) return {false, "records left after a failure"};
        if (!HasFileAndLine(error, "records.txt")) return {false, "message without file and line: " + error};
        return {false, {}};
    }
    if (file.stats.size() > Client::kRecordsMax || file.achievements.size() > Client::kRecordsMax)
        return {true, "more than 256 of a kind"};
    for (const auto& [name, value] : file.stats) {
        if (!valid_record_name(name)) return {true, "an invalid statistic name: " + name};
    }
    for (const auto& [name, seconds] : file.achievements) {
        if (!valid_record_name(name)) return {true, "an invalid achievement name: " + name};
    }
    shim::online::RecordsFile again;
    // Checks the writer against the reader. The values are compared and not the text, so an
    // accepted file may be laid out differently from what format_records_file writes.
    if (!parse_records_file(format_records_file(file), &again, &error))
        return {true, "written back unreadable: " + error};
    if (again.stats != file.stats || again.achievements != file.achievements) return {true, "written back differently"};
    return {true, {}};
}

}  // namespace text_fuzz
