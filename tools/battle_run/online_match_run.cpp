// The online match mode: the game headless on the side's account, its title replaced by a chunk
// that runs the game's online flow for the side, the random player on the keyboard, the agreed
// frames' checksums and traces kept at the end of every frame, the voice chat's switch, and the
// paced frame loop that bounds every wait.
#include "battle_run/online_match_run.h"

#include <lauxlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "base/mwc_generator.h"
#include "battle/status/coin_indicator.h"
#include "battle_run/battle_run.h"
#include "battle_run/match_run.h"
#include "battle_run/replay_run.h"
#include "core/controller_settings.h"
#include "core/game_buttons.h"
#include "core/renderer.h"
#include "online/leaderboards.h"
#include "online/online_matching.h"
#include "online/online_steam_match.h"
#include "online/ranking_browse.h"
#include "online/steam_voice_chat.h"
#include "save/replay_manager.h"
#include "script/lua_library.h"
#include "script/lua_state.h"
#include "script/script_gate.h"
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

// A line of the run, on the runner's results.
void Say(const std::string& line) { SayResult(line); }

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
        "local kKind = " +
        Quoted(options.rankedRoom ? "ranked" : "standard") +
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
        "        local found, why = OnlinePlay.FindRooms(kUser, kKind, options)\n"
        "        if not found then return false, why end\n"
        "        for index = 0, Online.MatchRoomCount() - 1 do\n"
        "            local feature = Online.MatchRoomFeature(index)\n"
        "            if feature and feature.room_name == kRoom then return OnlinePlay.JoinRoom(kUser, index) end\n"
        "        end\n"
        "        coroutine.yield()\n"
        "    end\n"
        "    return false, 'no room named ' .. kRoom .. ' was found'\n"
        "end\n"
        // After a match fought (and its replay offered), before the flow saves its replay: the match
        // is over.
        "local save = SaveRecordedReplay\n"
        "function SaveRecordedReplay()\n"
        "    " +
        run +
        ".MatchEnded(OnlinePlay.shared)\n"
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
            "    local entered, why = OnlinePlay.CreateRoom(kUser, kKind, options)\n"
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
    // The frames the lockstep has stalled in a row, in all, and the most in a row.
    uint64_t stalledFrames = 0;
    uint64_t stalledInAll = 0;
    uint64_t longestStall = 0;
    bool inMatch = false;
    int matches = 0;
    std::string matchTrace;
    int64_t matchFrames = 0;
    std::string runTrace;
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
            stalledInAll += inMatch ? 1 : 0;
            longestStall = std::max(longestStall, stalledFrames);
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

    // What came of a replay's offer as a line says it: "shared", "refused", or "not shared: WHY".
    static std::string ReplayOutcome(const std::string& shared) {
        return shared == "shared" || shared == "refused" ? shared : "not shared: " + shared;
    }

    // A match was fought: its digest said, what came of its replay's offer said when it was
    // offered ("shared", "refused" or why it was not shared), its replay written (the first
    // match's to the file named, match K's to that name and ".K").
    void MatchEnded(const std::optional<std::string>& shared) {
        ++matches;
        Say("match " + std::to_string(matches) + " digest " + HexDigest(Digest(matchTrace)));
        if (shared) Say("match " + std::to_string(matches) + " replay " + ReplayOutcome(*shared));
        runTrace += matchTrace;
        matchTrace.clear();
        matchFrames = 0;
        if (options.replayFile.empty()) return;
        const std::string file = options.replayFile + (matches > 1 ? "." + std::to_string(matches) : "");
        std::string error;
        if (!WriteRecordedSlotFile(file, error)) End(kExitRoomFailed, error);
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

// MatchEnded([shared]): what came of the replay's offer, nil when none was offered.
int MatchEnded(LuaStack* stack) {
    const char* shared = lua_tostring(stack->State(), 1);
    if (activeRun) activeRun->MatchEnded(shared ? std::optional<std::string>(shared) : std::nullopt);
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
    const bool ran = ScriptGate(L, ScriptEntry::kToolScript).Run(*MainLuaState, chunk, "BattleRunOnline", &why) == 0;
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

std::string OnlineSideProbe::Stalls() const {
    const SideRun& run = state_->run;
    return "stalled " + std::to_string(run.stalledInAll) + " frames longest " + std::to_string(run.longestStall);
}

std::string OnlineSideProbe::Summary() const {
    const SideRun& run = state_->run;
    return "frames " + std::to_string(run.agreedFrames) + " digest " + HexDigest(Digest(run.runTrace));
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
    std::string stalls;
    std::string summary;
    {
        OnlineSideProbe probe(options);
        std::string error;
        if (!probe.OpenChecksums(error)) {
            std::fprintf(stderr, "battle_run: %s\n", error.c_str());
            return kExitRoomBadArguments;
        }
        if (!StartOnlineClient(options.service)) return kExitRoomBadArguments;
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
        stalls = probe.Stalls();
        summary = probe.Summary();
    }
    shim::online::shutdown();
    runVoice.SayCounts();
    Say(stalls);
    if (exit == kExitMet) Say(summary);
    return *exit;
}

// ---- The replay download -------------------------------------------------------------------------

namespace {

constexpr const char* kDownloadArgument = "--download-replay";
constexpr const char* kBoardArgument = "--board";
// The runner's library of the download's chunk.
constexpr const char* kDownloadLibrary = "BattleRunDownload";
// The boards the rankings screen shows, which a download may name.
constexpr int32_t kShownBoards[] = {kPlayerRankBoard, kTotalWinsBoard, kMonthlyWinsBoard};
// The frames the chunk waits for the sign-in, for the board to be found, for a page of it to be
// read and for the replay to arrive (each longer than the browse's own limits, which answer first).
constexpr int kDownloadSignInFrames = 15 * 60;
constexpr int kBoardFrames = 30 * 60;
constexpr int kPageFrames = 30 * 60;
constexpr int kReplayFrames = 40 * 60;
// The whole run, in frames of the game's length: the boot and every wait of the chunk.
constexpr uint64_t kDownloadRunMs = 240'000;
// The download's read state under way, and its data waiting.
constexpr int kDownloadInFlight = 1;
constexpr int kDownloadReady = 2;

// The run of a download: its options and its end.
struct DownloadRun {
    const ReplayDownloadOptions& options;
    std::optional<int> exit;

    // The first end is the run's; a failure is said on standard error.
    void End(int code, const std::string& message = {}) {
        if (exit) return;
        exit = code;
        if (!message.empty()) std::fprintf(stderr, "battle_run: %s\n", message.c_str());
    }

    // "rank R on the board NAME", for the messages.
    std::string Where() const {
        return "rank " + std::to_string(options.rank) + " on the board \"" + options.board + "\"";
    }
};

DownloadRun* activeDownload = nullptr;

// BoardIndex() -> the index of the board named, once it was found among those the rankings show;
// nil while it is not.
int BoardIndex(LuaStack* stack) {
    lua_State* L = stack->State();
    const SteamLeaderboardDetails& boards = SteamLeaderboardDetails::Instance();
    if (!activeDownload || boards.IsFinding()) return 0;
    for (const int32_t board : kShownBoards) {
        if (boards.Handle(board) != 0 && boards.BoardName(board) == activeDownload->options.board) {
            lua_pushnumber(L, board);
            return 1;
        }
    }
    return 0;
}

// NoBoard(): no board of the name was found.
int NoBoard(LuaStack*) {
    if (activeDownload)
        activeDownload->End(kExitRoomFailed, "no board named \"" + activeDownload->options.board +
                                                 "\" was found (the rankings show \"Player Rank\", \"Total Wins\" "
                                                 "and \"Total Monthly Wins_<year>_<month>\")");
    return 0;
}

// NoEntry(): the board holds no entry at the rank.
int NoEntry(LuaStack*) {
    if (activeDownload) activeDownload->End(kExitRoomFailed, "no entry at " + activeDownload->Where());
    return 0;
}

// NoReplay(row): the entry at the rank, the page's row, has no replay shared on it.
int NoReplay(LuaStack* stack) {
    const auto row = static_cast<int32_t>(lua_tonumber(stack->State(), 1));
    const std::string name = OnlineRankingBrowse::Instance().GetRow(row).name;
    if (activeDownload)
        activeDownload->End(kExitRoomFailed, "no replay at " + activeDownload->Where() + " (the entry of " +
                                                 (name.empty() ? std::string("a player") : name) + ")");
    return 0;
}

// Failed(why): a step failed; its exit code is the second argument (1 when none).
int DownloadFailed(LuaStack* stack) {
    const int code =
        lua_isnumber(stack->State(), 2) ? static_cast<int>(lua_tonumber(stack->State(), 2)) : kExitRoomFailed;
    if (activeDownload)
        activeDownload->End(code, activeDownload->Where() + ": " + TextArgument(stack, "the download failed"));
    return 0;
}

// Write(): the replay taken into the store is written as a replay file.
int WriteDownload(LuaStack*) {
    if (!activeDownload) return 0;
    std::string error;
    if (!WriteRecordedSlotFile(activeDownload->options.file, error)) {
        activeDownload->End(kExitRoomFailed, error);
        return 0;
    }
    Say("downloaded " + activeDownload->Where() + " to " + activeDownload->options.file);
    activeDownload->End(kExitMet);
    return 0;
}

constexpr LuaLibEntry kDownloadEntries[] = {
    {"BoardIndex", BoardIndex}, {"NoBoard", NoBoard},     {"NoEntry", NoEntry}, {"NoReplay", NoReplay},
    {"Failed", DownloadFailed}, {"Write", WriteDownload}, {nullptr, nullptr},
};

// The chunk that replaces the title: sign-in, the board found and selected, the page holding the
// rank read, the row's replay downloaded through the browse and taken into the replay store, the
// file written. Every wait is bounded.
std::string DownloadChunk(const ReplayDownloadOptions& options) {
    const std::string dl = kDownloadLibrary;
    const auto frames = [](int count) { return std::to_string(count); };
    return "local kRank = " + std::to_string(options.rank) +
           "\n"
           "local function Stay() while true do coroutine.yield() end end\n"
           // Yields until the test holds; false when it did not within the frames.
           "local function WaitFor(test, frames)\n"
           "    for _ = 1, frames do\n"
           "        if test() then return true end\n"
           "        coroutine.yield()\n"
           "    end\n"
           "    return test()\n"
           "end\n"
           "local function PageShown() return Online.RankingStatus() == 2 end\n"
           "function Opening() end\n"
           "function Title()\n"
           "    Online.DeviceUp()\n"
           "    local function SignedIn() Online.AccountConfirm() return Online.AccountStatus() == 'online' end\n"
           "    if not WaitFor(SignedIn, " +
           frames(kDownloadSignInFrames) + ") then " + dl + ".Failed('no sign-in to the service', " +
           std::to_string(kExitRoomDeadline) +
           ") Stay() end\n"
           "    local board = nil\n"
           "    WaitFor(function() board = " +
           dl + ".BoardIndex() return board ~= nil end, " + frames(kBoardFrames) +
           ")\n"
           "    if not board then " +
           dl +
           ".NoBoard() Stay() end\n"
           "    Online.RankingSelectViewTable(board)\n"
           "    local read = WaitFor(PageShown, " +
           frames(kPageFrames) +
           ")\n"
           "    if read then Online.RankingSetViewPosition(kRank - 1) read = WaitFor(PageShown, " +
           frames(kPageFrames) +
           ") end\n"
           "    if not read then " +
           dl + ".Failed('the board was not read in time', " + std::to_string(kExitRoomDeadline) +
           ") Stay() end\n"
           "    if Online.RankingLastError() ~= 0 then " +
           dl +
           ".Failed('the board could not be read (error ' .. Online.RankingLastError() .. ')') Stay() end\n"
           "    local row = nil\n"
           "    for index = 0, Online.RankingViewRange() - 1 do\n"
           "        if Online.RankingRowRank(index) == kRank then row = index break end\n"
           "    end\n"
           "    if not row then " +
           dl +
           ".NoEntry() Stay() end\n"
           "    if not Online.RankingRowReplayFlg(row) then " +
           dl +
           ".NoReplay(row) Stay() end\n"
           "    Online.RankingReplayDownloadStart(row)\n"
           "    if not WaitFor(function() return Online.RankingReplayDownloadState() ~= " +
           std::to_string(kDownloadInFlight) + " end, " + frames(kReplayFrames) + ") then " + dl +
           ".Failed('the replay did not arrive in time', " + std::to_string(kExitRoomDeadline) +
           ") Stay() end\n"
           "    if Online.RankingReplayDownloadState() ~= " +
           std::to_string(kDownloadReady) + " then " + dl +
           ".Failed('the replay could not be downloaded (error ' .. Online.RankingReplayDownloadError() .. ')') "
           "Stay() end\n"
           "    Replay.SetDownloadData()\n"
           "    if Replay.IsFailReplayData() then " +
           dl +
           ".Failed('the replay downloaded fails the replay test') Stay() end\n"
           "    " +
           dl +
           ".Write()\n"
           "    Stay()\n"
           "end\n";
}

// Puts the download's chunk into the main Lua state; false with the reason when it does not run.
bool InstallDownloadChunk(const ReplayDownloadOptions& options, std::string& error) {
    if (!MainLuaState) {
        error = "the game has no script state";
        return false;
    }
    lua_State* L = MainLuaState->MainState();
    const int top = lua_gettop(L);
    MainLuaState->RegisterLibrary(kDownloadLibrary, kDownloadEntries);
    lua_settop(L, top);
    const std::string chunk = DownloadChunk(options);
    std::string why;
    const bool ran =
        ScriptGate(L, ScriptEntry::kToolScript).Run(*MainLuaState, chunk, "BattleRunDownload", &why) == 0;
    lua_settop(L, top);
    if (!ran) error = "the download's flow did not run: " + why;
    return ran;
}

// The download's frames until its run ends: the chunk in place once the game runs its main flow,
// the service watched, the whole run bounded.
void PlayDownload(HeadlessGame& game, DownloadRun& run, const shim::online::Client& client) {
    using Clock = std::chrono::steady_clock;
    std::string error;
    bool installed = false;
    bool signedIn = false;
    for (uint64_t frame = 0; !run.exit; ++frame) {
        const auto start = Clock::now();
        if (!game.Frame(error)) return run.End(kExitRoomFailed, error);
        if (!installed && game.IsRunningMain()) {
            if (!InstallDownloadChunk(run.options, error)) return run.End(kExitRoomFailed, error);
            installed = true;
        }
        signedIn = signedIn || client.signed_in();
        if (signedIn && !client.signed_in()) return run.End(kExitRoomServiceLost, "the service was lost");
        if (frame > Frames(kDownloadRunMs))
            return run.End(kExitRoomDeadline,
                           "the download did not end within " + std::to_string(kDownloadRunMs / 1000) + " s");
        std::this_thread::sleep_until(start + std::chrono::milliseconds(kFrameMs));
    }
}

}  // namespace

bool AsksForReplayDownload(const std::vector<std::string>& arguments) {
    return std::find(arguments.begin(), arguments.end(), kDownloadArgument) != arguments.end();
}

bool ParseReplayDownloadArguments(const std::vector<std::string>& arguments, ReplayDownloadOptions& options,
                                  std::string& error) {
    // The file is the one argument that is neither a name nor a name's value.
    std::vector<std::string> valued;
    std::vector<std::string> files;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i].starts_with("--")) {
            valued.push_back(arguments[i]);
            if (i + 1 < arguments.size()) valued.push_back(arguments[++i]);
        } else {
            files.push_back(arguments[i]);
        }
    }
    std::map<std::string, std::string> given;
    if (!CollectArguments(valued, {kDownloadArgument, kBoardArgument, "--service"}, given, error)) return false;
    const std::map<std::string, ArgumentReader> readers = {
        {kDownloadArgument,
         [&](const std::string& value) {
             uint64_t rank = 0;
             if (!ParseNumber(value, static_cast<uint64_t>(std::numeric_limits<int32_t>::max()), rank) || rank == 0)
                 return false;
             options.rank = static_cast<int32_t>(rank);
             return true;
         }},
        {kBoardArgument,
         [&](const std::string& value) {
             options.board = value;
             return !value.empty();
         }},
        {"--service", KeepText(options.service)},
        {"--data", KeepText(options.dataFolder)},
    };
    if (!ReadArguments(given, readers, error)) return false;
    if (files.size() != 1) {
        error = files.empty() ? "--download-replay needs the FILE to write the replay to"
                              : "--download-replay writes one FILE, not " + std::to_string(files.size());
        return false;
    }
    options.file = files.front();
    if (options.service == shim::online::Config::kLocalService) {
        error =
            "--service local: the service inside the game shares no other player's replay; name a service HOST:PORT";
        return false;
    }
    return true;
}

int RunReplayDownload(const ReplayDownloadOptions& options) {
    DownloadRun run{options, std::nullopt};
    activeDownload = &run;
    if (!StartOnlineClient(options.service)) {
        activeDownload = nullptr;
        return kExitRoomBadArguments;
    }
    {
        HeadlessGame game;
        std::string error;
        if (!game.Start(options.dataFolder, error)) {
            run.End(kExitRoomFailed, error);
        } else {
            game.Boot();
            PlayDownload(game, run, shim::online::default_client());
        }
        ShutdownRankingBrowse();
        OnlineSteamMatch::Instance().Shutdown();
    }
    shim::online::shutdown();
    activeDownload = nullptr;
    return *run.exit;
}

}  // namespace application::battle_run
