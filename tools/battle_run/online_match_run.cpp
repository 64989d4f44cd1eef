// The online match mode: the game headless on the side's account, its title replaced by a chunk
// that runs the game's online flow for the side, the random player on the keyboard, the agreed
// frames' checksums and traces kept at the end of every frame, the voice chat's switch, and the
// paced frame loop that bounds every wait.
#include "battle_run/online_match_run.h"

#include <lauxlib.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "base/mwc_generator.h"
#include "battle/coin_indicator.h"
#include "battle_run/battle_run.h"
#include "battle_run/match_run.h"
#include "battle_run/replay_run.h"
#include "core/controller_settings.h"
#include "core/game_buttons.h"
#include "core/renderer.h"
#include "online/online_matching.h"
#include "online/online_steam_match.h"
#include "online/steam_voice_chat.h"
#include "save/replay_manager.h"
#include "script/lua_library.h"
#include "script/lua_state.h"
#include "script/script_host.h"
#include "shim/input/input.h"
#include "shim/online/client.h"

namespace application::battle_run {
namespace {

using Role = OnlineRoomOptions::Role;

constexpr int kExitMet = 0;
// The runner's library in the main state: what the side's flow tells the runner.
constexpr const char* kRunLibrary = "BattleRun";
constexpr const char* kVoiceArgument = "--voice";
// The variable through which the sound kit's output is chosen, and the audio device's output,
// which voice chat plays on.
constexpr const char* kSoundOutputVariable = "GRAVNOR_SOUND_OUTPUT";
constexpr const char* kDeviceOutput = "device";

// Every wait, in frames of the game's length.
constexpr uint64_t kFrameMs = Renderer::kFrameMilliseconds;
// The game up and its title asked for (the loads of its boot).
constexpr uint64_t kBootMs = 60'000;
// The lockstep waiting for the peer's words: longer, and the peer counts as lost.
constexpr uint64_t kPeerSilenceMs = 10'000;
// Out of a match: the room found or made, the next match started, the room left. The flow's own
// waits (a request, each step before a match) are shorter, so its answer comes first.
constexpr uint64_t kOutOfMatchMs = 90'000;
// A match: the most frames it may take.
constexpr int64_t kMatchFrames = kMatchFrameLimit;
// The frames the side's flow waits for sign-in, and for the host's room in its searches.
constexpr int kSignInFrames = 10 * 60;
constexpr int kSearchFrames = 30 * 60;
// The frames the guest stays in the room after its last match, while the host ends its game.
constexpr int kLingerFrames = 3 * 60;

const char* RoleName(Role role) { return role == Role::kHost ? "host" : "guest"; }

// A line of the run on standard output, out at once for whoever reads it.
void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// A Lua string literal of the text.
std::string Quoted(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\%03u", static_cast<unsigned>(static_cast<unsigned char>(c)));
        quoted += escaped;
    }
    return quoted + "\"";
}

// The chunk that replaces the title: the online team, the primary user, the room made or found
// and joined, the room run unattended until the frames are spent, and what came of it told.
std::string SideChunk(const OnlineRoomOptions& options) {
    const std::string run = kRunLibrary;
    std::string chunk =
        "local kUser = 0\n"
        "local kRoom = " +
        Quoted(options.room) +
        "\n"
        "local function Stay() while true do coroutine.yield() end end\n"
        "local function SignIn()\n"
        "    for _ = 1, " +
        std::to_string(kSignInFrames) +
        " do\n"
        "        Online.AccountConfirm()\n"
        "        if Online.AccountIsPlayable() then return end\n"
        "        coroutine.yield()\n"
        "    end\n"
        "end\n"
        // The guest searches until a room of the name is among those found.
        "local function FindAndJoin(options)\n"
        "    for _ = 1, " +
        std::to_string(kSearchFrames) +
        " do\n"
        "        local found, why = OnlinePlay.FindRooms(kUser, 'standard', options)\n"
        "        if not found then return false, why end\n"
        "        for index = 0, Online.MatchRoomCount() - 1 do\n"
        "            local feature = Online.MatchRoomFeature(index)\n"
        "            if feature and feature.room_name == kRoom then return OnlinePlay.JoinRoom(kUser, index) end\n"
        "        end\n"
        "        coroutine.yield()\n"
        "    end\n"
        "    return false, 'no room named ' .. kRoom .. ' was found'\n"
        "end\n"
        // After a match fought, before the flow saves its replay: the match is over.
        "local save = SaveRecordedReplay\n"
        "function SaveRecordedReplay()\n"
        "    " +
        run +
        ".MatchEnded()\n"
        "    return save()\n"
        "end\n"
        "function Opening() end\n"
        "function Title()\n"
        "    Online.DeviceUp()\n"
        "    KZR.SetPrimaryUserID(kUser)\n"
        "    for slot, member in ipairs(GameConfig.OnlineTeam) do OwnerSetting.SetOnlineTeam(slot - 1, member, 0) end\n"
        "    SignIn()\n"
        "    local options = Online.MatchNewRoomOptionTable()\n"
        "    options.room_name = kRoom\n";
    if (options.role == Role::kHost) {
        chunk +=
            "    local entered, why = OnlinePlay.CreateRoom(kUser, 'standard', options)\n"
            // The host leaves once the guest has gone, so that the guest's match ends in the room.
            "    local function Leave() return " +
            run + ".FramesSpent() and Online.MatchRoomMemberCount() < 2 end\n";
    } else {
        // The guest leaves a while after the last match, once the host is out of it too: a member
        // lost during a game ends the game of the one who stays.
        chunk +=
            "    local entered, why = FindAndJoin(options)\n"
            "    local lingered = 0\n"
            "    local function Leave()\n"
            "        if " +
            run +
            ".FramesSpent() then lingered = lingered + 1 end\n"
            "        return lingered > " +
            std::to_string(kLingerFrames) +
            "\n"
            "    end\n";
    }
    chunk += "    if not entered then " + run +
             ".Failed(why) Stay() end\n"
             "    " +
             run +
             ".InRoom()\n"
             // Once the frames are spent no match begins again.
             "    local function Ready() return not " +
             run +
             ".FramesSpent() end\n"
             "    local answer, failure = OnlinePlay.RunRoom(kUser, { Ready = Ready, Leave = Leave })\n"
             "    if answer == 'left' then " +
             run + ".Left() else " + run +
             ".Lost(failure) end\n"
             "    Stay()\n"
             "end\n";
    return chunk;
}

// ---- The local player ---------------------------------------------------------------------------

// The random player on the first keyboard player's default keys while the lockstep runs (the
// match), hands off otherwise: its device bits pressed as the keys bound to them.
class RandomKeyboard {
public:
    explicit RandomKeyboard(uint32_t seed) : random_(seed) {
        ControllerSettings::Instance().SetDefaultKeys();
        shim::input::SetKeySource([this](shim::input::KeyStateBlock& keys) { Press(keys); });
    }
    ~RandomKeyboard() { shim::input::SetKeySource({}); }
    RandomKeyboard(const RandomKeyboard&) = delete;
    RandomKeyboard& operator=(const RandomKeyboard&) = delete;

private:
    // Bound keys are held with the top bit of their state.
    static constexpr uint8_t kHeld = 0x80;
    static constexpr uint8_t kUnbound = 0xFF;

