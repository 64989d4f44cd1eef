// The table of bad data files: the built game, or the battle runner's match (the game headless,
// its title answering a match), run as a child process against a copy of the built data folder
// with one file removed or replaced. Each run must say the file's line within kEndsAfterReached
// of its own CPU time after reaching the file, and end by itself with the exit code; the child's
// generous time limit only stops a run that hangs.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "assets/data_files.h"
#include "core/end_backstop.h"
#include "script/chunk_limits.h"
#include "case_name.h"
#include "child_process.h"
#include "test_folder.h"
#include "text_lines.h"

namespace {
namespace fs = std::filesystem;
using gravnor_test::Occurrences;
using std::chrono::milliseconds;

// Far beyond any run that ends by itself, sanitizers included.
constexpr int kChildTimeoutMs = 240000;
// A case ends, its line said, within this much of the child's CPU time after the run reached the
// case's file, stretched by the build's and the runner's factors (wait_until.h). It is counted on
// the child's own clock: on a busy machine the wall clock also counts the turns it waits for. The
// normal shutdown that follows the line is not counted: its leak check under the sanitizers alone
// can take longer.
constexpr milliseconds kEndsAfterReached{2000};

// When a run reaches a file is taken from the run itself (a good run's timing would not match a
// busy machine's): the last line it writes before it reads the file, with the start-up steps and
// the general lines in the log mask below. The parameters are read as the libraries register;
// main's first frame prepares the game's resources; a match loads its stage, then each bout's
// fighters as the bout starts, which the probe appended to the match script says (the game has
// no line of its own there); a single battle seeds the random numbers, then loads its fighters.
constexpr const char* kLibrariesRegister = "script library \"GameProgress\" registered";
constexpr const char* kMainStarts = "script: first frame of \"main\"";
constexpr const char* kStageLoads = "bg load start.";
constexpr const char* kBoutStarts = "lua:a bout starts";
constexpr const char* kBattleSeeded = "randomize. seed";
constexpr const char* kOnlineServiceStarts = "startup: online service";
constexpr const char* kBoutProbe =
    "\nlocal initializeStage = Battle.InitializeStage\n"
    "function Battle.InitializeStage(...)\n"
    "    GameDebug.Log('a bout starts', 'error')\n"
    "    return initializeStage(...)\n"
    "end\n";
constexpr const char* kLogMask = "GRAVNOR_LOG_MASK=0x101";

// How a case is run: the game started with the data folder (it must end before the frames of its
// close request run out), the runner's team match, or the runner's single battle.
enum class Runner { kGame, kMatch, kBattle };

// A case of the table: the data file, its bytes (kAbsent: removed), a fragment of the line the run
// must say once, the exit code, and the line the run writes before it reads the file.
constexpr const char* kAbsent = nullptr;
struct BadFile {
    const char* name;
    Runner runner;
    const char* file;
    const char* bytes;
    const char* said;
    int exitCode;
    const char* readAfter = kMainStarts;
};

// One line a case.
const BadFile kBadFiles[] = {
    {"no command table", Runner::kGame, "fighter/command_table.lua", kAbsent,
     "the game cannot start: script \"fighter/command_table.lua\" (", 2},
    {"no collision table", Runner::kGame, "fighter/collision_table.lua", kAbsent,
     "the game cannot start: script \"fighter/collision_table.lua\" (", 2},
    {"no event list", Runner::kGame, "fighter/Game_event.lua", kAbsent,
     "the game cannot start: script \"fighter/Game_event.lua\" (", 2},
    {"no opponent settings", Runner::kGame, "fighter/ai_config.lua", kAbsent,
     "the game cannot start: script \"fighter/ai_config.lua\" (", 2},
    {"no translations", Runner::kGame, "ui/translate.lua", kAbsent,
     "the game cannot start: script \"ui/translate.lua\" (", 2},
    {"translations that fail", Runner::kGame, "ui/translate.lua", "local t = nil t.x = 1\n",
     "\"ui/translate.lua\" did not run: [string \"TranslateTable\"]:1: attempt to index local 't'", 0},
    {"no image positions", Runner::kGame, "ui/image_position.lua", kAbsent,
     "the game cannot start: script \"ui/image_position.lua\" (", 2},
    {"image positions that fail", Runner::kGame, "ui/image_position.lua", "local t = nil t.x = 1\n",
     "\"ui/image_position.lua\" failed: [string \"ImagePosition\"]:1: attempt to index local 't'", 0},
    {"no icons", Runner::kGame, "ui/online_icons.gfx", kAbsent,
     "/ui/online_icons.gfx): no such file; the images it exports show nothing", 0},
    {"no font movie", Runner::kGame, "ui/font/game_fonts.gfx", kAbsent,
     "the game cannot start: file \"ui/font/game_fonts.gfx\" (", 2},
    {"font movie that is not a movie", Runner::kGame, "ui/font/game_fonts.gfx", "font \"$CreditFont\"\n",
     "/ui/font/game_fonts.gfx): the UI kit cannot load it as a font movie", 2},
    {"collision table that does not compile", Runner::kGame, "fighter/collision_table.lua", "rect_param = {",
     "cannot start: script \"fighter/collision_table.lua\" (", 2},
    {"parameters with too many style coefficients", Runner::kGame, "script/game_params.lua",
     "GameParams = { Player = { style_change_attack_power_coef = { [0] = {} } } }\n"
     "for i = 1, 257 do GameParams.Player.style_change_attack_power_coef[0][i] = 1 end",
     "game_params.lua): GameParams.Player.style_change_attack_power_coef[0] has more than 256 entries", 2,
     kLibrariesRegister},
    {"event list that fails", Runner::kGame, "fighter/Game_event.lua", "event_table = { \"a\" } local t = nil t.x = 1",
     "fighter/Game_event.lua): it did not run to its end: [string \"Game_event\"]:1: attempt to index local 't'", 2},
    {"match without a command table", Runner::kMatch, "fighter/command_table.lua", kAbsent,
     "the game cannot start: script \"fighter/command_table.lua\" (", 2},
    {"command table that fails", Runner::kMatch, "fighter/command_table.lua", "command_table_common = {",
     "the game cannot start: script \"fighter/command_table.lua\" (", 2},
    {"opponent script that fails", Runner::kMatch, "script/ai.lua", "function AIThread( end",
     "the game cannot start: script \"script/ai.lua\" (", 2},
    {"no stage configuration", Runner::kMatch, "bg/bg00_conf.lua", kAbsent,
     "the game cannot go on: script \"bg/bg00_conf.lua\" (", 2, kStageLoads},
    {"fighter that is not Lua", Runner::kMatch, "fighter/00.lua", "\x01\x02 not a script (",
     "the game cannot go on: script \"fighter/00.lua\" (", 2, kBoutStarts},
    {"fighter without a body", Runner::kMatch, "fighter/01.lua", "objects = { other = {} }\n",
     "fighter/01.lua): it defines no fighter body", 2, kBoutStarts},  // read when the second bout starts
    {"no shared effects", Runner::kMatch, "fighter/common_fx.pcs", kAbsent,
     "the game cannot go on: file \"fighter/common_fx.pcs\" (", 2, kStageLoads},
    {"battle of a fighter the data lacks", Runner::kBattle, "fighter/05.lua", kAbsent,
     "the game cannot start: script \"fighter/05.lua\" (", 2, kBattleSeeded},
    {"battle with a fighter that is not Lua", Runner::kBattle, "fighter/00.lua", "x = = 1",
     "the game cannot start: script \"fighter/00.lua\" (", 2, kBattleSeeded},
};

using gravnor_test::ChildLine;
using gravnor_test::ChildRun;

// Runs the program from the folder with the extra settings; its output until it ends.
ChildRun Spawn(const fs::path& folder, const std::string& program, std::vector<std::string> arguments,
               const std::vector<std::string>& settings) {
    arguments.insert(arguments.begin(), program);
    return gravnor_test::RunChild(program, std::move(arguments), gravnor_test::ChildEnvironment(folder, settings), folder,
                                  kChildTimeoutMs);
}

// The line that says the case's line and the last readAfter line before it, when the run wrote
// the two in that order.
struct ReachedAndSaid {
    ChildLine reached, said;
};

std::optional<ReachedAndSaid> LineAfterReached(const ChildRun& run, const BadFile& c) {
    std::optional<ChildLine> reached;
    for (const ChildLine& line : run.lines) {
        if (line.text.find(c.said) != std::string::npos) {
            if (!reached) return std::nullopt;
            return ReachedAndSaid{*reached, line};
        }
        if (line.text.find(c.readAfter) != std::string::npos) reached = line;
    }
    return std::nullopt;
}

class BadDataFiles : public ::testing::Test {
protected:
    void SetUp() override { home_ = gravnor_test::FreshTestFolder("gravnor-bad-data"); }
    void TearDown() override { fs::remove_all(home_); }

