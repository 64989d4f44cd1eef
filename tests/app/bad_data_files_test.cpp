// The table of bad data files: the built game, or the battle runner's match (the game headless,
// its title answering a match), run as a child process against a copy of the built data folder
// with one file removed or replaced. Each run must end by itself with the file's line and exit
// code; the child's generous time limit only stops a run that hangs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assets/data_files.h"
#include "child_process.h"
#include "test_folder.h"

namespace {
namespace fs = std::filesystem;

// Far beyond any run that ends by itself, sanitizers included.
constexpr int kChildTimeoutMs = 240000;

// How a case is run: the game started with the data folder (it must end before the frames of its
// close request run out), the runner's team match, or the runner's single battle.
enum class Runner { kGame, kMatch, kBattle };

// A case of the table: the data file, its bytes (kAbsent: removed), a fragment of the line the run
// must say once, and the exit code.
constexpr const char* kAbsent = nullptr;
struct BadFile {
    const char* name;
    Runner runner;
    const char* file;
    const char* bytes;
    const char* said;
    int exitCode;
};

// One line a case.
const BadFile kBadFiles[] = {
    {"no command table", Runner::kGame, "fighter/command_table.lua", kAbsent,
     "/fighter/command_table.lua): no such file; every fighter's command table is empty", 0},
    {"no collision table", Runner::kGame, "fighter/collision_table.lua", kAbsent,
     "the game cannot start: script \"fighter/collision_table.lua\" (", 2},
    {"no event list", Runner::kGame, "fighter/Game_event.lua", kAbsent,
     "the game cannot start: script \"fighter/Game_event.lua\" (", 2},
    {"no opponent settings", Runner::kGame, "fighter/ai_config.lua", kAbsent,
     "the game cannot start: script \"fighter/ai_config.lua\" (", 2},
    {"no translations", Runner::kGame, "ui/translate.lua", kAbsent,
     "the game cannot start: script \"ui/translate.lua\" (", 2},
    {"no image positions", Runner::kGame, "ui/image_position.lua", kAbsent,
     "the game cannot start: script \"ui/image_position.lua\" (", 2},
    {"collision table that does not compile", Runner::kGame, "fighter/collision_table.lua", "rect_param = {",
     "cannot start: script \"fighter/collision_table.lua\" (", 2},
    {"event list that fails", Runner::kGame, "fighter/Game_event.lua", "event_table = { \"a\" } local t = nil t.x = 1",
     "fighter/Game_event.lua): it did not run to its end: [string \"Game_event\"]:1: attempt to index local 't'", 2},
    {"command table that fails", Runner::kMatch, "fighter/command_table.lua", "command_table_common = {",
     "the game cannot start: script \"fighter/command_table.lua\" (", 2},
    {"opponent script that fails", Runner::kMatch, "script/ai.lua", "function AIThread( end",
     "the game cannot start: script \"script/ai.lua\" (", 2},
    {"no stage configuration", Runner::kMatch, "bg/bg00_conf.lua", kAbsent,
     "the game cannot go on: script \"bg/bg00_conf.lua\" (", 2},
    {"fighter that is not Lua", Runner::kMatch, "fighter/00.lua", "\x01\x02 not a script (",
     "the game cannot go on: script \"fighter/00.lua\" (", 2},
    {"fighter without a body", Runner::kMatch, "fighter/01.lua", "objects = { other = {} }\n",
     "fighter/01.lua): it defines no fighter body", 2},
    {"no shared effects", Runner::kMatch, "fighter/common_fx.pcs", kAbsent,
     "the game cannot go on: file \"fighter/common_fx.pcs\" (", 2},
    {"battle of a fighter the data lacks", Runner::kBattle, "fighter/05.lua", kAbsent,
     "the game cannot start: script \"fighter/05.lua\" (", 2},
    {"battle with a fighter that is not Lua", Runner::kBattle, "fighter/00.lua", "x = = 1",
     "the game cannot start: script \"fighter/00.lua\" (", 2},
};

using gravnor_test::ChildRun;

// Runs the program from the folder with the extra settings; its output until it ends.
ChildRun Spawn(const fs::path& folder, const std::string& program, std::vector<std::string> arguments,
               const std::vector<std::string>& settings) {
    arguments.insert(arguments.begin(), program);
    return gravnor_test::RunChild(program, std::move(arguments), gravnor_test::ChildEnvironment(folder, settings), folder,
                                  kChildTimeoutMs);
}

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

class BadDataFiles : public ::testing::Test {
protected:
    void SetUp() override { home_ = gravnor_test::FreshTestFolder("gravnor-bad-data"); }
    void TearDown() override { fs::remove_all(home_); }

    // A copy of the built data folder beside the game (its -d folder is taken below the program's
    // folder), with the case's file removed or replaced (masked as the packer stores it).
    fs::path BrokenData(const BadFile& c) {
        const fs::path data = home_ / "data";
        fs::remove_all(data);
        fs::copy(GRAVNOR_DATA_DIR, data, fs::copy_options::recursive);
        const fs::path broken = data / c.file;
        fs::remove(broken);
        if (c.bytes) {
            std::string bytes = c.bytes;
            const uint8_t mask = application::DataFileMask(application::DataFileScrambleName(c.file));
            for (char& byte : bytes) byte = static_cast<char>(byte ^ mask);
            std::ofstream(broken, std::ios::binary) << bytes;
        }
        return data;
    }

    ChildRun Run(const BadFile& c) {
        const fs::path data = BrokenData(c);
        switch (c.runner) {
            case Runner::kGame: {
                // Enough frames to prepare the resources and reach the title: a start-up error ends
                // the game long before the close request.
                const fs::path program = fs::path(GRAVNOR_EXECUTABLE).parent_path();
                return Spawn(home_, GRAVNOR_EXECUTABLE, {"-d", fs::relative(data, program).string() + "/"},
                             {"GRAVNOR_GFX_CLOSE_AFTER_FRAMES=600"});
            }
            case Runner::kMatch:
                return Spawn(home_, GRAVNOR_BATTLE_RUN,
                             {"--teams", "0,1,2/2,1,0", "--seed", "7", "--round-time", "1", "--data", data.string()},
                             {});
            case Runner::kBattle:
                return Spawn(home_, GRAVNOR_BATTLE_RUN,
                             {"--fighters", "0,5", "--colors", "0,1", "--seed", "1", "--frames", "60", "--ai", "3,3",
                              "--data", data.string()},
                             {});
        }
        return {};
    }

    fs::path home_;
};

TEST_F(BadDataFiles, EachEndsWithItsLineAndExitCode) {
    for (const BadFile& c : kBadFiles) {
        SCOPED_TRACE(c.name);
        const ChildRun run = Run(c);
        ASSERT_FALSE(run.hung) << "still running after " << kChildTimeoutMs << " ms:\n" << run.output;
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        EXPECT_EQ(Count(run.output, c.said), 1u) << run.output;
        if (c.exitCode != 0) {
            // The path searched: the copy's own file.
            EXPECT_NE(run.output.find("data/" + std::string(c.file) + "): "), std::string::npos) << run.output;
        }
    }
}

}  // namespace
