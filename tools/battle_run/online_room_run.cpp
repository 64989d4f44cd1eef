// The online room mode: the arguments, the game's room front over the game's client and match
// session, and the frame loop that steps them as the game does (the renderer's frame, whose
// frame-end hooks run the client's callbacks and then the front's pending step), paced at the
// game's frame rate. Every wait is bounded by a number of frames.
#include "battle_run/online_room_run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "battle_run/battle_run.h"
#include "battle_run/replay_run.h"
#include "core/end_backstop.h"
#include "core/renderer.h"
#include "fake_platform_device.h"
#include "online/leaderboards.h"
#include "online/online_matching.h"
#include "online/online_matching_local.h"
#include "online/online_steam_match.h"
#include "online/steam_stats.h"
#include "shim/online/client.h"

namespace application::battle_run {
namespace {

using Role = OnlineRoomOptions::Role;

constexpr const char* kOnlineArgument = "--online";
constexpr const char* kPrivateArgument = "--private";
constexpr const char* kRankedArgument = "--ranked";
constexpr int kExitMet = 0;

// How long each wait may take, counted in frames of the game's length.
constexpr uint64_t kFrameMs = Renderer::kFrameMilliseconds;
// Sign-in to the service.
constexpr uint64_t kSignInMs = 10'000;
// A front operation always settles: every call of the client answers within its time-out.
constexpr uint64_t kOperationMs = shim::online::Client::kCallTimeoutMs + 5'000;
// The found rooms' delay probes.
constexpr uint64_t kProbeMs = 5'000;
// A guest in the host's room.
constexpr uint64_t kGuestMs = 30'000;
// The session's ticket check, either way.
constexpr uint64_t kSessionMs = 15'000;
// How long the host stays once met, so that the guest's session settles before the room goes.
constexpr uint64_t kLingerMs = 2'000;

const char* RoleName(Role role) { return role == Role::kHost ? "host" : "guest"; }

// What an operation of the front ended with: the error the front reported to the scripts when it
// refused the operation outright, else the operation's own.
int32_t SettledError(OnlineMatching& front) {
    return front.CachedError() != kMatchingErrorNone ? front.CachedError() : front.GetLastError();
}

// The exit code of a failed operation: a lost service, or a plain failure.
int ExitOfError(int32_t error) {
    return error == kMatchingErrorSignedOut || error == kMatchingErrorServerLost ? kExitRoomServiceLost
                                                                                 : kExitRoomFailed;
}

// ---- One side of the room ----------------------------------------------------------------------

class RoomSide {
public:
    RoomSide(const OnlineRoomOptions& options, shim::online::Client& client, OnlineMatchingImpl& front)
        : options_(options), client_(client), front_(front) {}

    // Sign-in, the side's part, and leaving the room whatever came of it; the exit code.
    int Run() {
        if (!FramesUntil("sign-in to the service " + options_.service, kSignInMs,
                         [this] { return client_.signed_in(); }))
            return exit_;
        signedIn_ = true;
        const int code = options_.role == Role::kHost ? Host() : Guest();
        front_.LeaveRoom();
        Frame();
        return code;
    }

private:
    // The first failure is the run's: said once on standard error.
    int Fail(int code, const std::string& message) {
        if (exit_ == kExitMet) {
            std::fprintf(stderr, "battle_run: %s: %s\n", RoleName(options_.role), message.c_str());
            exit_ = code;
        }
        return exit_;
    }

    // A line of the run's progress, on the runner's results.
    void Say(const std::string& line) { SayResult(line); }

    // One frame of the game: its frame-end hooks run the client's callbacks and the front's step.
    void Frame() {
        const auto start = std::chrono::steady_clock::now();
        Renderer::Instance().RenderFrame();
        std::this_thread::sleep_until(start + std::chrono::milliseconds(kFrameMs));
    }

    // Frames until `done` holds; false (the run failed) when the service is lost or the frames of
    // `ms` pass.
    bool FramesUntil(const std::string& waitingFor, uint64_t ms, const std::function<bool()>& done) {
        for (uint64_t frame = 0; frame <= ms / kFrameMs; ++frame) {
            if (EndAsked()) {
                Fail(kExitRoomFailed, kEndAskedReason);
                return false;
            }
            if (signedIn_ && !client_.signed_in()) {
                Fail(kExitRoomServiceLost, "signed out of the service while waiting for " + waitingFor);
                return false;
            }
            if (done()) return true;
            Frame();
        }
        Fail(kExitRoomDeadline, "no " + waitingFor + " within " + std::to_string(ms / 1000) + " s (" +
                                    std::to_string(ms / kFrameMs) + " frames)");
        return false;
    }

