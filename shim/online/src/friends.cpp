// The friends file's reader: each line checked on its own, so that one bad name loses only itself.
#include "friends.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "account.h"

namespace shim::online {
namespace {

constexpr const char* kFriendsFile = "friends.txt";
constexpr std::string_view kFriendsHeader = "gravnor-friends 1";
// 64 names of at most 31 bytes fit many times over; a larger file is not a friends list.
constexpr size_t kMaxFriendsFileBytes = 64 * 1024;

std::string Warning(int line, const std::string& what) {
    return std::string(kFriendsFile) + ":" + std::to_string(line) + ": " + what;
}

}  // namespace

FriendsList parse_friends(std::string_view text) {
    FriendsList list;
    if (text.size() > kMaxFriendsFileBytes) {
        list.warnings.push_back(
            Warning(0, "expected at most " + std::to_string(kMaxFriendsFileBytes) + " bytes; no friends are listed"));
        return list;
    }
    int number = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string name(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++number;
        if (number == 1) {
            if (name == kFriendsHeader) continue;
            list.warnings.push_back(
                Warning(1, "expected '" + std::string(kFriendsHeader) + "'; no friends are listed"));
            return list;
        }
        if (name.empty()) continue;
        if (!Account::valid_name(name)) {
            list.warnings.push_back(Warning(number, "expected an account name of 1 to 31 letters, digits, '_' or '-'"));
        } else if (std::find(list.names.begin(), list.names.end(), name) != list.names.end()) {
            list.warnings.push_back(Warning(number, "expected a name not listed before"));
        } else if (list.names.size() == kMaxFriends) {
            list.warnings.push_back(Warning(number, "expected at most " + std::to_string(kMaxFriends) + " names"));
        } else {
            list.names.push_back(name);
        }
    }
    if (number == 0) list.warnings.push_back(Warning(1, "expected '" + std::string(kFriendsHeader) + "'"));
    return list;
}

FriendsList read_friends(const std::filesystem::path& account_folder) {
    const std::filesystem::path path = account_folder / kFriendsFile;
    const auto cannot_read = [](const std::string& why) {
        return FriendsList{{}, {std::string(kFriendsFile) + ": cannot be read (" + why + "); no friends are listed"}};
    };
    std::error_code ec;
    const std::filesystem::file_type type = std::filesystem::status(path, ec).type();
    if (type == std::filesystem::file_type::not_found) return {};
    if (type != std::filesystem::file_type::regular) return cannot_read("not a regular file");
    std::ifstream file(path, std::ios::binary);
    if (!file) return cannot_read(std::strerror(errno));
    std::string text(kMaxFriendsFileBytes + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (file.bad()) return cannot_read("a read failed");
    text.resize(static_cast<size_t>(file.gcount()));
    return parse_friends(text);
}

}  // namespace shim::online
