// The script-API fuzzer: for each door by which the game runs a data script (a kind of data file
// as it loads, and the functions and tables it leaves for the game to call later), the built game
// run headless against a copy of the built data folder whose door file ends with the fuzz driver
// (script_api_fuzz.lua) and a seed. The driver calls the functions of every library the script
// reaches with random arguments. A run passes when the game ends by itself within its frames with
// exit code 0, or 2 and its one line, with no sanitizer report, no signal and no end backstop.
//
// The suite runs one seed a door. GRAVNOR_SCRIPT_FUZZ_SEEDS=first:count runs those seeds instead
// (scripts/script_fuzz.sh runs the long pass that way) and GRAVNOR_SCRIPT_FUZZ_TRACE=1 has the
// driver print each call before it makes it (and the run's output is shown). Each seed's verdict is one line,
//   script fuzz: door <door> seed <seed>: passed | FAULT <why>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assets/data_files.h"
#include "core/end_backstop.h"
#include "case_name.h"
#include "child_process.h"
#include "test_folder.h"
#include "text_lines.h"

namespace {
namespace fs = std::filesystem;
using std::chrono::milliseconds;

// A door: its name, the data file the driver is appended to, whether the title starts a match
// (a match reads the stage, the fighters and the opponents, and shows the HUD), and the frames the
// game runs before its close request: enough to reach the door and call back into it a while.
struct Door {
    const char* name;
    const char* file;
    bool match;
    int frames;
};

// Frames that take the game past its start-up to the title (the opening and its captions), and
// that take a match from the title into its first round and on for a few seconds.
constexpr int kTitleFrames = 600;
constexpr int kMatchFrames = 1500;

const Door kDoors[] = {
    {"game parameters", "script/game_params.lua", false, kTitleFrames},
    {"game configuration", "script/game_config.lua", false, kTitleFrames},
    {"sound configuration", "script/sound_config.lua", false, kTitleFrames},
    {"scene configuration", "script/scene_config.lua", true, kMatchFrames},
    {"stage parameters", "script/bg_params.lua", true, kMatchFrames},
    {"translations", "ui/translate.lua", false, kTitleFrames},
    {"image positions", "ui/image_position.lua", true, kMatchFrames},
    {"subtitles", "video/opening_en.lua", false, kTitleFrames},
    {"title screen script", "ui/title.lua", false, kTitleFrames},
    {"HUD screen script", "ui/hud.lua", true, kMatchFrames},
    {"opponent settings", "fighter/ai_config.lua", true, kMatchFrames},
    {"opponents", "script/ai.lua", true, kMatchFrames},
    {"command table", "fighter/command_table.lua", true, kMatchFrames},
    {"collision table", "fighter/collision_table.lua", true, kMatchFrames},
    {"event list", "fighter/Game_event.lua", true, kMatchFrames},
    {"fighter", "fighter/00.lua", true, kMatchFrames},
    {"stage configuration", "bg/bg00_conf.lua", true, kMatchFrames},
    {"stage objects", "bg/bg00_object.lua", true, kMatchFrames},
};

// The title answers with a match of two computer-driven teams.
constexpr const char* kMatchFromTitle = "\nfunction Title() return {computer = 2, teams = {{0, 1, 2}, {2, 0, 1}}} end\n";

// The driver's settings: the calls it makes as the file loads and inside each call back.
constexpr int kCallsAtLoad = 60;
constexpr int kCallsPerCallback = 2;
// The generator's seeds are whole numbers a 32-bit float holds exactly.
constexpr unsigned long kSeedRange = 1ul << 24;

// A run still going after this long is stuck, and is killed (stretched by the build's and the
// runner's factors): a run of its frames ends long before, even on a busy machine. The game says
// nothing while it plays, so its silence alone shows nothing.
constexpr milliseconds kRunCap{240000};

// The lines that say a sanitizer found a fault.
constexpr const char* kSanitizerReports[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                                             "WARNING: ThreadSanitizer"};
// The program that runs another with its standard output unbuffered.
constexpr const char* kUnbuffered = "/usr/bin/stdbuf";
// The one line of a run that ends with exit code 2.
constexpr const char* kEndLine = "the game cannot ";
constexpr int kEndedForAFile = 2;

// The seeds to run: GRAVNOR_SCRIPT_FUZZ_SEEDS as first:count, else the door's own one.
std::vector<unsigned long> Seeds(unsigned long doorSeed) {
    const char* setting = std::getenv("GRAVNOR_SCRIPT_FUZZ_SEEDS");
    if (!setting || !*setting) return {doorSeed};
    char* rest = nullptr;
    const unsigned long first = std::strtoul(setting, &rest, 10);
    const unsigned long count = (rest && *rest == ':') ? std::strtoul(rest + 1, nullptr, 10) : 1;
    std::vector<unsigned long> seeds;
    for (unsigned long i = 0; i < count; ++i) seeds.push_back((first + i) % kSeedRange);
    return seeds;
}

// Whether the driver prints each call (GRAVNOR_SCRIPT_FUZZ_TRACE=1).
bool Traced() {
    const char* setting = std::getenv("GRAVNOR_SCRIPT_FUZZ_TRACE");
    return setting && std::string(setting) == "1";
}

// The suite's seed of the door: the base plus its place in the table, from 1 (the Translations
// door's seed 6 once met a scene disposed under a look-up, the HUD door's seed 10 a level too deep
// for any frame).
constexpr unsigned long kSuiteSeedBase = 0;
unsigned long DoorSeed(const Door& door) {
    unsigned long place = 1;
    while (place <= std::size(kDoors) && std::string(kDoors[place - 1].name) != door.name) ++place;
    return kSuiteSeedBase + place;
}

// The driver with the run's settings in place of its marks.
std::string Driver(unsigned long seed) {
    std::string text = gravnor_test::ReadWholeFile(SCRIPT_API_FUZZ_DRIVER);
    const std::pair<std::string, std::string> settings[] = {{"@SEED@", std::to_string(seed)},
                                                            {"@CALLS_AT_LOAD@", std::to_string(kCallsAtLoad)},
                                                            {"@CALLS_PER_CALLBACK@", std::to_string(kCallsPerCallback)},
                                                            {"@TRACE@", Traced() ? "true" : "false"}};
    for (const auto& [mark, value] : settings) {
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark)) text.replace(at, mark.size(), value);
    }
    return "\n" + text;
}

