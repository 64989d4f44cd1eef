// The lower layers' policies and services, taken from the owner settings, the online matching,
// the scene manager, the main Lua state, the IO job queue and the UI kit's loader; the battle's
// rules and colour choices from the owner settings; the movies' "game" table; the arcade
// bookkeeping's feeders: the credit line's counters, the players' picks and the game states; and
// the saved data's auto-save switch (the credit line's) and the battle its replay steps reach; and
// the key bindings' file store, the saved-file policy.
#include "app/layer_policies.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "battle/match/battle_profile.h"
#include "battle/match/scene_mode.h"
#include "battle/status/coin_indicator.h"
#include "core/controller_settings.h"
#include "core/file_time.h"
#include "core/input_node.h"
#include "core/io_job_queue.h"
#include "core/lockstep_state.h"
#include "core/loop_end_service.h"
#include "core/renderer.h"
#include "core/startup_singletons.h"
#include "fighter/ai/ai_factory.h"
#include "fighter/battler_node.h"
#include "fighter/commands/command_table_factory.h"
#include "fighter/hit_results.h"
#include "fighter/player_port.h"
#include "fighter/player_side_services.h"
#include "game/congratulations_cast.h"
#include "game/credit_line_auto_save.h"
#include "game/game_replay_battle.h"
#include "game/game_state_book_keeping.h"
#include "game/game_table.h"
#include "game/replay_side_services.h"
#include "game/script_loads.h"
#include "online/online_device.h"
#include "online/online_matching.h"
#include "online/ranking_browse.h"
#include "online/steam_stats.h"
#include "online/sync_input_node.h"
#include "online/trophy.h"
#include "online/voice_playback.h"
#include "save/book_keeping.h"
#include "save/game_progress.h"
#include "save/online_progress.h"
#include "save/owner_setting.h"
#include "save/replay_online.h"
#include "save/replay_recording.h"
#include "save/saved_file_policy.h"
#include "scene/scene_manager.h"
#include "script/interrupt_check.h"
#include "script/lua_state.h"
#include "script/script_tables.h"
#include "ui/gfx_library.h"
#include "ui/gfx_loader.h"
#include "ui/gfx_text_drawer.h"
#include "ui/gfx_url_builder.h"