    void Press(shim::input::KeyStateBlock& keys) {
        if (!OnlineSteamMatch::Instance().IsGameSync()) {
            player_.Release();
            return;
        }
        const uint32_t bits = player_.Step(random_);
        const KeyCodeTable& codes = ControllerSettings::kKeyboardPlayer1Defaults;
        for (size_t action = 0; action < kBindableActions.size(); ++action) {
            const uint32_t bit = kBindableActions[action].deviceBit;
            if (bit != 0 && (bits & bit) == bit && codes[action] != kUnbound) keys[codes[action]] = kHeld;
        }
    }

    vorlin::VrMwcGenerator random_;
    RandomPlayer player_;
};

// ---- The side's run ----------------------------------------------------------------------------

// What the side's flow told and the agreed frames seen: their checksums, each match's trace.
struct SideRun final : RendererHook {
    const OnlineRoomOptions& options;
    std::ofstream checksums;
    int64_t agreedFrames = 0;
    int32_t lastReadFrame = 0;
    // The frames the lockstep has stalled in a row.
    uint64_t stalledFrames = 0;
    bool inMatch = false;
    int matches = 0;
    std::string matchTrace;
    int64_t matchFrames = 0;
    std::string runTrace;
    bool replayTaken = false;
    // The run's end: the exit code and, for a failure, its message.
    std::optional<int> exit;