    // A copy of the built data folder beside the game (its -d folder is taken below the program's
    // folder), with the case's file removed or replaced and, for a match, the bout probe appended
    // to the match script.
    fs::path BrokenData(const BadFile& c) {
        const fs::path data = home_ / "data";
        fs::remove_all(data);
        fs::copy(GRAVNOR_DATA_DIR, data, fs::copy_options::recursive);
        fs::remove(data / c.file);
        if (c.bytes) AppendMasked(data, c.file, c.bytes);
        if (c.readAfter == kBoutStarts) AppendMasked(data, "script/match.lua", kBoutProbe);
        return data;
    }

    // Adds the text to the end of the data file, masked as the packer stores it (a byte's mask
    // does not depend on its place).
    static void AppendMasked(const fs::path& data, const char* file, std::string text) {
        const uint8_t mask = application::DataFileMask(application::DataFileScrambleName(file));
        for (char& byte : text) byte = static_cast<char>(byte ^ mask);
        std::ofstream(data / file, std::ios::binary | std::ios::app) << text;
    }

    ChildRun Run(const BadFile& c) {
        const fs::path data = BrokenData(c);
        switch (c.runner) {
            case Runner::kGame: {
                // Enough frames to prepare the resources and reach the title: a start-up error ends
                // the game long before the close request.
                const fs::path program = fs::path(GRAVNOR_EXECUTABLE).parent_path();
                return Spawn(home_, GRAVNOR_EXECUTABLE, {"-d", fs::relative(data, program).string() + "/"},
                             {"GRAVNOR_GFX_CLOSE_AFTER_FRAMES=600", kLogMask});
            }
            case Runner::kMatch:
                return Spawn(home_, GRAVNOR_BATTLE_RUN,
                             {"--teams", "0,1,2/2,1,0", "--seed", "7", "--round-time", "1", "--data", data.string()},
                             {kLogMask});
            case Runner::kBattle:
                return Spawn(home_, GRAVNOR_BATTLE_RUN,
                             {"--fighters", "0,5", "--colors", "0,1", "--seed", "1", "--frames", "60", "--ai", "3,3",
                              "--data", data.string()},
                             {kLogMask});
        }
        return {};
    }