    // Frames until the front's operation settled; false (the run failed) when it failed.
    bool Settle(const std::string& operation) {
        if (!FramesUntil("answer to the " + operation, kOperationMs, [this] { return !front_.IsBusy(); })) return false;
        const int32_t error = SettledError(front_);
        if (error == kMatchingErrorNone) return true;
        Fail(ExitOfError(error), "the " + operation + " failed (" + MatchingErrorName(error) + ")");
        return false;
    }

    // The session with the room's other member, until both sides accepted each other.
    bool ConnectSession() {
        front_.ConnectSession();
        return FramesUntil("connected session in room " + options_.room, kSessionMs,
                           [this] { return front_.IsSessionConnected(); });
    }

    // The name on the member record at the position; empty while no member is there.
    std::string PeerName(int32_t position) const { return front_.GetRoomMember(position).GetPlayerName(); }

    // The host: the room, a guest in it, the session with the guest; then it stays a while.
    int Host() {
        const int32_t kind = RoomKindOf(options_);
        front_.CreateRoomFromOptions(OnlineMatching::MakeRoomOptions(&options_.room, kind));
        if (!Settle("creation of room " + options_.room)) return exit_;
        Say("created " + front_.GetRoomSettings().name);
        if (!FramesUntil("guest in room " + options_.room, kGuestMs,
                         [this] { return !PeerName(OnlineMatching::kGuestPosition).empty(); }))
            return exit_;
        if (!ConnectSession()) return exit_;
        Say("joined " + front_.GetRoomSettings().name + " peer " + PeerName(OnlineMatching::kGuestPosition));
        // The guest leaves once its side is connected too; a guest that does not is not waited for.
        for (uint64_t frame = 0; frame < kLingerMs / kFrameMs && !PeerName(OnlineMatching::kGuestPosition).empty();
             ++frame)
            Frame();
        return kExitMet;
    }

    // The guest: the rooms of the kind with their measured net levels, the one of the name joined,
    // the session with its owner.
    int Guest() {
        const int32_t kind = RoomKindOf(options_);
        front_.SearchRoomFromOptions(OnlineMatching::MakeRoomOptions(nullptr, kind), 0, false);
        const bool searched =
            FramesUntil("answer to the room search", kOperationMs, [this] { return !front_.IsBusy(); });
        if (!searched) return exit_;
        const int32_t error = SettledError(front_);
        if (error != kMatchingErrorNone && error != kMatchingErrorNoSuchRoom)
            return Fail(ExitOfError(error), std::string("the room search failed (") + MatchingErrorName(error) + ")");
        if (!FramesUntil("delay probes of the found rooms", kProbeMs, [this] { return front_.RoomsAreReady(); }))
            return exit_;
        int32_t named = -1;
        for (int32_t i = 0; i < front_.GetRoomCount(); ++i) {
            const RoomSearchResult& result = front_.GetSearchResult(i);
            Say("found " + result.options.name + " net_level " + std::to_string(result.host.measuredNetLevel));
            if (named < 0 && result.options.name == options_.room) named = i;
        }
        if (named < 0)
            return Fail(kExitRoomFailed, "no room named " + options_.room + " was found (" +
                                             std::to_string(front_.GetRoomCount()) + " found)");
        front_.JoinRoom(named);
        if (!Settle("join of room " + options_.room)) return exit_;
        if (!ConnectSession()) return exit_;
        Say("joined " + front_.GetRoomSettings().name + " peer " + PeerName(OnlineMatching::kOwnerPosition));
        return kExitMet;
    }