    explicit SideRun(const OnlineRoomOptions& o) : options(o) {}

    // The first end is the run's; a failure is said on standard error.
    void End(int code, const std::string& message = {}) {
        if (exit) return;
        exit = code;
        if (!message.empty()) std::fprintf(stderr, "battle_run: %s: %s\n", RoleName(options.role), message.c_str());
    }

    // Frame end: a frame the lockstep played is an agreed frame.
    void OnRendererEvent(uint32_t) override {
        const LockstepView lockstep = OnlineSteamMatch::Instance().Lockstep();
        inMatch = lockstep.syncState == OnlineSteamMatch::kSyncRunning;
        if (!inMatch || lockstep.readFrame == lastReadFrame) {
            if (!inMatch) lastReadFrame = 0;
            stalledFrames = inMatch ? stalledFrames + 1 : 0;
            return;
        }
        stalledFrames = 0;
        lastReadFrame = lockstep.readFrame;
        const std::string state = BattleStateText();
        std::string pair(sizeof lockstep.agreedPair, '\0');
        for (size_t byte = 0; byte < pair.size(); ++byte)
            pair[byte] = static_cast<char>(lockstep.agreedPair >> (8 * byte));
        if (checksums.is_open()) checksums << agreedFrames << " " << HexDigest(Digest(pair + state)) << "\n";
        ++agreedFrames;
        // The match's digest covers its recorded frames, those its replay plays back.
        if (!ReplayManager::Instance().IsRecording()) return;
        matchTrace += std::to_string(matchFrames) + " " + state + "\n";
        ++matchFrames;
    }

    static std::string HexDigest(uint64_t digest) {
        char text[24];
        std::snprintf(text, sizeof text, "%016" PRIx64, digest);
        return text;
    }

    // A match was fought: its digest said, the first one's replay written.
    void MatchEnded() {
        ++matches;
        Say("match " + std::to_string(matches) + " digest " + HexDigest(Digest(matchTrace)));
        runTrace += matchTrace;
        matchTrace.clear();
        matchFrames = 0;
        if (options.replayFile.empty() || replayTaken) return;
        replayTaken = true;
        std::string error;
        if (!WriteRecordedSlotFile(options.replayFile, error)) End(kExitRoomFailed, error);
    }
};

SideRun* activeRun = nullptr;

// The text argument of a call, or the fallback.
std::string TextArgument(LuaStack* stack, const char* fallback) {
    const char* text = lua_tostring(stack->State(), 1);
    return text && *text ? text : fallback;
}

int InRoom(LuaStack*) {
    if (activeRun) Say((activeRun->options.role == Role::kHost ? "created " : "joined ") + activeRun->options.room);
    return 0;
}

int MatchEnded(LuaStack*) {
    if (activeRun) activeRun->MatchEnded();
    return 0;
}

int FramesSpent(LuaStack* stack) {
    lua_pushboolean(stack->State(), activeRun && activeRun->agreedFrames >= activeRun->options.frames);
    return 1;
}

// The room could not be made or joined.
int Failed(LuaStack* stack) {
    if (activeRun) activeRun->End(kExitRoomFailed, TextArgument(stack, "the room could not be entered"));
    return 0;
}

// The room was lost: the other player or the service.
int Lost(LuaStack* stack) {
    if (activeRun)
        activeRun->End(kExitRoomServiceLost, "the room was lost: " + TextArgument(stack, "the other player left"));
    return 0;
}

int Left(LuaStack*) {
    if (activeRun) activeRun->End(kExitMet);
    return 0;
}

constexpr LuaLibEntry kRunEntries[] = {
    {"InRoom", InRoom}, {"MatchEnded", MatchEnded}, {"FramesSpent", FramesSpent}, {"Failed", Failed}, {"Lost", Lost},
    {"Left", Left},     {nullptr, nullptr},
};

// Puts the side's chunk into the main Lua state; false with the reason when it does not run.
bool InstallChunk(const OnlineRoomOptions& options, std::string& error) {
    if (!MainLuaState) {
        error = "the game has no script state";
        return false;
    }
    lua_State* L = MainLuaState->MainState();
    const int top = lua_gettop(L);
    MainLuaState->RegisterLibrary(kRunLibrary, kRunEntries);
    lua_settop(L, top);
    const std::string chunk = SideChunk(options);
    std::string why;
    const bool ran = MainLuaState->RunChunk(chunk.data(), chunk.size(), "BattleRunOnline", &why) == 0;
    lua_settop(L, top);
    if (!ran) error = "the side's flow did not run: " + why;
    return ran;
}

// The frames of a wait of `ms`.
constexpr uint64_t Frames(uint64_t ms) { return ms / kFrameMs; }

// ---- Voice chat ----------------------------------------------------------------------------------

// --voice: voice chat with the peer switched on once the session with it is connected (once: the
// run stays in one room), and what it did told at the end.
class RunVoice {
public:
    RunVoice(bool asked, Role role) : asked_(asked), role_(role) {}

