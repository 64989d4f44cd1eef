// The battle runner's online match mode: one side of online play between two processes, each on
// its own account (GRAVNOR_ACCOUNT, XDG_DATA_HOME), through a gravnor-service. The game is booted
// in-process headless (match_run.h's HeadlessGame) and plays its own online flow (online.lua) in
// place of its title: the host creates the standard room NAME (a ranked one with --ranked), the
// guest searches the rooms of that kind until it finds NAME and joins it, and both stay in the
// room, ready whenever the room waits for them, match after match, until N agreed frames have been
// played (a ranked room's matches end as ranked ones, their scores uploaded, and a side offered to
// share a won match's replay accepts); then the guest leaves, and the host once the guest has
// gone. The local player is a seeded random player (RandomPlayer) pressing the keyboard's default
// keys of the credit line's primary user while the lockstep runs, so that its input reaches the
// peer through the game's own input path. Frames are paced at the
// renderer's frame length: the peer's lockstep runs in real time.
//
//   battle_run --online host|guest --service ADDR --room NAME [--ranked] --frames N
//              --input random:SEED [--checksums FILE] [--record-replay FILE] [--data DIR] [--voice]
//
// An agreed frame is a frame the lockstep played (both players' words there). Lines said:
//   created NAME                 the host is in its room
//   joined NAME                  the guest is in the host's room
//   match K digest HEX           at the end of each match fought (K from 1): the digest of the
//                                match's trace, one line an agreed frame ("FRAME STATE", FRAME from
//                                the match's first agreed frame, STATE as match_run's trace has it)
//   match K replay OUTCOME       after it when its replay was offered for sharing: "shared",
//                                "refused" or "not shared: WHY"
//   stalled S frames longest L   before the last: the frames the lockstep waited for the peer's
//                                input, in all and the most in a row
//   frames N digest HEX          last: the agreed frames of the run and the digest of all its matches'
//                                traces
// --checksums FILE: one line "FRAME HEX" an agreed frame, FRAME from the run's first agreed frame,
// HEX the 64-bit FNV-1a of the agreed input pair (8 bytes, side 0's word first, little-endian) and
// the battle's state after the frame. --record-replay FILE: every match fought as a slot file, the
// first as FILE and match K after it as FILE.K.
// --voice: the sound kit plays on the audio device (GRAVNOR_SOUND_OUTPUT may say otherwise) and
// voice chat with the peer is switched on once the session with it is connected, once a room
// stay (GRAVNOR_VOICE_SOURCE=FILE.wav stands in for the microphone); a refused switch is said on
// standard error and the matches go on. Before the last line:
//   voice sent S heard H keepalives K dropped D   the voice chat's counts over the run
// Exit codes: 0 the frames played and the room left; 1 a step failed (no room, a refused request,
// a file not written); 2 bad arguments or a client that cannot start; 3 the peer or the service was
// lost (said on standard error); 4 a wait passed its deadline.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "battle_run/online_room_run.h"

namespace shim::online {
class Client;
}

namespace application::battle_run {

// One side's online flow inside a running game, as the runner plays it: the random player on the
// keyboard from the start; once the game's scripts run "main", Install puts the side's flow in
// place of its title, and from then on every agreed frame is kept at the frame's end (the
// checksums, each match's trace and digest, the first match's replay). AfterFrame, once a frame,
// bounds every wait and ends the run on a lost service or peer. The runner's headless game and a
// windowed game use it alike; it must outlive the game's frames.
class OnlineSideProbe {
public:
    explicit OnlineSideProbe(const OnlineRoomOptions& options);
    ~OnlineSideProbe();
    OnlineSideProbe(const OnlineSideProbe&) = delete;
    OnlineSideProbe& operator=(const OnlineSideProbe&) = delete;

    // Opens the options' checksum file, when they name one; false with the reason.
    bool OpenChecksums(std::string& error);
    // Puts the side's flow into the main Lua state; false (the run failed) with the reason.
    bool Install(std::string& error);
    bool IsInstalled() const;
    void AfterFrame(const shim::online::Client& client);
    // Ends the run as failed (exit 1), saying why on standard error.
    void Fail(const std::string& message);
    // The run's exit code (the header's), once it has ended.
    std::optional<int> Exit() const;
    // "stalled S frames longest L": the frames of the run the lockstep waited for the peer's
    // input, and the most of them in a row.
    std::string Stalls() const;
    // "frames N digest HEX": the agreed frames so far and the digest of the matches' traces.
    std::string Summary() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Takes --voice out of the arguments; whether it was there.
bool TakeVoiceArgument(std::vector<std::string>& arguments);

// Plays the side's online matches, on voice chat with `voice`; prints its lines and answers the
// exit code. The options have frames above 0 and an input seed.
int RunOnlineMatch(const OnlineRoomOptions& options, bool voice = false);

// The replay download: the game headless on its own account (GRAVNOR_ACCOUNT, XDG_DATA_HOME) at
// the service signs in, finds the board of the name among those the rankings screen shows
// ("Player Rank", "Total Wins", the month's "Total Monthly Wins_<year>_<month>"), reads the page
// holding the rank through the ranking browse ("Online" functions, as the screen does), downloads
// the replay shared on that row through the browse with its checks, takes it into the replay store
// (SetDownloadData) and writes it as a replay file that --play-replay plays:
//
//   battle_run --download-replay RANK --board NAME FILE --service HOST:PORT [--data DIR]
//
// Says "downloaded rank RANK on the board "NAME" to FILE" once written. Exit codes: 0 written; 1 no
// board of the name, no entry or no replay at the rank (said on standard error, naming board and
// rank; no file), a download refused or a file not written; 2 bad arguments or a client that
// cannot start; 3 the service lost; 4 a wait passed its deadline.
struct ReplayDownloadOptions {
    int32_t rank = 0;     // 1 the first
    std::string board;    // the board's name
    std::string file;     // the replay file written
    std::string service;  // HOST:PORT of the gravnor-service
    std::string dataFolder;
};

// Whether the arguments ask for a replay download (they name --download-replay).
bool AsksForReplayDownload(const std::vector<std::string>& arguments);

// Reads --download-replay RANK --board NAME FILE --service HOST:PORT [--data DIR]. False with a
// reason on the first bad argument: a rank from 1, a board name, exactly one FILE.
bool ParseReplayDownloadArguments(const std::vector<std::string>& arguments, ReplayDownloadOptions& options,
                                  std::string& error);

// Downloads the replay; prints its line and answers the exit code.
int RunReplayDownload(const ReplayDownloadOptions& options);

}  // namespace application::battle_run
