// The battle runner's online room mode: one side of a room between two processes, each on its own
// account (GRAVNOR_ACCOUNT, XDG_DATA_HOME), through a gravnor-service and the game's own room
// front (OnlineMatchingImpl over the game's client and match session), stepped by the game's
// renderer frame on the recording device at the game's frame rate.
//
//   battle_run --online host --service ADDR --room NAME [--private | --ranked] --frames 0
//     creates a standard room named NAME (a private one with --private, a ranked one with
//     --ranked), says "created NAME", waits for a guest, connects the session with it and says
//     "joined NAME peer GUEST".
//   battle_run --online guest --service ADDR --room NAME [--ranked] --frames 0
//     searches the standard rooms (the ranked ones with --ranked), says "found ROOM net_level L"
//     for each once their delay probes came back, joins the one named NAME, connects the session
//     with its owner and says "joined NAME peer OWNER".
//
// --frames 0 plays no match (online_match_run.h plays them). Failures go to standard error. Exit codes: 0 met; 1 a step
// failed (no room of that name, a refused create or join); 2 bad arguments or a client that cannot start; 3 the service
// was lost; 4 a wait passed its deadline (the message says which).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace application::battle_run {

inline constexpr int kExitRoomFailed = 1;
inline constexpr int kExitRoomBadArguments = 2;
inline constexpr int kExitRoomServiceLost = 3;
inline constexpr int kExitRoomDeadline = 4;

struct OnlineRoomOptions {
    enum class Role { kHost, kGuest };
    Role role = Role::kHost;
    std::string service;  // HOST:PORT of the gravnor-service
    std::string room;     // the room's name
    bool privateRoom = false;
    // A ranked room: its matches end as ranked ones (their scores uploaded), and the side accepts
    // the offer to share a won match's replay.
    bool rankedRoom = false;
    // The agreed frames to play (online_match_run.h); 0: meet and leave without a match.
    int64_t frames = 0;
    // A match run's: the seed of the local player's random input, the checksum file and the replay
    // file (empty: none), the data folder.
    uint32_t inputSeed = 0;
    std::string checksumFile;
    std::string replayFile;
    std::string dataFolder;
};

// Whether the arguments ask for the online room mode (they name --online).
bool AsksForOnlineRoom(const std::vector<std::string>& arguments);

// Reads --online host|guest --service ADDR --room NAME [--private | --ranked] --frames 0, or a match
// run's --online host|guest --service ADDR --room NAME [--ranked] --frames N --input random:SEED
// [--checksums FILE] [--record-replay FILE] [--data DIR]. False with a reason on the first bad
// argument.
bool ParseOnlineRoomArguments(const std::vector<std::string>& arguments, OnlineRoomOptions& options,
                              std::string& error);

// Starts the online client as the game does, on the environment's account and the service
// HOST:PORT, its warnings on standard error, and the leaderboards' look-ups and the statistics'
// request begun; false, said there, when it cannot start.
bool StartOnlineClient(const std::string& service);

// The room kind the options ask for (kRoomStandard, kRoomPrivate or kRoomRanked).
int32_t RoomKindOf(const OnlineRoomOptions& options);

// Runs one side of the room on the environment's account; prints its lines and answers the exit
// code.
int RunOnlineRoom(const OnlineRoomOptions& options);

}  // namespace application::battle_run