    const OnlineRoomOptions& options_;
    shim::online::Client& client_;
    OnlineMatchingImpl& front_;
    bool signedIn_ = false;
    int exit_ = kExitMet;
};

}  // namespace

// ---- Arguments -----------------------------------------------------------------------------------

bool AsksForOnlineRoom(const std::vector<std::string>& arguments) {
    return std::find(arguments.begin(), arguments.end(), kOnlineArgument) != arguments.end();
}

bool ParseOnlineRoomArguments(const std::vector<std::string>& arguments, OnlineRoomOptions& options,
                              std::string& error) {
    std::vector<std::string> valued;
    for (const std::string& argument : arguments) {
        if (argument == kPrivateArgument)
            options.privateRoom = true;
        else if (argument == kRankedArgument)
            options.rankedRoom = true;
        else
            valued.push_back(argument);
    }
    std::map<std::string, std::string> given;
    if (!CollectArguments(valued, {kOnlineArgument, "--service", "--room", "--frames"}, given, error)) return false;
    const std::map<std::string, ArgumentReader> readers = {
        {kOnlineArgument,
         [&](const std::string& value) {
             options.role = value == "host" ? Role::kHost : Role::kGuest;
             return value == "host" || value == "guest";
         }},
        {"--service", KeepText(options.service)},
        {"--room",
         [&](const std::string& value) {
             options.room = value;
             return !value.empty();
         }},
        {"--frames",
         [&](const std::string& value) {
             uint64_t frames = 0;
             if (!ParseNumber(value, static_cast<uint64_t>(kFrameLimit), frames)) return false;
             options.frames = static_cast<int64_t>(frames);
             return true;
         }},
        // A match run's.
        {"--input", [&](const std::string& value) { return ParseRandomInput(value, options.inputSeed); }},
        {"--checksums", KeepText(options.checksumFile)},
        {"--record-replay", KeepText(options.replayFile)},
        {"--data", KeepText(options.dataFolder)},
    };
    if (!ReadArguments(given, readers, error)) return false;
    if (options.service == shim::online::Config::kLocalService) {
        error = "--service local: the service inside the game has no other player; name a service HOST:PORT";
        return false;
    }
    const bool match = options.frames > 0;
    for (const char* name : {"--input", "--checksums", "--record-replay", "--data"}) {
        if (!match && given.contains(name)) {
            error = std::string(name) + " belongs to a match: --frames 0 plays none";
            return false;
        }
    }
    if (match && !given.contains("--input")) {
        error = "--frames " + std::to_string(options.frames) + ": a match needs the local player's --input random:SEED";
        return false;
    }
    if (options.privateRoom && options.rankedRoom) {
        error = "--private and --ranked: a room is of one kind";
        return false;
    }
    if (match && options.privateRoom) {
        error = "--private: a match's guest finds its room by a search, which finds no private room";
        return false;
    }
    return true;
}

// ---- The run -------------------------------------------------------------------------------------

bool StartOnlineClient(const std::string& service) {
    shim::online::Config config = shim::online::Config::from_environment();
    config.service = service;
    const shim::online::InitResult started = shim::online::init(config);
    if (!started.ok) {
        std::fprintf(stderr, "battle_run: the online client cannot start on --service %s: %s\n", service.c_str(),
                     started.message.c_str());
        return false;
    }
    // The client's warnings (a voice source refused, the service lost) say why on standard error.
    shim::online::default_client().set_warning_hook([](int, std::string_view text) {
        std::fprintf(stderr, "battle_run: %.*s\n", static_cast<int>(text.size()), text.data());
    });
    // As the game starts: the boards looked up (the ranked matches' scores go to them) and the
    // statistics asked for.
    SteamLeaderboardDetails::Instance().Update();
    SteamStats::Instance().Request();
    return true;
}

int32_t RoomKindOf(const OnlineRoomOptions& options) {
    if (options.rankedRoom) return kRoomRanked;
    return options.privateRoom ? kRoomPrivate : kRoomStandard;
}

int RunOnlineRoom(const OnlineRoomOptions& options) {
    if (!StartOnlineClient(options.service)) return kExitRoomBadArguments;
    Renderer& renderer = Renderer::Instance();
    renderer.SetDevice(gravnor_test::MakeFakeDevice().first);
    int code = kExitMet;
    {
        RoomSide side(options, shim::online::default_client(), OnlineMatchingImpl::Game());
        code = side.Run();
    }
    OnlineSteamMatch::Instance().Shutdown();
    shim::online::shutdown();
    renderer.Shutdown();
    return code;
}

}  // namespace application::battle_run
