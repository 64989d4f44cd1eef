// The headless team match: the game itself, booted in-process on the recording device with the
// data folder, plays one match of two computer-driven teams through its own main flow: its title
// answers the runner's match (the demo's "Versus" with both sides computer-driven, the teams and
// the round length asked for), and the run ends when the flow asks the title again. Every frame is
// the game's frame (Renderer::RenderFrame): input hooks, the script, the scenes, the opponents.
// One trace line a frame from the match's first frame:
//
//   FRAME r=ROUND t=COUNT lk=LOCKED | SIDE0 | SIDE1     (LOCKED: 1 while the players cannot steer)
//   SIDE: f=FIGHTER hp=HEALTH pw=STOCKS:FRACTION x=X a=ACTION   ("-" while the side has no body)
//
// The digest is that of battle_run's trace (64-bit FNV-1a of the whole text).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace application {
class Renderer;
}
namespace vorlin {
class VrDevice;
}

namespace application::battle_run {

// The most frames a match may take before the run gives up.
inline constexpr int64_t kMatchFrameLimit = 2'000'000;

// A run of the replays' team match (replay_run.h): the match recorded into a slot file, or a slot
// file played back.
struct ReplayRun {
    enum class Kind { kRecord, kPlay };
    Kind kind = Kind::kRecord;
    uint32_t inputSeed = 0;  // the seed of both recorded sides' input
    std::string file;        // the slot file written (a recording) or read (a playback)
    bool toAccount = false;  // a recording is also saved among the account's replays
};

struct MatchOptions {
    std::array<std::array<int32_t, 3>, 2> teams{};
    uint32_t seed = 0;
    std::array<int32_t, 2> aiLevels{4, 4};
    int32_t roundTime = 0;  // seconds of a round; 0: the owner settings' length
    std::string traceFile;  // empty: no trace file
    std::string dataFolder;
    // A replay run instead of the demo's match: the trace then keeps only the frames of the
    // replay's rounds (from each round's start of the input to its end), which a recording and
    // its playback share.
    std::optional<ReplayRun> replay;
};

// Whether the arguments ask for a team match (they name --teams).
bool AsksForMatch(const std::vector<std::string>& arguments);

// Parses "A,B,C/D,E,F" into both teams of the demo's fighters (0 to 2), each of three different
// fighters when asked.
bool ParseTeams(const std::string& text, bool distinct, std::array<std::array<int32_t, 3>, 2>& teams);
// Parses a seed: a whole number from 0 to 4294967295.
bool ParseSeed(const std::string& text, uint32_t& seed);

// Reads --teams A,B,C/D,E,F --seed S [--ai A,B] [--round-time N] [--trace FILE] [--data DIR].
// False with a reason on the first bad argument: fighters 0 to 2 (the demo's), opponent levels 1
// to 8, a round of 1 to 99 seconds.
bool ParseMatchArguments(const std::vector<std::string>& arguments, MatchOptions& options, std::string& error);

struct MatchResult {
    std::optional<int> winner;  // the winning side; none when both teams ran out together
    int64_t frames = 0;
    std::string trace;
    // A replay run's complaint (the slot file not written, the save into the account refused);
    // empty when none.
    std::string replayFailure;
};

// The runner's match inside a running game: once the game's scripts run "main", Install makes the
// title answer the match (seeding the game random generators from the options' seed as it does)
// and gives the opponents their level; from then on one trace line is kept at the end of every
// frame, until the main flow asks the title again. The game and the runner use it alike, so that
// their traces of one seeded match can be compared line by line.
class MatchProbe {
public:
    explicit MatchProbe(const MatchOptions& options);
    ~MatchProbe();
    MatchProbe(const MatchProbe&) = delete;
    MatchProbe& operator=(const MatchProbe&) = delete;

    // Puts the match into the main Lua state; false with the reason when the state refuses it.
    bool Install(std::string& error);
    bool IsInstalled() const;
    // True once the match has been played and the main flow came back to the title.
    bool HasEnded() const;
    // The match's result so far: winner (once ended), frames since the match began, the trace.
    const MatchResult& Result() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

// The loads of a headless game: one IO thread serves the job queue as the program's IO threads
// do, but only inside FinishLoads, which before every frame waits until every queued load and
// every texture set's fill has finished, running the render-thread work they post meanwhile, and
// until the sound kit has answered every bank request, so that a load takes the same frames in
// every run whatever the threads' timing. Leaving stops the queue and waits for the thread.
class HeadlessLoads {
public:
    explicit HeadlessLoads(Renderer& renderer);
    ~HeadlessLoads();
    HeadlessLoads(const HeadlessLoads&) = delete;
    HeadlessLoads& operator=(const HeadlessLoads&) = delete;

    void FinishLoads();

private:
    struct Thread;
    Renderer& renderer_;
    std::unique_ptr<Thread> thread_;
};

// The sound kit of a headless game, started as the program starts it with the data folder as its
// base, so that the scenes wait for their sound banks as the game's do; it is heard nowhere (the
// silent output, unless GRAVNOR_SOUND_OUTPUT says otherwise) and stops when this goes.
// GRAVNOR_SOUND_RECORD=<file> appends the kit's record lines of the run to the file.
class HeadlessSound {
public:
    HeadlessSound(vorlin::VrDevice& device, const std::string& dataFolder);
    ~HeadlessSound();
    HeadlessSound(const HeadlessSound&) = delete;
    HeadlessSound& operator=(const HeadlessSound&) = delete;

    bool Started() const { return started_; }

private:
    bool started_ = false;
};

// The game booted in-process as the program boots it, headless on the recording device: Start
// gives it the device, the sound kit, the data folder's files and the game's services; Boot
// starts its scripts and loads; each Frame finishes the loads and runs one renderer frame. Going,
// it ends as the program ends (the updaters dropped, the device handed back).
class HeadlessGame {
public:
    HeadlessGame();
    ~HeadlessGame();
    HeadlessGame(const HeadlessGame&) = delete;
    HeadlessGame& operator=(const HeadlessGame&) = delete;

    // False with the reason when the sound kit does not start.
    bool Start(const std::string& dataFolder, std::string& error);
    void Boot();
    // One frame of the game; false with the reason once its scripts have stopped.
    bool Frame(std::string& error);
    // The scripts run the main flow ("main").
    bool IsRunningMain() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The battle's state after the frame as a trace line has it, without the frame's number:
// "r=ROUND t=COUNT lk=LOCKED | SIDE0 | SIDE1".
std::string BattleStateText();

// Plays the match; false with a reason when the game's scripts stop, or the match does not end
// within the frame limit.
bool RunMatch(const MatchOptions& options, MatchResult& result, std::string& error);

}  // namespace application::battle_run