namespace application {
namespace {

// Every load in the game: the queued file loads, then the UI kit's loading tasks.
class GameLoads final : public ScriptLoads {
public:
    void CancelPending() override {
        IOJobQueue::Instance().CancelAll();
        GetGFxLoader().loader.cancel_loading();
    }
};

// The credit line's reach into the owner settings.
class GameCreditLine final : public CreditLineServices {
public:
    bool IsFreePlay() const override {
        const OwnerSetting& settings = OwnerSetting::Instance();
        return settings.IsFreePlay() || settings.IsRallyMode();
    }
    bool IsSeparateCoinSlot() const override { return OwnerSetting::Instance().IsSeparateCoinSlot(); }
    int32_t Language() const override { return OwnerSetting::Instance().GetLanguage(); }
    // The credit line's counters go to the bookkeeping; a coin counter is 2 x slot + kind.
    void CountPlayStart(int side) override { BookKeeping::Instance().CountEvent(side); }
    void CountCoins(int counter, int count) override {
        BookKeeping::Instance().AddCoins(counter >> 1, counter & 1, count);
    }
    void CountServiceCoin() override { BookKeeping::Instance().AddService(1); }
};

// What the UI's URL builder reads: the owner settings' language, the battle profile's sides and
// the scene manager's scenes.
class GameUrlSources final : public UrlBuildSources {
public:
    int32_t Language() const override { return OwnerSetting::Instance().GetLanguage(); }
    int WinnerSide() const override { return BattleProfile::Instance().WinnerSide(); }
    Team TeamOf(int side) const override {
        const BattleProfile& profile = BattleProfile::Instance();
        const TeamRecord& record = profile.Side(side).team;
        Team team;
        team.count = record.count;
        team.frontIndex = record.frontIndex;
        for (uint32_t i = 0; i < team.fighters.size(); ++i) team.fighters[i] = profile.TeamMemberAvatar(side, i);
        return team;
    }
    bool IsHumanOperated(int side) const override { return !BattleProfile::Sides().IsComputerDriven(side); }
    std::string BattleBgName() const override { return BattleProfile::Instance().battleBgName; }
    bool HasScene(const std::string& name) const override { return SceneManager::Instance().HasScene(name); }
};

// The owner's colour-edit set of the fighter's slot; null outside the fighters and slots.
const OwnerSetting::CustomColour* OwnerColourSet(int32_t fighter, int32_t slot) {
    const bool inRange = static_cast<uint32_t>(fighter) < static_cast<uint32_t>(OwnerSetting::kFighterCount) &&
                         static_cast<uint32_t>(slot) < static_cast<uint32_t>(OwnerSetting::kColourSlots);
    return inRange ? &OwnerSetting::Instance().CustomColourSet(fighter, slot) : nullptr;
}

// Whether the side is played through the online lockstep: its input user is one of the
// synchronising node's two users that did not resolve to the local player's own device.
bool IsPlayedOnline(int side) { return IsCustomNodeDevice(BattleProfile::Instance().SideButtonDevice(side)); }

// The peer's colour edit of the fighter's slot, as its exchanged player data carries it.
PackedColourValues PeerColourRecord(int32_t fighter, int32_t slot) {
    return UnpackMemberCustomColours(OnlineMatching::Instance().PeerPlayerData(), fighter, slot);
}

// The 24 colour values of a colour-edit record, group after group.
std::array<int32_t, kReplayCustomValues> ColourChoices(const PackedColourValues& record) {
    std::array<int32_t, kReplayCustomValues> choices{};
    auto out = choices.begin();
    for (const auto& group : record.groups) out = std::copy(group.begin(), group.end(), out);
    return choices;
}

// The battle's rules that the owner settings decide.
class OwnerBattleRules final : public BattleRules {
public:
    int32_t BattleRoundTime() const override { return OwnerSetting::Instance().GetRoundTime(); }
    int32_t TrainingLimit() const override { return OwnerSetting::Instance().GetTrainingLimit(); }
    bool IsRallyMode() const override { return OwnerSetting::Instance().IsRallyMode(); }
    int32_t AvatarSelectTime() const override { return OwnerSetting::Instance().GetAvatarSelectTime(); }
    int32_t VersusLimit() const override { return OwnerSetting::Instance().GetVersusLimit(); }
    // The current room's round time (0 to 3; any other value plays 60 s rounds).
    int32_t OnlineRoundTimeOption() const override {
        return OnlineMatching::Instance().GetCurrentRoomOptions().roundTime;
    }
    TeamEntry OnlineTeamMember(int32_t index) const override {
        const OwnerSetting::TeamMember member = OwnerSetting::Instance().GetOnlineTeamMember(index);
        return {member.fighter, member.colour, member.alternative != 0};
    }
    // The peer's registered team, from its exchanged player data.
    TeamEntry PeerTeamMember(int32_t index) const override {
        const auto& team = OnlineMatching::Instance().PeerPlayerData().team;
        if (static_cast<uint32_t>(index) >= team.size()) return {};
        const TeamEntryTriple entry = UnpackColourTriples(team[static_cast<size_t>(index)]);
        return {entry.fighter, entry.colour, entry.alternative != 0};
    }
    // The peer's flags come with its exchanged data; the owner's from the colour-edit slot.
    bool ColourEditAlternative(int32_t fighterId, int32_t slot, bool fromPeer) const override {
        if (fromPeer) return PeerColourRecord(fighterId, slot).flag;
        const OwnerSetting::CustomColour* set = OwnerColourSet(fighterId, slot);
        return set && (set->alternative & 0xFF) != 0;
    }
    // The battle's trophy counters go to the progress record's technique counters.
    void AccumulateTrophyParams(std::span<const int32_t> values) override {
        GameProgress::Instance().AccumulateTrophyParams(values);
    }
    // The players' picks that were not drawn at random count in the bookkeeping.
    bool IsRandomSelectedCharacter() const override { return ScriptTables::IsRandomSelectedCharacter(); }
    void CountSelection(int32_t fighterId, int32_t colour) override {
        BookKeeping::Instance().CountFighterUse(fighterId, colour);
    }
};

// What the progress record reads of the online device: the playable account, its online record
// and whether the statistics arrived.
class GameOnlineProgress final : public OnlineProgressSource {
public:
    bool IsAccountPlayable() const override { return OnlineDevice::Instance().IsAccountPlayable(); }
    std::optional<OnlinePlayRecord> GetPlayRecord() const override {
        const OnlinePlayRecord* record = OnlineDevice::Instance().GetPlayRecord();
        return record ? std::optional<OnlinePlayRecord>(*record) : std::nullopt;
    }
    bool IsStatisticsReceived() const override { return SteamStats::Instance().IsReceived(); }
};

// The render loop's end brings the online device down and renders on while it goes.
class OnlineDeviceLoopEnd final : public LoopEndService {
public:
    void StartEnding() override { OnlineDevice::Instance().DeviceDown(); }
    bool IsEnding() const override { return OnlineDevice::Instance().GetDeviceStatus() == kDeviceDownPending; }
};

// The lockstep as the online matching runs it: a peer is linked while the matching is idle in a
// room with members.
class MatchingLockstep final : public LockstepState {
public:
    bool HasPeer() const override { return OnlineMatching::Instance().IsInRoom(); }
    bool IsPeerGameOn() const override {
        const OnlineMatching& online = OnlineMatching::Instance();
        return online.IsInRoom() && online.IsInGame();
    }
    bool IsRunning() const override { return OnlineMatching::Instance().IsRoomGameSync(); }
    bool IsWaitingForPeer() const override { return OnlineMatching::Instance().IsRoomGameSyncWaitFrame(); }
    bool AreSceneFilesAgreed() const override { return application::AreSceneFilesAgreed(); }
};

// What the replay store and its steps read of online play: the room's round time and members'
// names, the peer's colour edits and the match's replay-upload decision. Nothing is downloaded
// until the leaderboards share replays.
class GameReplayOnline final : public ReplayOnlineSource {
public:
    int32_t RoomRoundTimeChoice() const override {
        return OnlineMatching::Instance().GetCurrentRoomOptions().roundTime;
    }
    std::string RoomMemberName(int member) const override {
        const OnlineMatching& front = OnlineMatching::Instance();
        if (front.IsBusy() || member < 0 || member >= front.GetRoomMemberCount()) return {};
        return front.GetRoomMember(member).GetPlayerName();
    }
    std::optional<std::array<int32_t, kReplayCustomValues>> PeerColourEdit(int32_t fighter,
                                                                           int32_t slot) const override {
        if (!OnlineMatching::Instance().IsInRoom()) return std::nullopt;
        return ColourChoices(PeerColourRecord(fighter, slot));
    }
    // The replay the ranking browse downloaded, when one waits.
    std::optional<std::vector<uint8_t>> TakeDownloadedData() override {
        return OnlineRankingBrowse::Instance().TakeDownloadedData();
    }
    // The decision's time in seconds since 1970; 0 before a decision (or for a time before 1970).
    uint32_t UploadDecisionTime() const override {
        const uint64_t time = OnlineMatching::Instance().GetReplayUploadDecisionTime();
        const int64_t seconds = time == 0 ? 0 : UnixSecondsFromFileTime(time);
        return static_cast<uint32_t>(std::max<int64_t>(seconds, 0));
    }
};

// The fighters' round time from the owner settings and the online room; the replay's flags, round
// time and first pairs from the replay steps.
class OwnerSideServices final : public ReplaySideServices {
public:
    int32_t OwnerRoundTime() const override { return OwnerSetting::Instance().GetRoundTime(); }
    int32_t OnlineRoundTimeChoice() const override {
        return OnlineMatching::Instance().GetCurrentRoomOptions().roundTime;
    }
};

// The fighters' colour-edit palettes from the owner settings; a playing replay's members from
// its body (the colour values only for colour-edit slots).
class OwnerColours final : public FighterColourSource {
public:
    std::optional<Colours> ReplayMember(int32_t side, int32_t fighter, int32_t colour) const override {
        const ReplayMemberRecord* member = replay_steps::FindReplayMember(side, fighter, colour);
        if (!member) return std::nullopt;
        Colours colours;
        colours.alternative = member->alternative != 0;
        if (colour >= kReplayFirstCustomColour && colour <= kReplayColourLimit) {
            colours.choices.assign(std::begin(member->customValues), std::end(member->customValues));
        }
        return colours;
    }
    // The peer's colour edit for a side played through the online lockstep.
    std::optional<Colours> PeerColourEdit(int32_t side, int32_t fighter, int32_t slot) const override {
        if (!IsPlayedOnline(side)) return std::nullopt;
        const PackedColourValues record = PeerColourRecord(fighter, slot);
        const std::array<int32_t, kReplayCustomValues> choices = ColourChoices(record);
        return Colours{record.flag, std::vector<int32_t>(choices.begin(), choices.end())};
    }
    std::vector<int32_t> OwnerColourEdit(int32_t fighter, int32_t slot) const override {
        const OwnerSetting::CustomColour* set = OwnerColourSet(fighter, slot);
        return set ? std::vector<int32_t>(set->values.begin(), set->values.end()) : std::vector<int32_t>{};
    }
};

// The credit line's texts take the text drawer's new font: they are rebuilt on its next update.
class CreditLineFont final : public TextDrawFontListener {
public:
    void OnTextDrawFontSet() override { CoinIndicator::Instance().RequestCreditLineRebuild(); }
};

}  // namespace

bool FramesMaySkip() { return OwnerSetting::Instance().GetFrameRate() == 0 || OnlineMatching::Instance().IsInGame(); }

bool VibrationEnabled() { return OwnerSetting::Instance().IsVibrationOn(); }

bool ScenesBooted() { return SceneManager::Instance().IsBooted(); }

bool InputDelaySetting() { return OwnerSetting::Instance().IsInputDelay(); }

bool ReplayPlaying() { return IsSceneModeByName("replay"); }

// The main loop has ended (a close request, a signal, an exit): the voice closes, the ranking
// browse's reads and downloads stop and are joined before the online client stops, and a script
// still running on the render thread, however long its load or its loop, stops at its next check.
void EndMainLoop() {
    SetScriptsInterrupted(true);
    VoicePlayback::Close();
    ShutdownRankingBrowse();
}

void InstallLayerPolicies() {
    static GameLoads gameLoads;
    static GameCreditLine creditLine;
    static GameTable gameTable;
    static GameUrlSources urlSources;
    static CreditLineFont creditLineFont;
    static OwnerBattleRules battleRules;
    static OwnerSideServices sideServices;
    static OwnerColours colours;
    static GameOnlineProgress onlineProgress;
    static OnlineDeviceLoopEnd loopEnd;
    static MatchingLockstep lockstep;
    static GameReplayOnline replayOnline;
    static GameStateBookKeeping bookKeeping;
    static CreditLineAutoSave autoSave;
    static GameReplayBattle replayBattle;
    static SavedFilePolicy keyBindingFiles{ControllerSettings::kFileDescription};
    CreditLineServices::Install(&creditLine);
    TextDrawFontListener::Install(&creditLineFont);
    InstallCongratulationsCast();
    Renderer& renderer = Renderer::Instance();
    renderer.SetFrameSkipPolicy(&FramesMaySkip);
    renderer.SetMainLoopEndHook(&EndMainLoop);
    LockstepState::Slot().Install(&lockstep);
    GetInputNeighbours().vibrationEnabled = &VibrationEnabled;
    ScriptLoads::Install(&gameLoads);
    ControllerSettings& keyBindings = ControllerSettings::Instance();
    keyBindings.SetScriptAccess({&ScenesBooted, &ScriptTables::CallUpdateMenuIcons});
    keyBindings.SetFileStore(&keyBindingFiles);
    SetCommandInputPolicy({&InputDelaySetting, &ReplayPlaying});
    InstallPlayerPort();
    BattleProfile::InstallRules(&battleRules);
    BattleProfile::InstallBookKeeping(&bookKeeping);
    PlayerSideServices::Install(&sideServices);
    SetFighterColourSource(&colours);
    TrainingDummySettings::Slot().Install(&AIFactory::DummySettings());
    GameTableRegistrar::Slot().Install(&gameTable);
    UrlBuildSources::Slot().Install(&urlSources);
    OnlineProgressSource::Slot().Install(&onlineProgress);
    LoopEndService::Slot().Install(&loopEnd);
    Trophy_base::Install(&Trophy::Instance());
    CreateOnlineMatching();
    ReplayOnlineSource::Slot().Install(&replayOnline);
    AutoSaveSwitch::Slot().Install(&autoSave);
    ReplayBattle::Slot().Install(&replayBattle);
    // Last: the opponents' factory joins the end-of-frame hooks after the online match's.
    ComputerOpponents::Slot().Install(&AIFactory::Instance());
}

void InstallGameServices() {
    RunStartupSingletons();
    InstallLayerPolicies();
    InstallSceneTextDrawer();
    InstallKitTextDrawer(Renderer::Instance());
}

}  // namespace application