    fs::path home_;
};

// Each case of the table is a test of its own: ctest runs them side by side.
class BadDataFile : public BadDataFiles, public ::testing::WithParamInterface<BadFile> {};

TEST_P(BadDataFile, EndsWithItsLineAndExitCode) {
    const BadFile& c = GetParam();
    const ChildRun run = Run(c);
    ASSERT_FALSE(run.hung) << "still running after " << kChildTimeoutMs << " ms:\n" << run.output;
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_EQ(Occurrences(run.output, c.said), 1u) << run.output;
    if (c.exitCode != 0) {
        // The path searched: the copy's own file.
        EXPECT_NE(run.output.find("data/" + std::string(c.file) + "): "), std::string::npos) << run.output;
    }
    const std::optional<ReachedAndSaid> ended = LineAfterReached(run, c);
    ASSERT_TRUE(ended) << "the line did not come after \"" << c.readAfter << "\"\n" << run.output;
    const milliseconds worked = ended->said.cpu - ended->reached.cpu;
    EXPECT_LE(worked, gravnor_test::StuckDeadline(kEndsAfterReached))
        << "worked " << worked.count() << " ms and said it " << (ended->said.at - ended->reached.at).count()
        << " ms after \"" << c.readAfter << "\"\n" << run.output;
}

INSTANTIATE_TEST_SUITE_P(Table, BadDataFile, ::testing::ValuesIn(kBadFiles),
                         [](const ::testing::TestParamInfo<BadFile>& info) {
                             return gravnor_test::CaseName(info.param.name);
                         });

// ---- Hostile data chunks ----
//
// Each kind of Lua data file the game runs, replaced by chunks that would run for ever, grow
// without end, are too big to load, recurse without end, take the limits' hook away before a loop,
// leave a finalizer that never returns, handle an error with a handler that never returns, match
// a pattern that backtracks for ever or nests past any stack, shift a table for ever inside one
// native call, or call the native functions below them that the debug library shows: the game names the file and the limit (or Lua's own error) in
// one line and goes on, or ends with exit code 2 as for a missing file; never hangs, never dies of
// a signal. Sent SIGTERM as it reaches the file, it ends through its shutdown within a second, or
// its end backstop ends it.

// A kind of data file: the file, its limits, the exit code of a run where it fails, the line its
// reader's report begins with, and the line the run writes before it reads the file. A match
// (started from the title by the override below) reads the stage and the fighters' banks.
struct ChunkKind {
    const char* file;
    application::ChunkLimits limits;
    int exitCode;
    const char* said;
    const char* readAfter = kMainStarts;
    bool match = false;
};
const ChunkKind kChunkKinds[] = {
    {"video/opening_en.lua", application::kSubtitleChunkLimits, 0, "subtitles video/opening_en.lua: no captions, the chunk failed: "},
    {"ui/translate.lua", application::kTranslationChunkLimits, 0, "\"ui/translate.lua\" did not run: "},
    {"script/game_params.lua", application::kConfigChunkLimits, 2, "cannot start: script \"script/game_params.lua\" (",
     kOnlineServiceStarts},
    {"script/scene_config.lua", application::kSceneConfigChunkLimits, 2, "script \"script/scene_config.lua\" (",
     kLibrariesRegister},
    {"fighter/collision_table.lua", application::kFighterTableChunkLimits, 2,
     "cannot start: script \"fighter/collision_table.lua\" ("},
    {"fighter/ai_config.lua", application::kAiChunkLimits, 2, "cannot start: script \"fighter/ai_config.lua\" ("},
    {"script/ai.lua", application::kAiChunkLimits, 2, "cannot start: script \"script/ai.lua\" ("},
    {"bg/bg00_conf.lua", application::kStageChunkLimits, 2, "cannot go on: script \"bg/bg00_conf.lua\" (", kStageLoads, true},
    {"fighter/00.lua", application::kObjectBankChunkLimits, 2, "cannot go on: script \"fighter/00.lua\" (", kStageLoads,
     true},
};

// The title answers with a match of two computer-driven teams.
constexpr const char* kMatchFromTitle = "\nfunction Title() return {computer = 2, teams = {{0, 1, 2}, {2, 0, 1}}} end\n";

// A table literal of that many bytes of source: its code alone outgrows every kind's memory limit.
std::string HugeLiteral(size_t bytes) {
    std::string text = "x = {";
    text.reserve(bytes + 8);
    while (text.size() < bytes) text += "1,";
    return text + "}";
}

enum class Stop {
    kSteps,
    kMemory,
    kRecursion,
    kHookKept,
    kNoFinalizer,
    kHandlerStopped,
    kBacktracking,
    kPatternTooDeep,
    kNativeFramesWalked,
    kCountedWork
};
struct HostileChunk {
    const char* name;
    std::string bytes;
    Stop stop;
};

// What the kind's line must say of the chunk: the limit, or Lua's own stack overflow (which a
// small memory limit may stop first).
std::vector<std::string> ReasonsFor(const HostileChunk& chunk, const ChunkKind& kind) {
    const std::string steps = "step limit reached (" + std::to_string(kind.limits.steps) + " instructions)";
    const std::string memory = "memory limit reached (" + std::to_string(kind.limits.bytes) + " bytes)";
    switch (chunk.stop) {
        case Stop::kSteps: return {steps};
        case Stop::kMemory: return {memory};
        case Stop::kRecursion: return {"stack overflow", memory};
        // A kind whose chunk runs in an environment of its own may not reach the function at all.
        case Stop::kHookKept: return {"debug.sethook: the hook belongs to the game's script limits", "(a nil value)"};
        case Stop::kNoFinalizer: return {"newproxy: a proxy with a metatable is not offered", "(a nil value)"};
        // The handler stops under the limits, then the chunk fails past it (or the limit stands).
        case Stop::kHandlerStopped: return {steps, "past the handler", "(a nil value)"};
        case Stop::kBacktracking: return {steps, "(a nil value)"};
        case Stop::kPatternTooDeep: return {"pattern too complex", memory, "(a nil value)"};
        // No native frame hands its function out, so the walk ends past every level.
        case Stop::kNativeFramesWalked: return {"every frame walked", "(a nil value)"};
        // A native call's work that a number sets counts as steps.
        case Stop::kCountedWork: return {steps, "(a nil value)"};
    }
    return {};
}

// The one line of the run that names the kind's file with one of the reasons; empty if none, or
// if more than one line does.
std::string ReportLine(const ChildRun& run, const ChunkKind& kind, const std::vector<std::string>& reasons) {
    std::string found;
    int count = 0;
    for (const ChildLine& line : run.lines) {
        if (line.text.find(kind.said) == std::string::npos) continue;
        for (const std::string& reason : reasons) {
            if (line.text.find(reason) == std::string::npos) continue;
            found = line.text;
            ++count;
            break;
        }
    }
    return count == 1 ? found : std::string();
}

// The shutdown's last step, said once the render thread and its scripts have stopped.
constexpr const char* kShutdownEnds = "shutdown: device and sound";
// The end backstop's line, when the shutdown did not come in its grace period.
const std::string kBackstopEnds =
    "gravnor: stuck for " + std::to_string(application::kEndGracePeriod.count()) + " ms after it was asked to end";

// The frames a hostile run plays before its close request, unless its file says otherwise.
constexpr int kHostileRunFrames = 900;

// Where the hostile bytes go: the data file, the bytes, whether they are added to the file's own
// text instead of replacing it, the line the run writes before it reads the file, and whether the
// title starts a match.
struct HostileFile {
    const char* file;
    std::string bytes;
    bool appended;
    const char* readAfter;
    bool match;
    // The frames the game runs before its close request: enough for the file to be reached.
    int frames = kHostileRunFrames;
};

class HostileChunks : public BadDataFiles {
protected:
    // A copy of the data folder with the hostile file (and whose title starts a match when asked),
    // run as the game; when `signalled`, sent SIGTERM once it reaches the file. The lines read when
    // the signal was sent are counted.
    ChildRun RunGame(const HostileFile& hostile, bool signalled) {
        const BadFile file{hostile.file, Runner::kGame, hostile.file, nullptr, "", 0, hostile.readAfter};
        const fs::path data = BrokenData(file);
        if (hostile.appended) fs::copy_file(fs::path(GRAVNOR_DATA_DIR) / hostile.file, data / hostile.file);
        AppendMasked(data, hostile.file, hostile.bytes);
        if (hostile.match) AppendMasked(data, "script/main.lua", kMatchFromTitle);
        const fs::path program = fs::path(GRAVNOR_EXECUTABLE).parent_path();
        signalledAfterLines_.reset();
        return gravnor_test::RunChild(
            GRAVNOR_EXECUTABLE,
            {GRAVNOR_EXECUTABLE, "-d", fs::relative(data, program).string() + "/"},
            gravnor_test::ChildEnvironment(
                home_, {"GRAVNOR_GFX_CLOSE_AFTER_FRAMES=" + std::to_string(hostile.frames), kLogMask}),
            home_, kChildTimeoutMs, [&](pid_t child, const std::string& output) {
                if (!signalled) return;
                if (!signalledAfterLines_ && output.find(hostile.readAfter) != std::string::npos) {
                    ::kill(child, SIGTERM);
                    signalledAfterLines_ = static_cast<size_t>(std::count(output.begin(), output.end(), '\n'));
                }
            });
    }

    // The run, sent SIGTERM as it wrote `readAfter`, ran its shutdown within kEndsAfterSignal of
    // its own CPU time after the signal (or the signal ended it before the game took it over).
    void ExpectShutdownSoonAfterTheSignal(const ChildRun& run, const char* readAfter) const;