// Writes the data file as the packer stores it: its text masked.
void WriteMasked(const fs::path& data, const std::string& file, std::string text) {
    application::UnmaskDataFile(file, reinterpret_cast<uint8_t*>(text.data()), text.size());
    std::ofstream(data / file, std::ios::binary | std::ios::trunc) << text;
}

// The file's text as the game reads it.
std::string ReadUnmasked(const fs::path& path, const std::string& file) {
    std::string text = gravnor_test::ReadWholeFile(path);
    application::UnmaskDataFile(file, reinterpret_cast<uint8_t*>(text.data()), text.size());
    return text;
}

// What is wrong with the run, or empty when it passed.
std::string Fault(const gravnor_test::ChildRun& run) {
    if (run.hung) return "stuck or past its time";
    if (run.exitCode == -1) return "ended by a signal";
    if (run.exitCode == application::kEndBackstopExitCode) return "ended by the end backstop";
    for (const char* report : kSanitizerReports) {
        if (run.output.find(report) != std::string::npos) return std::string("sanitizer report \"") + report + "\"";
    }
    if (run.exitCode != 0 && run.exitCode != kEndedForAFile) return "exit code " + std::to_string(run.exitCode);
    if (run.exitCode == kEndedForAFile && gravnor_test::Occurrences(run.output, kEndLine) != 1)
        return "exit code 2 without its one line";
    return "";
}

class ScriptApiFuzz : public ::testing::TestWithParam<Door> {
protected:
    void SetUp() override { home_ = gravnor_test::FreshTestFolder("gravnor-script-fuzz"); }
    void TearDown() override { fs::remove_all(home_); }

    // The copy of the built data folder beside the game (its -d folder is taken below the
    // program's folder), its title starting a match when the door needs one.
    void CopyData(const Door& door) {
        data_ = home_ / "data";
        fs::copy(GRAVNOR_DATA_DIR, data_, fs::copy_options::recursive);
        if (door.match) {
            WriteMasked(data_, "script/main.lua",
                        ReadUnmasked(data_ / "script/main.lua", "script/main.lua") + kMatchFromTitle);
        }
        doorText_ = ReadUnmasked(data_ / door.file, door.file);
    }

    // The game on the door's file with the driver and the seed; the run has ended.
    gravnor_test::ChildRun Run(const Door& door, unsigned long seed) {
        WriteMasked(data_, door.file, doorText_ + Driver(seed));
        const fs::path program = fs::path(GRAVNOR_EXECUTABLE).parent_path();
        const milliseconds cap = gravnor_test::StuckDeadline(kRunCap);
        const auto started = std::chrono::steady_clock::now();
        bool capped = false;
        std::vector<std::string> command = {GRAVNOR_EXECUTABLE, "-d", fs::relative(data_, program).string() + "/"};
        // A traced run writes its lines unbuffered, so that the call a crash stopped in shows.
        if (Traced() && fs::exists(kUnbuffered)) command.insert(command.begin(), {kUnbuffered, "-o0"});
        gravnor_test::ChildRun run = gravnor_test::RunChild(
            command.front(), command,
            gravnor_test::ChildEnvironment(home_, {"GRAVNOR_GFX_CLOSE_AFTER_FRAMES=" + std::to_string(door.frames)}),
            home_, static_cast<int>(kRunCap.count()), [&](pid_t child, const std::string&) {
                if (!capped && std::chrono::steady_clock::now() - started > cap) {
                    capped = true;
                    ::kill(child, SIGKILL);
                }
            });
        if (capped) run.hung = true;
        return run;
    }

    fs::path home_, data_;
    std::string doorText_;
};

// Each seed's run passes; a fault names the door and the seed, with the run's output.
TEST_P(ScriptApiFuzz, CallsFromTheDoorNeverCrashCorruptOrHang) {
    const Door& door = GetParam();
    CopyData(door);
    for (const unsigned long seed : Seeds(DoorSeed(door))) {
        const gravnor_test::ChildRun run = Run(door, seed);
        const std::string fault = Fault(run);
        if (Traced()) std::printf("%s\n", run.output.c_str());
        std::printf("script fuzz: door %s seed %lu: %s\n", gravnor_test::CaseName(door.name).c_str(), seed,
                    fault.empty() ? "passed" : ("FAULT " + fault).c_str());
        std::fflush(stdout);
        if (!fault.empty()) {
            ADD_FAILURE() << "a fault at door " << door.name << " (" << door.file << ") seed " << seed << ": "
                          << fault << "\n"
                          << run.output;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Doors, ScriptApiFuzz, ::testing::ValuesIn(kDoors),
                         [](const ::testing::TestParamInfo<Door>& info) {
                             return gravnor_test::CaseName(info.param.name);
                         });

}  // namespace
