// command_probe: the command probe on the command line.
//
//   command_probe stroke STROKE
//   command_probe entry TABLE_FILE FIGHTER_ID (POSITION | NAME)
//   command_probe match TABLE_FILE FIGHTER_ID HISTORY_FILE [MINIMUM_JUDGE_TIME]
//   command_probe expand TABLE_FILE FIGHTER_ID NAME [EXTRA_BITS]
//
// TABLE_FILE is a command table script as data/ holds it ("fighter/command_table.lua"); the
// fighter's table is the common entries followed by its own. HISTORY_FILE holds one frame per
// line, oldest first (see ParseFrameLine).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "command_probe/command_probe.h"
#include "fighter/commands/command_table_factory.h"

namespace {

constexpr const char* kUsage =
    "usage: command_probe stroke STROKE\n"
    "       command_probe entry TABLE_FILE FIGHTER_ID (POSITION | NAME)\n"
    "       command_probe match TABLE_FILE FIGHTER_ID HISTORY_FILE [MINIMUM_JUDGE_TIME]\n"
    "       command_probe expand TABLE_FILE FIGHTER_ID NAME [EXTRA_BITS]\n";

bool ReadFile(const char* path, std::string& contents) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// An integer argument; false when the text is not one.
bool ParseInt(const char* text, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 0);
    return *text != '\0' && *end == '\0';
}

int Fail(const std::string& message) {
    std::cerr << "command_probe: " << message << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Fail(std::string("missing command\n") + kUsage);
    const std::string command = argv[1];
    if (command == "stroke" && argc == 3) {
        std::cout << command_probe::DescribeStroke(argv[2]);
        return 0;
    }
    const bool known = command == "entry" || command == "match" || command == "expand";
    if (!known || argc < 5 || argc > 6 || (command == "entry" && argc != 5)) return Fail(kUsage);

    std::string file;
    if (!ReadFile(argv[2], file)) return Fail(std::string("cannot read ") + argv[2]);
    long fighter = 0;
    if (!ParseInt(argv[3], fighter)) return Fail(std::string("bad fighter id ") + argv[3]);
    auto state = application::LuaState::Create();
    if (!state) return Fail("no Lua state");
    application::CommandTableFactory factory;
    factory.Attach(state);
    factory.BuildFromText(file);
    auto table = factory.Build(static_cast<int32_t>(fighter));

    if (command == "entry") {
        long position = 0;
        if (!ParseInt(argv[4], position)) position = table->FindByName(argv[4]);
        std::cout << command_probe::DescribeEntry(*table, static_cast<int32_t>(position));
        return 0;
    }
    if (command == "expand") {
        long extra = 0;
        if (argc == 6 && !ParseInt(argv[5], extra)) return Fail(std::string("bad extra bits ") + argv[5]);
        std::cout << command_probe::ExpandName(*table, argv[4], static_cast<application::BattleInputWord>(extra));
        return 0;
    }
    std::ifstream history(argv[4]);
    if (!history) return Fail(std::string("cannot read ") + argv[4]);
    std::vector<command_probe::RecordedFrame> frames;
    std::string line;
    for (int number = 1; std::getline(history, line); ++number) {
        command_probe::FrameLine parsed = command_probe::ParseFrameLine(line);
        if (!parsed.error.empty()) return Fail(std::string(argv[4]) + ":" + std::to_string(number) + ": " + parsed.error);
        if (parsed.frame) frames.push_back(*parsed.frame);
    }
    long judge = 0;
    if (argc == 6 && !ParseInt(argv[5], judge)) return Fail(std::string("bad minimum judge time ") + argv[5]);
    std::cout << command_probe::MatchRecording(*table, frames, static_cast<int32_t>(judge));
    return 0;
}