    std::optional<size_t> signalledAfterLines_;
};

const HostileChunk kHostileChunks[] = {
    {"endless loop", "while true do end\n", Stop::kSteps},
    {"growing table", "local t, i = {}, 0 while true do i = i + 1 t[i] = {i, i, i, i, i, i, i, i} end\n", Stop::kMemory},
    {"huge literal", HugeLiteral(24u << 20), Stop::kMemory},
    {"deep recursion", "local function f(n) return f(n + 1) + 1 end f(1)\n", Stop::kRecursion},
    {"hook removed then a loop", "local G = _G or {} G.debug.sethook(nil) while true do end\n", Stop::kHookKept},
    {"finalizer that never returns",
     "local G = _G or {} G.getmetatable(G.newproxy(true)).__gc = function() while true do end end\n",
     Stop::kNoFinalizer},
    {"handler that never returns",
     "xpcall(function() while true do end end, function() while true do end end) error('past the handler')\n",
     Stop::kHandlerStopped},
    {"backtracking pattern", "string.find(string.rep('a', 40), string.rep('a*', 40) .. 'b')\n", Stop::kBacktracking},
    {"very long pattern", "string.find('', string.rep('x*', 100000))\n", Stop::kPatternTooDeep},
    {"endless shift inside one native call", "local G = _G or {} G.table.insert({}, -2^31, 1)\n", Stop::kCountedWork},
    // Each native frame below the chunk, its function called with a wrong argument.
    {"native functions from the debug library",
     "local level = 2\n"
     "while debug.getinfo(level, 'S') do\n"
     "    local info = debug.getinfo(level, 'fS')\n"
     "    if info.what == 'C' and info.func then pcall(info.func, false) end\n"
     "    level = level + 1\n"
     "end\n"
     "error('every frame walked')\n",
     Stop::kNativeFramesWalked},
};

// Each hostile chunk in each kind of data file is a test of its own: ctest runs them side by side.
// The parameters point into the tables (a chunk's bytes run to megabytes).
using KindAndChunk = std::tuple<const ChunkKind*, const HostileChunk*>;

// The table's rows as pointers, for the parameters.
template <typename Row, size_t N>
std::vector<const Row*> RowsOf(const Row (&rows)[N]) {
    std::vector<const Row*> pointers;
    for (const Row& row : rows) pointers.push_back(&row);
    return pointers;
}

class HostileChunksIn : public HostileChunks, public ::testing::WithParamInterface<KindAndChunk> {
protected:
    const ChunkKind& Kind() const { return *std::get<0>(GetParam()); }
    const HostileChunk& Chunk() const { return *std::get<1>(GetParam()); }