    // After a frame: the switch, once the session is connected. A refused switch is said; the
    // matches go on without voice.
    void AfterFrame() {
        if (!asked_ || switched_ || !OnlineMatching::Instance().IsSessionConnected()) return;
        switched_ = true;
        if (!ActivateRoomVoiceChat())
            std::fprintf(stderr, "battle_run: %s: voice chat was refused; the matches go on without it\n",
                         RoleName(role_));
    }

    // Keeps the voice chat's counts while the match session still holds them.
    void TakeCounts() {
        if (asked_) counts_ = OnlineSteamMatch::Instance().VoiceChat().Counts();
    }

    // Says "voice sent S heard H keepalives K dropped D" when voice was asked for.
    void SayCounts() const {
        if (!asked_) return;
        Say("voice sent " + std::to_string(counts_.sent) + " heard " + std::to_string(counts_.heard) + " keepalives " +
            std::to_string(counts_.keepAlives) + " dropped " + std::to_string(counts_.dropped));
    }

private:
    bool asked_;
    Role role_;
    bool switched_ = false;
    VoiceCounts counts_;
};

}  // namespace

// ---- The probe ---------------------------------------------------------------------------------

struct OnlineSideProbe::State {
    SideRun run;
    RandomKeyboard keyboard;
    bool installed = false;
    bool signedIn = false;
    uint64_t outOfMatch = 0;
    int64_t matchFrames = 0;

    explicit State(const OnlineRoomOptions& options) : run(options), keyboard(options.inputSeed) {}
};

OnlineSideProbe::OnlineSideProbe(const OnlineRoomOptions& options) : state_(std::make_unique<State>(options)) {
    activeRun = &state_->run;
}

OnlineSideProbe::~OnlineSideProbe() {
    if (activeRun == &state_->run) activeRun = nullptr;
}

bool OnlineSideProbe::OpenChecksums(std::string& error) {
    const std::string& file = state_->run.options.checksumFile;
    if (file.empty()) return true;
    state_->run.checksums.open(file, std::ios::binary | std::ios::trunc);
    if (!state_->run.checksums) error = "cannot write the checksum file " + file;
    return static_cast<bool>(state_->run.checksums);
}

bool OnlineSideProbe::Install(std::string& error) {
    if (state_->installed) return true;
    if (!InstallChunk(state_->run.options, error)) {
        Fail(error);
        return false;
    }
    state_->installed = true;
    Renderer::Instance().AttachHook(state_->run, kFrameEnd);
    return true;
}

bool OnlineSideProbe::IsInstalled() const { return state_->installed; }

