// The headless battle runner: runs the battle node and the player port for a number of frames on
// the recording device, two fighters driven by input files or by the demo's computer opponents, and
// writes one trace line per frame:
//
//   FRAME | SIDE0 | SIDE1
//   SIDE: in=WORD a=ACTION st=STATE x=X y=Y hp=HEALTH pw=STOCKS:FRACTION hd=HD gd=GUARD sn=STUN
//         hs=HITSTOP cb=COMBO pb=PUSHBACK cr=FLAGS:DAMAGE:HITSTOP:PUSH:REACTION cx=X ev=EVENT,...
//
// (cr is the body's last collision result and cx its collision x after the stage and push passes;
// the events are those the port's frame asked of the body before its tick; "-" without a body). The
// digest is the 64-bit FNV-1a hash of the whole trace text.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "uikit/file.h"

namespace application::battle_run {

// The most frames one run may ask for.
inline constexpr int64_t kFrameLimit = 10'000'000;
// Opponent levels: 0 none, up to this many.
inline constexpr int32_t kAILevelLimit = 8;

struct RunOptions {
    std::array<int32_t, 2> fighters{0, 1};
    std::array<int32_t, 2> colours{0, 1};
    uint32_t seed = 0;
    int64_t frames = 0;
    std::array<int32_t, 2> aiLevels{0, 0};
    // Files of input words, one line a frame (decimal or 0x hexadecimal); empty: none.
    std::array<std::string, 2> inputFiles;
    std::string traceFile;   // empty: no trace file
    std::string dataFolder;  // the runtime data folder
};

// Reads --fighters A,B --colors A,B --seed S --frames N --ai A,B [--input-p1 FILE]
// [--input-p2 FILE] [--trace FILE] [--data DIR]. False with a reason on the first bad argument:
// fighters 0 to 37, colours 0 to 14, opponent levels 0 to 8, frames 0 to the limit.
bool ParseArguments(const std::vector<std::string>& arguments, RunOptions& options, std::string& error);

// Reads the input words of a file; false with a reason when it cannot be read or a line is not
// a word.
bool ReadInputWords(const std::string& path, std::vector<uint32_t>& words, std::string& error);

// The runner's results (digests, winners, the online lines) are the lines scripts read: they keep
// standard output as it was at the start, and whatever else the game prints there (the save-data
// store's error lines) goes to standard error from then on.
void KeepStandardOutputForResults();
// One line of results, out at once for whoever reads it.
void SayResult(const std::string& line);

// The 64-bit FNV-1a hash of the text.
uint64_t Digest(const std::string& text);
// A digest as sixteen hexadecimal digits.
std::string HexDigest(uint64_t digest);

// A run stopped by a data file the game cannot do without (missing, unreadable or broken, a
// fighter the data lacks among them) ends as the game does: its reason is the game's one line
// ("the game cannot start: script "FILE" (PATH): WHY") and its exit code this.
inline constexpr int kExitDataFileFailed = 2;
bool IsGameEndLine(const std::string& reason);

// A run asked to end (SIGINT, SIGTERM) stops at its next frame with this reason, through its
// normal end (exit code 1); its end backstop ends a run stuck in a call (see core/end_backstop.h).
inline constexpr const char* kEndAskedReason = "asked to end (SIGINT or SIGTERM) before the run was over";
// Starts the end backstop and takes the signals: an ask also stops the game's scripts.
void TakeEndRequests();

// A battle set up without a window, stepped one frame at a time (the runner and the benchmark).
class BattleSession {
public:
    BattleSession();
    ~BattleSession();
    BattleSession(const BattleSession&) = delete;
    BattleSession& operator=(const BattleSession&) = delete;

    // The device, the sound kit, the data files, the script side, both sides and the battle node;
    // false with a reason when an input file cannot be read or the sound kit does not start, or
    // with the game's line when a data file is missing or broken.
    bool Start(const RunOptions& options, std::string& error);
    // One battle frame; answers its trace line (with its line break).
    std::string Step();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The data files both runners read besides the banks.
inline constexpr const char* kEventFile = "fighter/Game_event.lua";
inline constexpr const char* kGameParamsFile = "script/game_params.lua";

// The text of a file of the data folder with its mask removed; false when it cannot be read.
bool ReadDataText(const std::string& folder, const std::string& path, std::string& text);

// Parses a list of exactly out.size() comma-separated integers within [low, high] ("A,B", "A,B,C").
bool ParseList(const std::string& text, int32_t low, int32_t high, std::span<int32_t> out);

// Parses a whole unsigned number (decimal or 0x hexadecimal) no greater than the limit.
bool ParseNumber(const std::string& text, uint64_t limit, uint64_t& out);

// Reads one argument's value into the options; false when the value is bad.
using ArgumentReader = std::function<bool(const std::string& value)>;
// Hands every given argument to the reader of its name: false with the reason ("unknown argument
// NAME", or "bad value for NAME: VALUE" when its reader refuses the value).
bool ReadArguments(const std::map<std::string, std::string>& given,
                   const std::map<std::string, ArgumentReader>& readers, std::string& error);
// A reader that keeps the value as it is.
ArgumentReader KeepText(std::string& out);

// Parses "A,B" into two integers within [low, high].
inline bool ParsePair(const std::string& text, int32_t low, int32_t high, std::array<int32_t, 2>& out) {
    return ParseList(text, low, high, out);
}

// Collects "--name value" pairs; false with a reason when a name has no value or a required one
// is missing.
bool CollectArguments(const std::vector<std::string>& arguments, std::initializer_list<const char*> required,
                      std::map<std::string, std::string>& given, std::string& error);

// The opponents' difficulty for a level 1 to kAILevelLimit (0 to 1).
float DifficultyOfLevel(int32_t level);

// The file opener of a run: data files below the folder with their masks removed.
uikit::Ref<uikit::FileOpener> MakeDataOpener(const std::string& folder);

// Runs the battle; the trace lines go to `trace` (with their line breaks). False with a reason
// when a file cannot be read or the banks do not load.
bool RunBattle(const RunOptions& options, std::string& trace, std::string& error);

}  // namespace application::battle_run
