// One fuzzing step over the replay files, shared by the seeded mutation test and the libFuzzer
// target: the bytes are taken as a slot file (read by the save-data store from a temporary account
// into the replay store's file buffer, then taken as the body) and as an upload file (the upload
// reader, then the body handed over as a downloaded replay); each body goes through the validity
// test, and a body it accepts plays its first round back for 600 frames in scene mode "replay"
// through the replay steps and the player controllers of a headless battle stepped frame by frame.
// The battle is started once a process (the game's singletons hold one battle) from the runtime
// data folder. Without the battle (Playback::kReadOnly) the slot file goes straight to the replay
// store's reader, without the account's file round trip.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace replay_fuzz {

// Frames of the first round that a valid body plays.
inline constexpr int kPlayedFrames = 600;

// What became of the bytes taken as one kind of file.
struct FileOutcome {
    bool taken = false;   // the store took a body (a slot file) or the reader accepted the file
    std::string refusal;  // the validity test's reason; empty when the body passed it
    int playedFrames = 0;
};

struct Outcome {
    FileOutcome slot;
    FileOutcome upload;
    // The first broken promise (a body taken other than read, an accepted body that playback
    // cannot hold, a playback that did not run or did not end); empty when the step held.
    std::string broken;
};

// Whether a step plays the bodies the validity test accepts or only reads and checks them.
enum class Playback { kPlay, kReadOnly };

// Starts the temporary account and, with kPlay, the headless battle once a process; false with
// the reason when either cannot start (a second call then answers false at once). Steps need it
// started, and only an environment started with kPlay plays bodies back.
bool StartEnvironment(const std::string& dataFolder, std::string& error, Playback playback = Playback::kPlay);

// The slot file is the bytes laid over zeros of the store's replay length (kept whole when
// longer); the upload file is the bytes as given. Accepted bodies are played when the environment
// holds a battle.
Outcome TakeAndPlay(std::span<const uint8_t> bytes);

}  // namespace replay_fuzz
