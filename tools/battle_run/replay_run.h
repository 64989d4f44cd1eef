// The battle runner's replays: a team match recorded as an online match (scene mode "online") with
// both sides on seeded random input, written as the replay store writes a slot file, and a slot
// file played back (scene mode "replay") through the demo's match script:
//
//   battle_run --teams A,B,C/D,E,F --seed S --input random:R --record-replay FILE [--to-account]
//              [--trace FILE] [--data DIR]
//   battle_run --play-replay FILE [--trace FILE] [--data DIR]
//
// Both print the digest of the trace of the replay's rounds last (match_run.h's trace, kept from
// each round's start of the input to its end), so that a recording and its playback compare.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "battle_run/match_run.h"
#include "core/input_root.h"
#include "save/replay_body.h"

namespace vorlin {
class VrMwcGenerator;
}

namespace application::battle_run {

// The exit code of a slot file the validity test refuses.
inline constexpr int kExitReplayRefused = 2;

// Whether the arguments ask for a replay run (they name --record-replay or --play-replay).
bool AsksForReplay(const std::vector<std::string>& arguments);

// Reads the arguments of either replay run into options.replay (and the match's teams and seed
// for a recording). False with a reason on the first bad argument: fighters 0 to 2, a seed and an
// input seed 0 to 4294967295 ("random:R"), a missing file name.
bool ParseReplayArguments(const std::vector<std::string>& arguments, MatchOptions& options, std::string& error);

// Parses an input source "random:R" (R a seed from 0 to 4294967295) into its seed.
bool ParseRandomInput(const std::string& text, uint32_t& seed);

// Reads the slot file (scrambled, as the store keeps it) into the replay store's hand and tests
// it: false with the reason, naming the file, when it cannot be read, has not the store's length
// or fails the validity test (the failed check).
bool TakeSlotFile(const std::string& path, std::string& error);

// Writes the replay store's body in hand as the store writes a slot file (scrambled); false with
// the reason when there is no body or the file cannot be written.
bool WriteRecordedSlotFile(const std::string& path, std::string& error);

// The input of one recorded side: a held direction that changes every few frames (neutral among
// the nine) and now and then a button or a pair of buttons pressed for a few frames, as device
// bits of the input tree's users.
class RandomPlayer {
public:
    // The device bits of the next frame, drawn from the generator.
    uint32_t Step(vorlin::VrMwcGenerator& random);
    // Lets go of everything.
    void Release();

private:
    uint32_t direction_ = 0;
    int32_t directionFrames_ = 0;
    uint32_t buttons_ = 0;
    int32_t buttonFrames_ = 0;
};

// The two users of the online input (device indices -2 and -3) as a recorded match's sides play
// them: seeded random input from RandomPlayer, drawn only while the replay store records a round
// (nothing otherwise), from a generator of the node's own (never the game's).
class RandomInputNode final : public CustomInputNode {
public:
    explicit RandomInputNode(uint32_t seed);
    ~RandomInputNode() override;

    void Update(InputRoot& root) override;
    int UserCount() const override { return kReplaySides; }
    uint32_t Buttons(int localIndex) const override;
    bool IsLocalUser(int) const override { return false; }
    void Vibrate(int32_t, int) override {}
    void StopVibration(int) override {}
    bool IsConnected(int) const override { return true; }
    int DeviceKind(int) const override { return kInputDeviceControllerPad; }
    int LastInputCode(int, int) const override { return -1; }
    const uint8_t* KeyStates(int, int) const override { return nullptr; }

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The Lua chunk a replay run's game runs in place of its title: the recording (the online match,
// the slot file taken, the save into the account when asked) or the playback (the file's replay
// taken, played back); both end the run at the title's next call. `probeLibrary` names the
// runner's library (BeginMatch, EndMatch, TakeRecording, ReplaySaved).
std::string ReplayChunk(const MatchOptions& options, const char* probeLibrary);

// What a replay run adds to the headless game while it lives: the random input node (a
// recording), the account's store with auto-save on (a recording into the account), the file's
// replay handed to the replay store as a replay waiting to be taken (a playback). False from
// Start with the reason when the account cannot be opened or the file read.
class ReplayEnvironment {
public:
    ReplayEnvironment();
    ~ReplayEnvironment();
    ReplayEnvironment(const ReplayEnvironment&) = delete;
    ReplayEnvironment& operator=(const ReplayEnvironment&) = delete;

    bool Start(const ReplayRun& run, std::string& error);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace application::battle_run
