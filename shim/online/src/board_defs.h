// The boards definition file that the service (and the local mode) loads at start:
//
//   gravnor-boards 1
//   # board "<name>" <asc|desc> <number|seconds|milliseconds>
//   board "Player Rank" desc number
//
// Line 1 is exactly the header; blank and '#' lines are passed over; every other line defines one
// board, its parts separated by single spaces. The first problem stops the reading with
// "FILE:LINE: what was expected".
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "shim/online/types.h"

namespace shim::online {

inline constexpr size_t kMaxBoardDefsBytes = 64 * 1024;
inline constexpr size_t kMaxBoardDefsLineBytes = 256;
inline constexpr size_t kMaxBoardDefs = 256;
inline constexpr size_t kMaxBoardNameBytes = 128;

struct BoardDef {
    std::string name;
    Sort sort = Sort::descending;
    Display display = Display::number;
};

// Reads the text of a definition file; `file_name` opens the messages. False with the message of
// the first problem.
bool parse_board_defs(std::string_view text, std::string_view file_name, std::vector<BoardDef>* boards,
                      std::string* error);

// Reads the file at `path`, its messages opened with the path as given.
bool read_board_defs(const std::filesystem::path& path, std::vector<BoardDef>* boards, std::string* error);

}  // namespace shim::online