// The waits: each is bounded, and a lost service or peer ends the run.
void OnlineSideProbe::AfterFrame(const shim::online::Client& client) {
    State& s = *state_;
    SideRun& run = s.run;
    if (run.exit) return;
    if (!s.installed && s.outOfMatch > Frames(kBootMs))
        return run.End(kExitRoomDeadline, "the game did not boot within " + std::to_string(kBootMs / 1000) + " s");
    s.signedIn = s.signedIn || client.signed_in();
    if (s.signedIn && !client.signed_in()) return run.End(kExitRoomServiceLost, "the service was lost");
    if (run.stalledFrames > Frames(kPeerSilenceMs))
        return run.End(kExitRoomServiceLost,
                       "the peer was lost: no input from it for " + std::to_string(kPeerSilenceMs / 1000) + " s");
    s.outOfMatch = run.inMatch ? 0 : s.outOfMatch + 1;
    s.matchFrames = run.inMatch ? s.matchFrames + 1 : 0;
    if (s.outOfMatch > Frames(kOutOfMatchMs))
        return run.End(kExitRoomDeadline,
                       "no match began or ended within " + std::to_string(kOutOfMatchMs / 1000) + " s out of a match");
    if (s.matchFrames > kMatchFrames)
        return run.End(kExitRoomDeadline, "a match took more than " + std::to_string(kMatchFrames) + " frames");
}

void OnlineSideProbe::Fail(const std::string& message) { state_->run.End(kExitRoomFailed, message); }

std::optional<int> OnlineSideProbe::Exit() const { return state_->run.exit; }

std::string OnlineSideProbe::Summary() const {
    const SideRun& run = state_->run;
    return "frames " + std::to_string(run.agreedFrames) + " digest " + SideRun::HexDigest(Digest(run.runTrace));
}

// ---- The runner ----------------------------------------------------------------------------------

namespace {

// The paced frames of the side until its run ends.
void PlaySide(HeadlessGame& game, OnlineSideProbe& probe, RunVoice& voice, const shim::online::Client& client) {
    using Clock = std::chrono::steady_clock;
    std::string error;
    while (!probe.Exit()) {
        const auto start = Clock::now();
        if (!game.Frame(error)) return probe.Fail(error);
        if (!probe.IsInstalled() && game.IsRunningMain() && !probe.Install(error)) return;
        probe.AfterFrame(client);
        voice.AfterFrame();
        std::this_thread::sleep_until(start + std::chrono::milliseconds(kFrameMs));
    }
}

}  // namespace

bool TakeVoiceArgument(std::vector<std::string>& arguments) {
    const auto taken = std::remove(arguments.begin(), arguments.end(), kVoiceArgument);
    const bool asked = taken != arguments.end();
    arguments.erase(taken, arguments.end());
    return asked;
}

int RunOnlineMatch(const OnlineRoomOptions& options, bool voice) {
    // Voice chat is heard on the audio device, unless the environment chose the sound kit's output.
    if (voice) ::setenv(kSoundOutputVariable, kDeviceOutput, 0);
    RunVoice runVoice(voice, options.role);
    // As the game starts: the online client, and the player's saved data on.
    std::optional<int> exit;
    std::string summary;
    {
        OnlineSideProbe probe(options);
        std::string error;
        if (!probe.OpenChecksums(error)) {
            std::fprintf(stderr, "battle_run: %s\n", error.c_str());
            return kExitRoomBadArguments;
        }
        if (!StartOnlineClient(options)) return kExitRoomBadArguments;
        CoinIndicator::Instance().SetAutoSave(true);
        {
            HeadlessGame game;
            if (!game.Start(options.dataFolder, error)) {
                probe.Fail(error);
            } else {
                game.Boot();
                PlaySide(game, probe, runVoice, shim::online::default_client());
            }
            runVoice.TakeCounts();
            OnlineSteamMatch::Instance().Shutdown();
        }
        exit = probe.Exit();
        summary = probe.Summary();
    }
    shim::online::shutdown();
    runVoice.SayCounts();
    if (exit == kExitMet) Say(summary);
    return *exit;
}

}  // namespace application::battle_run