    // Runs the game on the chunk in the kind's file (sent SIGTERM as it reaches the file when
    // `signalled`); the run has ended.
    ChildRun RunChunk(bool signalled) {
        const ChildRun run = RunGame({Kind().file, Chunk().bytes, false, Kind().readAfter, Kind().match}, signalled);
        EXPECT_FALSE(run.hung) << "still running after " << kChildTimeoutMs << " ms:\n" << run.output;
        return run;
    }
};

TEST_P(HostileChunksIn, TheKindNamesTheFileAndTheLimitAndGoesOnOrEnds) {
    const ChildRun run = RunChunk(false);
    if (run.hung) return;
    EXPECT_EQ(run.exitCode, Kind().exitCode) << run.output;
    EXPECT_NE(ReportLine(run, Kind(), ReasonsFor(Chunk(), Kind())), "") << run.output;
}

// How soon after SIGTERM the shutdown must have run, whatever the chunk was doing, on a quiet
// machine (stretched by the build's and the runner's factors, as above). It is counted on the
// child's own CPU clock: on a busy machine the wall clock also counts the turns it waits for.
constexpr milliseconds kEndsAfterSignal{1000};

void HostileChunks::ExpectShutdownSoonAfterTheSignal(const ChildRun& run, const char* readAfter) const {
    ASSERT_TRUE(signalledAfterLines_ && *signalledAfterLines_ > 0 && *signalledAfterLines_ <= run.lines.size())
        << "never reached \"" << readAfter << "\"\n" << run.output;
    // The signal went the moment the child's last line so far was read.
    const ChildLine& signalled = run.lines[*signalledAfterLines_ - 1];
    // The shutdown's last step, not the exit's own work; a signal that comes before the game
    // takes it over ends the process at once.
    std::optional<ChildLine> ended;
    if (run.exitCode == -1) ended = ChildLine{run.ended, "", run.cpu};
    for (const ChildLine& line : run.lines) {
        if (line.text.find(kShutdownEnds) != std::string::npos) ended = line;
    }
    // A call that never returns is ended by the backstop, on the wall clock's grace period.
    if (run.exitCode == application::kEndBackstopExitCode) {
        EXPECT_NE(run.output.find(kBackstopEnds), std::string::npos) << run.output;
        return;
    }
    ASSERT_TRUE(ended) << "no \"" << kShutdownEnds << "\" and not ended by the signal\n" << run.output;
    const milliseconds worked = ended->cpu - signalled.cpu;
    EXPECT_LE(worked, gravnor_test::StuckDeadline(kEndsAfterSignal))
        << "worked " << worked.count() << " ms after the signal and shut down " << (ended->at - signalled.at).count()
        << " ms after it\n"
        << run.output;
}

TEST_P(HostileChunksIn, SigtermAsTheGameReachesTheFileEndsItWithinASecond) {
    const ChildRun run = RunChunk(true);
    if (run.hung) return;
    ExpectShutdownSoonAfterTheSignal(run, Kind().readAfter);
}

INSTANTIATE_TEST_SUITE_P(Kinds, HostileChunksIn,
                         ::testing::Combine(::testing::ValuesIn(RowsOf(kChunkKinds)),
                                            ::testing::ValuesIn(RowsOf(kHostileChunks))),
                         [](const ::testing::TestParamInfo<KindAndChunk>& info) {
                             return gravnor_test::CaseName(std::get<0>(info.param)->file) + "_" +
                                    gravnor_test::CaseName(std::get<1>(info.param)->name);
                         });

// ---- What a data script leaves behind ----
//
// Functions and metamethods that a data file's script leaves for the game to call later (a
// caption walk, a translation look-up, an opponent's turn, an object's script function, a movie's
// script) and that run away: each call runs under the limits of one frame's work, so the game names
// the file and the limit and goes on, or ends with exit code 2 as for a broken file. A start-up
// stage that fails before it builds anything ends the game. Sent SIGTERM as it reaches the file, the game ends within a second.

// A case: the hostile file, the exit code, and what the run must say once and why.
struct LeftBehind {
    const char* name;
    HostileFile hostile;
    int exitCode;
    const char* said;
    const char* reason;
};

constexpr const char* kRunaway = " = function() while true do end end\n";
constexpr const char* kRunawayIndex = "setmetatable(getfenv(1), {__index = function() while true do end end})\n";

const LeftBehind kLeftBehind[] = {
    {"subtitles whose globals run away",
     {"video/opening_en.lua", std::string("Scene = 'OPENING'\n") + kRunawayIndex, false, kMainStarts, false},
     0,
     "video subtitles video/opening_en.lua: no captions, its globals cannot be read: ",
     "step limit reached (200000 instructions)"},
    {"translations whose functions run away",
     {"ui/translate.lua", std::string("convertMessageId") + kRunaway + "TranslatedStringFromPath" + kRunaway, false,
      kMainStarts, false},
     0,
     "\"ui/translate.lua\" stopped in ",
     "step limit reached (200000 instructions); the texts stay untranslated"},
    {"translations whose table runs away",
     {"ui/translate.lua", "_G.setmetatable(_G.getfenv(1), {__index = function() while true do end end})\n", false,
      kMainStarts, false},
     0,
     "\"ui/translate.lua\" stopped in ",
     "step limit reached (200000 instructions)"},
    {"opponents that never yield",
     {"script/ai.lua", std::string("AIThread") + kRunaway, true, kMainStarts, true},
     2,
     "cannot go on: script \"script/ai.lua\" (",
     "AIThread in one frame: step limit reached (1000000 instructions)"},
    {"opponents whose environment runs away",
     {"script/ai.lua", kRunawayIndex, false, kMainStarts, true},
     2,
     "cannot go on: script \"script/ai.lua\" (",
     " in one frame: step limit reached (1000000 instructions)"},
    // The demo's fighters drive their auras' properties through math.max; an aura shows well into
    // the first round.
    {"fighter whose object functions run away",
     {"fighter/00.lua", std::string("math.max") + kRunaway, true, kStageLoads, true, 3 * kHostileRunFrames},
     2,
     "cannot go on: script \"fighter/00.lua\" (",
     ": step limit reached (1000000 instructions)"},
    {"stage that fails at its top",
     {"bg/bg00_conf.lua", "error('hostile data')\n", false, kStageLoads, true},
     2,
     "cannot go on: script \"bg/bg00_conf.lua\" (",
     "]:1: hostile data"},
    {"movie script that runs away",
     {"ui/title.gfx", "while true do end\n", true, kMainStarts, false},
     0,
     "Error: script step limit reached (",
     "(ui/title.gfx, _root)"},
    // The screen scripts of the UI movies and the movies' calls into them.
    {"screen script that runs away",
     {"ui/title.lua", "while true do end\n", false, kMainStarts, false},
     0,
     "its screen script stopped: ",
     "step limit reached (2000000 instructions)"},
    {"screen script that grows without end",
     {"ui/title.lua", "keep = {} for i = 1, 2e7 do keep[i] = {} end\n", false, kMainStarts, false},
     0,
     "its screen script stopped: ",
     "memory limit reached (16777216 bytes)"},
    {"movie call that runs away",
     {"ui/hud.lua", "function Hud.Frame() while true do end end\n", true, kStageLoads, true},
     0,
     "external call Hud.Frame failed (movie ",
     "step limit reached (1000000 instructions); its screen script is not called again"},
    // The stage build asking the scene configuration for its setting.
    {"stage setting that runs away",
     {"script/bg_params.lua", "SceneConfig.BGParams.CurrentSetting = function() while true do end end\n", true,
      kStageLoads, true},
     2,
     "cannot go on: script \"script/bg_params.lua\" (",
     "SceneConfig.BGParams.CurrentSetting: step limit reached (1000000 instructions)"},
    // A frame of the main script that grows past its memory limit.
    {"main frame that grows without end",
     {"script/main.lua",
      "function Title() local keep = {} for i = 1, 6 do keep[i] = string.rep('x', 100000000) end end\n", true,
      kMainStarts, false},
     2,
     "cannot go on: script \"script/main.lua\" (",
     "memory limit reached (268435456 bytes)"},
    {"movie script that leaves a finalizer",
     {"ui/title.gfx", "getmetatable(newproxy(true)).__gc = function() while true do end end\n", true, kMainStarts,
      false},
     0,
     "Error: ui/title.gfx:",
     "a movie script's proxies have no metatable"},
};

// Each case is a test of its own: ctest runs them side by side.
class LeftBehindIn : public HostileChunks, public ::testing::WithParamInterface<LeftBehind> {};

TEST_P(LeftBehindIn, TheGameNamesTheFileAndTheLimitAndGoesOnOrEnds) {
    const LeftBehind& c = GetParam();
    const ChildRun run = RunGame(c.hostile, false);
    ASSERT_FALSE(run.hung) << "still running after " << kChildTimeoutMs << " ms:\n" << run.output;
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    EXPECT_EQ(Occurrences(run.output, c.said), 1u) << run.output;
    // What the report says comes with it: on its line, or, for a movie's report, in its dump.
    const size_t said = run.output.find(c.said);
    ASSERT_NE(said, std::string::npos);
    EXPECT_NE(run.output.find(c.reason, said), std::string::npos) << run.output;
}

TEST_P(LeftBehindIn, SigtermAsTheGameReachesTheFileEndsItWithinASecond) {
    const ChildRun run = RunGame(GetParam().hostile, true);
    ASSERT_FALSE(run.hung) << "still running after " << kChildTimeoutMs << " ms:\n" << run.output;
    ExpectShutdownSoonAfterTheSignal(run, GetParam().hostile.readAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, LeftBehindIn, ::testing::ValuesIn(kLeftBehind),
                         [](const ::testing::TestParamInfo<LeftBehind>& info) {
                             return gravnor_test::CaseName(info.param.name);
                         });

// ---- Reaching outside the game's data and into the game's own scripts ----
//
// A data script that reads a file outside the data folder (its text written as Lua, so that a
// read would show its first tokens in the log), the endless /dev/zero or the game's standard input
// (held open with nothing coming), or that leaves the start-up's libraries or a globals table
// with functions that never return for the game's own scripts: the game ends with one line naming
// a file, or goes on, never dies of a signal, never shows the outside file's text, and, sent
// SIGTERM as it reaches the file, ends within a second or through its end backstop.

// The outside file's text and its place in the bytes of a case ("@OUTSIDE@" stands for its path,
// "@OUTSIDE_FOLDER@" for its folder).
constexpr const char* kOutsideMarker = "gravnor_outside_marker_5e1c";
constexpr const char* kOutsidePath = "@OUTSIDE@";
constexpr const char* kOutsideFolder = "@OUTSIDE_FOLDER@";
constexpr const char* kOutsideName = "outside.lua";

// A case: the hostile file, the exit code, the fragment that names the file in its one line and
// the reason that line gives, and whether the game's standard input is held open for it.
struct ReachingOut {
    const char* name;
    HostileFile hostile;
    int exitCode;
    const char* said;
    std::string reason;
    bool inputHeldOpen = false;
};

// Reads the file, runs what it read and fails past it with what the read said.
std::string ReadThenFail(const std::string& read) {
    return "local f, why = " + read + " if f then f() end error('read: ' .. tostring(why))\n";
}

// What a refused read says.
constexpr const char* kOnlyDataFiles = ": only the game's data files can be read";
constexpr const char* kParamsCannot = "cannot start: script \"script/game_params.lua\" (";

// The start-up script's own text, then a library function of the game's own scripts replaced:
// refused with why.
constexpr const char* kReadOnly = "the game's tables are read-only to a data script";
constexpr const char* kAddsOnly = "is one of the game's globals already: a start-up configuration adds names and replaces none";
ReachingOut Poisoned(const std::string& target) {
    const bool global = target.find('.') == std::string::npos;
    return {"poisoned",
            {"script/game_params.lua", target + kRunaway, true, kOnlineServiceStarts, false},
            2,
            kParamsCannot,
            global ? "\"" + target + "\" " + kAddsOnly : std::string(kReadOnly)};
}
// A file's own text, then its globals table given a metatable whose look-ups never return.
ReachingOut GlobalsRunAway(const char* file, int exitCode, const char* said) {
    return {file,
            {file,
             "_G.setmetatable(_G, {__index = function() while true do end end, "
             "__newindex = function() while true do end end})\n",
             true, kMainStarts, false},
            exitCode,
            said,
            "cannot change a protected metatable"};
}
// The case's name for the test's: the row's own, or the poisoned library's.
std::string ReachingOutName(const ReachingOut& c) {
    return std::string(c.name) == "poisoned" ? "poisoned " + c.hostile.bytes.substr(0, c.hostile.bytes.find(' ')) : c.name;
}

const ReachingOut kReachingOut[] = {
    {"loadfile of an outside file",
     {"script/game_params.lua", ReadThenFail("loadfile('@OUTSIDE@')"), false, kOnlineServiceStarts, false},
     2,
     kParamsCannot,
     kOnlyDataFiles},
    {"dofile of an outside file",
     {"script/ai.lua", "dofile('@OUTSIDE@')\n", false, kMainStarts, false},
     2,
     "cannot start: script \"script/ai.lua\" (",
     kOnlyDataFiles},
    // The module path is the game's own scripts' to change (a data script's view of it is read-only).
    {"require of an outside module",
     {"script/main.lua", "package.path = '@OUTSIDE_FOLDER@/?.lua'\nrequire('outside')\n", true,
      kOnlineServiceStarts, false},
     2,
     "cannot start: script \"script/main.lua\" (",
     "module 'outside' not found"},
    // The scripts called again and again cannot even point "require" elsewhere.
    {"require pointed outside from the opponents' settings",
     {"fighter/ai_config.lua", "package.path = '@OUTSIDE_FOLDER@/?.lua'\nrequire('outside')\n", false, kMainStarts,
      false},
     2,
     "cannot start: script \"fighter/ai_config.lua\" (",
     "the game's tables are read-only to a data script"},
    {"loadfile of an outside file from a movie script",
     {"ui/title.gfx", ReadThenFail("loadfile('@OUTSIDE@')"), true, kMainStarts, false},
     0,
     "Error: ui/title.gfx:",
     "(a nil value)"},
    {"loadfile of dev zero",
     {"script/game_params.lua", ReadThenFail("loadfile('/dev/zero')"), false, kOnlineServiceStarts, false},
     2,
     kParamsCannot,
     "cannot open /dev/zero: only the game's data files can be read"},
    {"loadfile of standard input",
     {"script/game_params.lua", ReadThenFail("loadfile()"), false, kOnlineServiceStarts, false},
     2,
     kParamsCannot,
     "cannot open stdin: only the game's data files can be read",
     true},
    Poisoned("string.format"),
    Poisoned("tostring"),
    Poisoned("pairs"),
    Poisoned("table.insert"),
    Poisoned("math.floor"),
    Poisoned("type"),
    // The strings' metatable is hidden from every script.
    {"the strings' metatable",
     {"script/game_params.lua", "getmetatable('').__index = function() while true do end end\n", true,
      kOnlineServiceStarts, false},
     2,
     kParamsCannot,
     "attempt to index a boolean value"},
    // The scripts called again and again see the globals through a read-only view.
    GlobalsRunAway("ui/translate.lua", 0, "\"ui/translate.lua\" did not run: "),
    GlobalsRunAway("fighter/ai_config.lua", 2, "cannot start: script \"fighter/ai_config.lua\" ("),
    {"a game function replaced from the translations",
     {"ui/translate.lua", "_G.Title = function() while true do end end\n", true, kMainStarts, false},
     0,
     "\"ui/translate.lua\" did not run: ",
     "the game's tables are read-only to a data script"},
    {"the globals replaced from the translations",
     {"ui/translate.lua", "_G.setfenv(0, {})\n", true, kMainStarts, false},
     0,
     "\"ui/translate.lua\" did not run: ",
     "setfenv: the thread's globals are the game's own"},
    {"the globals replaced from the start-up parameters",
     {"script/game_params.lua", "setfenv(0, {})\n", true, kOnlineServiceStarts, false},
     2,
     kParamsCannot,
     "setfenv: the thread's globals are the game's own"},
    // The scene configuration adds to its library and the globals, and replaces nothing.
    {"a game function replaced from the scene configuration",
     {"script/scene_config.lua", "function Title() while true do end end\n", true, kOnlineServiceStarts, false},
     2,
     "cannot start: script \"script/scene_config.lua\" (",
     std::string("\"Title\" ") + kAddsOnly},
    {"a scene configuration function replaced",
     {"script/scene_config.lua", "rawset(SceneConfig, 'DeclScene', function() while true do end end)\n", true,
      kOnlineServiceStarts, false},
     2,
     "cannot start: script \"script/scene_config.lua\" (",
     "ScneeConfig Internal Error: bad config type."},
    // A function of the game's own scripts (the main script is content too) that never returns:
    // the main script's first frame, and a later frame, that call it stop at their limit.
    {"a game function of the first frame that never returns",
     {"script/main.lua", "function SetCustomizeMasks() while true do end end\n", true, kMainStarts, false},
     2,
     "cannot start: script \"script/main.lua\" (",
     "step limit reached (" + std::to_string(application::kMainFrameLimits.steps) + " instructions)"},
    {"a game function that never returns",
     {"script/main.lua", "function Title() while true do end end\n", true, kMainStarts, false},
     2,
     "cannot go on: script \"script/main.lua\" (",
     "step limit reached (" + std::to_string(application::kMainFrameLimits.steps) + " instructions)"},
};

// The game's standard input, for a while a pipe that stays open with nothing written to it.
class InputHeldOpen {
public:
    explicit InputHeldOpen(bool held) {
        if (!held) return;
        int ends[2];
        if (::pipe(ends) != 0) {
            ADD_FAILURE() << "no pipe for standard input";
            return;
        }
        saved_ = ::dup(STDIN_FILENO);
        ::dup2(ends[0], STDIN_FILENO);
        ::close(ends[0]);
        writeEnd_ = ends[1];
    }
    ~InputHeldOpen() {
        if (saved_ < 0) return;
        ::dup2(saved_, STDIN_FILENO);
        ::close(saved_);
        ::close(writeEnd_);
    }
    InputHeldOpen(const InputHeldOpen&) = delete;
    InputHeldOpen& operator=(const InputHeldOpen&) = delete;

private:
    int saved_ = -1;
    int writeEnd_ = -1;
};

// Each case is a test of its own: ctest runs them side by side.
class ReachingOutIn : public HostileChunks, public ::testing::WithParamInterface<ReachingOut> {
protected:
    // The outside file in the test's folder, beside (not in) the data folder, and the case's
    // bytes naming it; the run has ended, and no text of the outside file is in its output.
    ChildRun RunCase(bool signalled) {
        const ReachingOut& c = GetParam();
        const fs::path outside = home_ / kOutsideName;
        std::ofstream(outside, std::ios::binary | std::ios::trunc)
            << kOutsideMarker << " " << kOutsideMarker << "\n";
        HostileFile hostile = c.hostile;
        for (const auto& [placeholder, text] :
             {std::pair{kOutsidePath, outside.string()}, std::pair{kOutsideFolder, home_.string()}}) {
            for (size_t at = hostile.bytes.find(placeholder); at != std::string::npos; at = hostile.bytes.find(placeholder))
                hostile.bytes.replace(at, std::strlen(placeholder), text);
        }
        const InputHeldOpen input(c.inputHeldOpen);
        const ChildRun run = RunGame(hostile, signalled);
        EXPECT_FALSE(run.hung) << "still running after " << kChildTimeoutMs << " ms:\n" << run.output;
        EXPECT_EQ(run.output.find(kOutsideMarker), std::string::npos) << run.output;
        return run;
    }
};

TEST_P(ReachingOutIn, EndsWithOneLineNamingTheFileAndWhyOrGoesOn) {
    const ReachingOut& c = GetParam();
    const ChildRun run = RunCase(false);
    if (run.hung) return;
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    ASSERT_EQ(Occurrences(run.output, c.said), 1u) << run.output;
    const size_t line = run.output.find(c.said);
    EXPECT_NE(run.output.substr(line, run.output.find('\n', line) - line).find(c.reason), std::string::npos)
        << run.output;
}

TEST_P(ReachingOutIn, SigtermAsTheGameReachesTheFileEndsItWithinASecond) {
    const ChildRun run = RunCase(true);
    if (run.hung) return;
    ExpectShutdownSoonAfterTheSignal(run, GetParam().hostile.readAfter);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReachingOutIn, ::testing::ValuesIn(kReachingOut),
                         [](const ::testing::TestParamInfo<ReachingOut>& info) {
                             return gravnor_test::CaseName(ReachingOutName(info.param));
                         });

// ---- Destroys what calls it ----
//
// The engine calls data scripts in the middle of its own work (an opponent's turn, a translation
// look-up while a movie builds its first frame, the stage asking its setting while it builds), and
// those scripts reach the libraries whose functions destroy, reset or rebuild engine objects, the
// very one at work among them. The object is freed only once the engine's call returns, so the
// game goes on (or ends with exit code 2 and its line) and never dies of a signal or a sanitizer's
// report; a script that resumes a coroutine the engine runs gets a Lua error.

// A case: the texts added to the ends of data files, whether the title starts a match, a line the
// scripts say once the destroying call has returned or been refused (at least once; none to look
// for when null), and the exit code.
struct DestroyingCall {
    const char* name;
    std::vector<std::pair<const char*, std::string>> appended;
    bool match;
    const char* said;
    int exitCode;
};

// The opponents' script, its turn calling `call` after its first yield and saying what came of it.
std::string OpponentTurnCalling(const std::string& call) {
    return "\nfunction SetAvatar() end\nfunction AIThread() coroutine.yield()\n"
           "    local ok, why = pcall(function() " + call + " end)\n"
           "    GameDebug.Log(ok and 'returned' or why, 'error')\n"
           "    while true do coroutine.yield() end\nend\n";
}

// The function of the data file's table, replaced by one that first calls `call` and says `said`.
std::string FunctionCallingFirst(const char* function, const std::string& call, const std::string& said) {
    return std::string("\nlocal original = ") + function + "\n" + function + " = function(...) " + call +
           " _G.GameDebug.Log('" + said + "', 'error') return original(...) end\n";
}

constexpr const char* kScenesGone = "_G.SceneConfig.DisposeAllButResident()";
constexpr const char* kRefusedUnderATurn = ": not while an opponent's turn uses what it makes afresh";

const DestroyingCall kDestroyingCalls[] = {
    {"opponent turn that initializes the stage unprotected",
     {{"script/ai.lua", "\nfunction SetAvatar() end function AIThread() coroutine.yield() Battle.InitializeStage(2) end\n"}},
     true,
     nullptr,
     0},
    {"opponent turn that initializes the stage",
     {{"script/ai.lua", OpponentTurnCalling("Battle.InitializeStage(2)")}},
     true,
     kRefusedUnderATurn,
     0},
    {"opponent turn that initializes a round",
     {{"script/ai.lua", OpponentTurnCalling("Battle.InitializeRound()")}},
     true,
     kRefusedUnderATurn,
     0},
    {"translation that disposes the scenes under a movie's first frame",
     {{"ui/translate.lua", FunctionCallingFirst("convertMessageId", kScenesGone, "scenes disposed under a look-up")}},
     false,
     "scenes disposed under a look-up",
     0},
    // The opening's caption walk looks its texts up while the scene manager walks the scenes; the
    // look-ups start two scenes and dispose of them in turn, so that the walk's list grows and
    // shrinks under it.
    {"caption look-up that starts and disposes scenes during the scene walk",
     {{"ui/translate.lua",
       "\nlocal original, calls = TranslatedStringFromPath, 0\n"
       "function TranslatedStringFromPath(...)\n"
       "    calls = calls + 1\n"
       "    for _, scene in _G.ipairs({_G.SceneConfig.test_grid_scene, _G.SceneConfig.test_mode_scene}) do\n"
       "        _G.pcall(calls % 2 == 1 and scene.Start or scene.Dispose, scene)\n"
       "    end\n"
       "    _G.GameDebug.Log('scenes started and disposed under a caption look-up', 'error')\n"
       "    return original(...)\n"
       "end\n"}},
     false,
     "scenes started and disposed under a caption look-up",
     0},
    {"stage setting that disposes the scenes under the stage build",
     {{"script/bg_params.lua", FunctionCallingFirst("SceneConfig.BGParams.CurrentSetting", kScenesGone,
                                                    "scenes disposed under the stage build")}},
     true,
     "scenes disposed under the stage build",
     0},
    {"match script that keeps the main flow for the opponents to resume",
     {{"script/match.lua", FunctionCallingFirst("Battle.InitializeStage", "kept = coroutine.running()", "kept")},
      {"script/ai.lua",
       "\nlocal setAvatar = SetAvatar\nfunction SetAvatar(...)\n"
       "    if kept then GameDebug.Log(select(2, pcall(coroutine.resume, kept)), 'error') kept = nil end\n"
       "    return setAvatar(...)\nend\n"}},
     true,
     "coroutine.resume: the engine runs this coroutine; a script cannot resume it",
     0},
};

// What a sanitizer or a crash writes.
constexpr const char* kSanitizerSays[] = {"AddressSanitizer", "LeakSanitizer", "runtime error:", "SEGV"};

class DestroyingCallIn : public BadDataFiles, public ::testing::WithParamInterface<DestroyingCall> {
protected:
    // The game on a copy of the data folder with the case's texts added.
    ChildRun RunCase(const DestroyingCall& c) {
        const fs::path data = home_ / "data";
        fs::remove_all(data);
        fs::copy(GRAVNOR_DATA_DIR, data, fs::copy_options::recursive);
        for (const auto& [file, text] : c.appended) AppendMasked(data, file, text);
        if (c.match) AppendMasked(data, "script/main.lua", kMatchFromTitle);
        const fs::path program = fs::path(GRAVNOR_EXECUTABLE).parent_path();
        return gravnor_test::RunChild(
            GRAVNOR_EXECUTABLE, {GRAVNOR_EXECUTABLE, "-d", fs::relative(data, program).string() + "/"},
            gravnor_test::ChildEnvironment(
                home_, {"GRAVNOR_GFX_CLOSE_AFTER_FRAMES=" + std::to_string(kHostileRunFrames), kLogMask}),
            home_, kChildTimeoutMs);
    }
};

TEST_P(DestroyingCallIn, TheGameGoesOnOrEndsWithoutASignal) {
    const DestroyingCall& c = GetParam();
    const ChildRun run = RunCase(c);
    ASSERT_FALSE(run.hung) << "still running after " << kChildTimeoutMs << " ms:\n" << run.output;
    for (const char* report : kSanitizerSays) EXPECT_EQ(run.output.find(report), std::string::npos) << run.output;
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    if (c.said) {
        EXPECT_GE(Occurrences(run.output, c.said), 1u) << run.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DestroyingCallIn, ::testing::ValuesIn(kDestroyingCalls),
                         [](const ::testing::TestParamInfo<DestroyingCall>& info) {
                             return gravnor_test::CaseName(info.param.name);
                         });

// ---- Per-frame work a data file multiplies ----
//
// Data within its limits that multiplies each frame's work: captions all due at once, a fighter
// whose every frame makes 200 effects or posts 1000 sounds, a title that queues thousands of texts
// each frame.
// Each count stops at its cap, said in one line for the whole run; the game plays on to its close
// request and ends with exit code 0, with no line of a failure.

// A case: the hostile file and the cap's line.
struct Multiplied {
    const char* name;
    HostileFile hostile;
    const char* said;
};

// Every step of every action of the bank, each frame, first runs the Lua statement with the
// object as "self".
std::string EveryFrameOfTheBank(const std::string& statement) {
    return "for _, action in ipairs(actions) do\n"
           "    for i = 1, #action do\n"
           "        local step = action[i]\n"
           "        if type(step) == 'table' and type(step[3]) == 'function' then\n"
           "            local frame = step[3]\n"
           "            step[3] = function(self)\n"
           "                " + statement + "\n"
           "                return frame(self)\n"
           "            end\n"
           "        end\n"
           "    end\n"
           "end\n";
}

// The title queues 5000 debug texts every frame.
constexpr const char* kTextsEveryFrame =
    "\nfunction Title()\n"
    "    while true do\n"
    "        for i = 1, 5000 do GameDebug.DebugDisplay('flood', 0, 0) end\n"
    "        coroutine.yield()\n"
    "    end\n"
    "end\n";

const Multiplied kMultiplied[] = {
    {"captions all due at once",
     {"video/opening_en.lua", "local c = Caption[1] for i = 2, 30000 do Caption[i] = c end\n", true, kMainStarts,
      false},
     "video subtitles video/opening_en.lua: captions shown at once: the cap of 16 is reached"},
    {"fighter whose every frame makes 200 effects",
     {"fighter/00.lua", EveryFrameOfTheBank("for n = 1, 200 do self:CreateEffect(1, 1, 0, 0) end"), true,
      kStageLoads, true, 2 * kHostileRunFrames},
     "object bank fighter/common_fx: objects alive at once: the cap of 256 is reached"},
    {"fighter whose every frame posts 1000 sounds",
     {"fighter/00.lua", EveryFrameOfTheBank("for n = 1, 1000 do self:CreateSound('se_swing_light') end"), true,
      kStageLoads, true, 2 * kHostileRunFrames},
     "events posted between two renders: the cap of 256 is reached"},
    {"title that queues thousands of texts a frame",
     {"script/main.lua", kTextsEveryFrame, true, kMainStarts, false},
     "text drawer: texts queued for a frame: the cap of 512 is reached"},
};

// What a report of a failure says; none of it belongs in a run that only met its caps.
constexpr const char* kFailureWords[] = {"stopped in ", "did not run", "failed: ", "cannot go on", "cannot start"};

// Each case is a test of its own: ctest runs them side by side.
class MultipliedIn : public HostileChunks, public ::testing::WithParamInterface<Multiplied> {};

TEST_P(MultipliedIn, TheCapIsSaidOnceAndTheGamePlaysOnToItsClose) {
    const Multiplied& c = GetParam();
    const ChildRun run = RunGame(c.hostile, false);
    ASSERT_FALSE(run.hung) << "still running after " << kChildTimeoutMs << " ms:\n" << run.output;
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(Occurrences(run.output, c.said), 1u) << run.output;
    // Another count the case multiplies may meet its cap too: each cap is said once.
    for (const ChildLine& line : run.lines) {
        if (line.text.find(": the cap of ") != std::string::npos) {
            EXPECT_EQ(Occurrences(run.output, line.text), 1u) << line.text;
        }
    }
    for (const char* words : kFailureWords) {
        EXPECT_EQ(Occurrences(run.output, words), 0u) << words << "\n" << run.output;
    }
    EXPECT_NE(run.output.find(kShutdownEnds), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Cases, MultipliedIn, ::testing::ValuesIn(kMultiplied),
                         [](const ::testing::TestParamInfo<Multiplied>& info) {
                             return gravnor_test::CaseName(info.param.name);
                         });

// ---- What the script-API fuzzer found ----
//
// Library calls that the script-API fuzzer (tests/fuzz/script_api_fuzz_test.cpp) found hanging,
// crashing or corrupting the game, each as the smallest script that shows it, appended to the
// data file of the door the fuzzer found it through: the game ends by itself within its frames,
// with exit code 0, or 2 and its one line, with no sanitizer report, no signal and no end
// backstop.

// A find: the hostile file, and whether the game's standard input is held open for it.
struct FuzzFind {
    const char* name;
    HostileFile hostile;
    bool inputHeldOpen = false;
};

// The lines that say a sanitizer found a fault.
constexpr const char* kSanitizerReports[] = {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"};

const FuzzFind kFuzzFinds[] = {
    // The debugger's prompt reads the game's standard input until it says "cont".
    {"debugger prompt on standard input",
     {"script/game_params.lua", "debug.debug()\n", true, kOnlineServiceStarts, false},
     true},
    // A negative level walks two thousand million lost tail calls into one string.
    {"traceback from a negative level",
     {"script/game_params.lua", "debug.traceback('x', -2^31)\n", true, kOnlineServiceStarts, false}},
    // A level too deep for any frame, from a screen script: passed on as it is.
    {"levels too deep for any frame",
     {"ui/title.lua", "pcall(getfenv, 2^63) pcall(setfenv, 2^63, {}) debug.traceback('x', 2^63)\n", true, kMainStarts,
      false}},
    // The opening's caption walk looks its texts up; the look-up disposes of the scene, and with
    // it the video whose captions are being walked.
    {"caption look-up that disposes of the scene",
     {"ui/translate.lua",
      "local translate = TranslatedStringFromPath\n"
      "function TranslatedStringFromPath(...)\n"
      "    _G.SceneConfig.DisposeAllButResident()\n"
      "    return translate(...)\n"
      "end\n",
      true, kMainStarts, false}},
    // An opponent's turn starts a new round, which replaces the opponent whose turn it is.
    {"opponent's turn that starts a new round",
     {"script/ai.lua",
      "local think = AIThread\n"
      "function AIThread(...)\n"
      "    Battle.InitializeRound()\n"
      "    return think(...)\n"
      "end\n",
      true, kMainStarts, true}},
};

// Each find is a test of its own: ctest runs them side by side.
class FuzzFindIn : public HostileChunks, public ::testing::WithParamInterface<FuzzFind> {};

TEST_P(FuzzFindIn, TheGameEndsByItselfWithExitCodeZeroOrTwo) {
    const FuzzFind& c = GetParam();
    const InputHeldOpen input(c.inputHeldOpen);
    const ChildRun run = RunGame(c.hostile, false);
    ASSERT_FALSE(run.hung) << "still running after " << kChildTimeoutMs << " ms:\n" << run.output;
    EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 2) << "exit code " << run.exitCode << "\n" << run.output;
    if (run.exitCode == 2) {
        EXPECT_EQ(Occurrences(run.output, "the game cannot "), 1u) << run.output;
    }
    for (const char* report : kSanitizerReports) EXPECT_EQ(run.output.find(report), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Cases, FuzzFindIn, ::testing::ValuesIn(kFuzzFinds),
                         [](const ::testing::TestParamInfo<FuzzFind>& info) {
                             return gravnor_test::CaseName(info.param.name);
                         });

}  // namespace
