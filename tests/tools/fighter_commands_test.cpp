// The demo fighters' command table as the battle matches it, through the command probe program:
// each special, charge special and super comes out of its input and a charge held too short
// does not; the moving commands come out of theirs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Lines of keypad notation, one a frame; "N*LINE" repeats a line N times.
std::string History(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        const size_t star = line.find('*');
        const int count = star == std::string::npos ? 1 : std::stoi(line.substr(0, star));
        for (int i = 0; i < count; ++i) text += (star == std::string::npos ? line : line.substr(star + 1)) + "\n";
    }
    return text;
}

// What the probe reports for the last frame of the history ("" when nothing matched there).
std::string LastFrameMatches(int fighter, const std::vector<std::string>& lines) {
    const fs::path file = fs::path(::testing::TempDir()) / ("fighter_commands_" + std::to_string(::getpid()) + ".txt");
    std::ofstream(file) << History(lines);
    const std::string command = std::string(COMMAND_PROBE_PROGRAM) + " match " + DEMO_DATA_DIR +
                                "/fighter/command_table.lua " + std::to_string(fighter) + " " + file.string();
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 512> buffer;
        while (fgets(buffer.data(), buffer.size(), pipe)) output += buffer.data();
        pclose(pipe);
    }
    fs::remove(file);
    size_t frames = 0;
    for (const std::string& line : lines)
        frames += line.find('*') == std::string::npos ? 1 : std::stoul(line.substr(0, line.find('*')));
    const std::string last = "frame " + std::to_string(frames - 1) + " ";
    const size_t at = output.find(last);
    return at == std::string::npos ? "" : output.substr(at, output.find('\n', at) - at);
}

TEST(FighterCommandsTest, EachMoveComesOutOfItsInput) {
    struct Case {
        int fighter;
        std::vector<std::string> input;
        const char* expected;  // "NAME(" in the last frame's matches
        bool matched;
    };
    const Case cases[] = {
        {0, {"2", "3", "6", "6P"}, "fireball(", true},
        {0, {"45*4", "6P"}, "rush(", true},
        {0, {"20*4", "6P"}, "rush(", false},  // not charged long enough
        {0, {"2", "3", "6", "2", "3", "6", "6p"}, "super(", true},
        {1, {"2", "1", "4", "4P"}, "quake(", true},
        {1, {"45*2", "8p"}, "rising(", true},
        {1, {"2", "1", "4", "2", "1", "4", "4P"}, "super(", true},
        {2, {"2", "3", "6", "6K"}, "starshot(", true},
        {2, {"45*1", "8K"}, "flipkick(", true},
        {2, {"2", "3", "6", "2", "3", "6", "6k"}, "super(", true},
        {2, {"2", "3", "6", "6P"}, "starshot(", false},  // her star wants a kick
        {0, {"5", "6", "5", "6"}, "dash(", true},
        {0, {"5", "4", "5", "4"}, "backstep(", true},
        {1, {"5", "9"}, "jump_fwd_start(", true},
        {1, {"5", "3"}, "crouch(", true},
        {1, {"5", "6P"}, "throw(", true},
    };
    for (const Case& c : cases) {
        const std::string matches = LastFrameMatches(c.fighter, c.input);
        EXPECT_EQ(matches.find(c.expected) != std::string::npos, c.matched)
            << "fighter " << c.fighter << " " << c.expected << " got: " << matches;
    }
}

}  // namespace
