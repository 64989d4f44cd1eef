// The boards definition file's reader: a line at a time, stopping at the first problem.
#include "board_defs.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <utility>

namespace shim::online {
namespace {

// Compared with the whole first line, so a trailing space or a carriage return makes the header
// fail.
constexpr std::string_view kBoardsHeader = "gravnor-boards 1";
constexpr std::string_view kBoardKeyword = "board \"";
constexpr std::string_view kBoardLineShape = "board \"<name>\" <asc|desc> <number|seconds|milliseconds>";

// Words are matched exactly and in lower case by Lookup. A new sort or display needs a row here
// and its word in the messages below.
constexpr std::pair<std::string_view, Sort> kSorts[] = {{"asc", Sort::ascending}, {"desc", Sort::descending}};
constexpr std::pair<std::string_view, Display> kDisplays[] = {
    {"number", Display::number}, {"seconds", Display::seconds}, {"milliseconds", Display::milliseconds}};

// 1..128 bytes of 0x20..0x7E, without '"'.
bool ValidBoardName(std::string_view name) {
    if (name.empty() || name.size() > kMaxBoardNameBytes) return false;
    for (char c : name) {
        // Bytes above 0x7E are refused whether char is signed or not: as signed values those from
        // 0x80 up are negative and fall below 0x20.
        if (c < 0x20 || c > 0x7E || c == '"') return false;
    }
    return true;
}

// The value named `word` in `table`; false when none is.
template <typename Value, size_t N>
bool Lookup(const std::pair<std::string_view, Value> (&table)[N], std::string_view word, Value* value) {
    for (const auto& [name, named] : table) {
        if (name == word) {
            *value = named;
            return true;
        }
    }
    return false;
}

// Reads one board line; empty on success, else what was expected.
std::string ParseBoardLine(std::string_view line, BoardDef* board) {
    // Works by cutting parts off the front. For `board "Player Rank" desc number`, what remains
    // after the keyword is `Player Rank" desc number`, and the closing quote is at 11.
    if (!line.starts_with(kBoardKeyword)) return "expected '" + std::string(kBoardLineShape) + "'";
    std::string_view rest = line.substr(kBoardKeyword.size());
    const size_t close = rest.find('"');
    const std::string_view name = rest.substr(0, close);
    // Without a closing quote the name is the whole rest of the line. That case must be refused
    // here, since the code below computes close + 1.
    if (close == std::string_view::npos || !ValidBoardName(name)) {
        return "expected a board name of 1 to " + std::to_string(kMaxBoardNameBytes) +
               " printable ASCII characters, without '\"', in double quotes";
    }
    rest = rest.substr(close + 1);
    if (!rest.starts_with(' ')) return "expected a space after the board name";
    rest.remove_prefix(1);
    const size_t after_sort = rest.find(' ');
    // A second space before the sort makes the word empty, which matches no row, so parts can be
    // separated by single spaces only.
    if (!Lookup(kSorts, rest.substr(0, after_sort), &board->sort)) return "expected the sort 'asc' or 'desc'";
    if (after_sort == std::string_view::npos) return "expected a display after the sort";
    rest = rest.substr(after_sort + 1);
    const size_t after_display = rest.find(' ');
    if (!Lookup(kDisplays, rest.substr(0, after_display), &board->display))
        return "expected the display 'number', 'seconds' or 'milliseconds'";
    // Even one trailing space after the display counts as more text and is refused.
    if (after_display != std::string_view::npos) return "expected the end of the line after the display";
    board->name = name;
    return {};
}

}  // namespace

bool parse_board_defs(std::string_view text, std::string_view file_name, std::vector<BoardDef>* boards,
                      std::string* error) {
    boards->clear();
    int number = 0;
    // The line number is captured by reference, so each message names the line being read; it is
    // still 0 when the whole text is too large. Clearing the boards means that a failed read never
    // leaves a partial list.
    const auto fail = [&](const std::string& what) {
        *error = std::string(file_name) + ":" + std::to_string(number) + ": " + what;
        boards->clear();
        return false;
    };
    if (text.size() > kMaxBoardDefsBytes)
        return fail("expected at most " + std::to_string(kMaxBoardDefsBytes) + " bytes");
    do {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++number;
        if (line.size() > kMaxBoardDefsLineBytes)
            return fail("expected a line of at most " + std::to_string(kMaxBoardDefsLineBytes) + " bytes");
        if (number == 1) {
            if (line != kBoardsHeader) return fail("expected '" + std::string(kBoardsHeader) + "'");
            continue;
        }
        if (line.empty() || line.starts_with('#')) continue;
        BoardDef board;
        if (std::string what = ParseBoardLine(line, &board); !what.empty()) return fail(what);
        for (const BoardDef& earlier : *boards) {
            if (earlier.name == board.name) return fail("expected a board name not defined before");
        }
        // Checked after the line has parsed, just before it is added: 256 boards are accepted and
        // the 257th is refused.
        if (boards->size() == kMaxBoardDefs)
            return fail("expected at most " + std::to_string(kMaxBoardDefs) + " boards");
        boards->push_back(std::move(board));
    } while (!text.empty());
    return true;
}

bool read_board_defs(const std::filesystem::path& path, std::vector<BoardDef>* boards, std::string* error) {
    boards->clear();
    std::ifstream file(path, std::ios::binary);
    std::error_code ec;
    // On some systems a directory can be opened as a stream, so the kind of file is tested as
    // well.
    if (!file || !std::filesystem::is_regular_file(path, ec)) {
        const std::string why = file ? "not a regular file" : std::strerror(errno);
        *error = path.string() + ": cannot be read (" + why + ")";
        return false;
    }
    // One byte more than the limit is requested, so an oversized file is still over the limit when
    // it is parsed. Reading only the limit would silently cut the file off.
    std::string text(kMaxBoardDefsBytes + 1, '\0');
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets the stream's fail and end flags, which is normal here;
    // only bad() tells of a real read error.
    if (file.bad()) {
        *error = path.string() + ": cannot be read (a read failed)";
        return false;
    }
    text.resize(static_cast<size_t>(file.gcount()));
    return parse_board_defs(text, path.string(), boards, error);
}

}  // namespace shim::online
