// The local friends list: `friends.txt` in the account folder, "gravnor-friends 1" and then at
// most 64 account names, one per line. The list is the player's own file: nothing in it stops the
// game. A missing file is an empty list; a bad header gives a warning and an empty list; a bad
// line is skipped with a warning.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace shim::online {

inline constexpr size_t kMaxFriends = 64;

struct FriendsList {
    std::vector<std::string> names;     // valid account names, in file order, each once
    std::vector<std::string> warnings;  // "friends.txt:LINE: what was expected", one per problem
};

// Reads the text of a friends file. Blank lines are passed over.
FriendsList parse_friends(std::string_view text);

// Reads `<account folder>/friends.txt`; no file is no friends, without a warning.
FriendsList read_friends(const std::filesystem::path& account_folder);

}  // namespace shim::online
