// The fuzzing step over the replay files (see replay_fuzz.h).
#include "replay_fuzz.h"

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "battle/match/battle_profile.h"
#include "battle/match/scene_mode.h"
#include "battle/status/coin_indicator.h"
#include "battle_run/battle_run.h"
#include "core/renderer.h"
#include "fighter/player_port.h"
#include "fighter/player_side_services.h"
#include "game/game_replay_battle.h"
#include "game/replay_side_services.h"
#include "save/contents_storage.h"
#include "save/replay_manager.h"
#include "save/replay_online.h"
#include "save/replay_recording.h"
#include "shim/online/client.h"

namespace replay_fuzz {
namespace {

using namespace application;
namespace steps = replay_steps;
namespace run = battle_run;

// The slot the step's slot file lies in, and the frames the save-data store may take to read it.
constexpr uint32_t kSlot = 0;
constexpr int kStoreFrameLimit = 20;
// The battle the bodies play in: two of the demo's fighters with the stand-in opponents (whose
// input playback replaces).
constexpr std::array<int32_t, 2> kFighters = {0, 1};
constexpr uint32_t kBattleSeed = 1234;
constexpr std::array<int32_t, 2> kOpponentLevels = {3, 3};
// The least last round index of a match (three rounds).
constexpr uint32_t kLeastLastRound = 2;

// The one download waiting: what the upload reader handed over.
class WaitingDownload final : public ReplayOnlineSource {
public:
    explicit WaitingDownload(std::vector<uint8_t> data) : data_(std::move(data)) {}
    std::optional<std::vector<uint8_t>> TakeDownloadedData() override {
        if (!data_) return std::nullopt;
        std::optional<std::vector<uint8_t>> data = std::move(data_);
        data_.reset();
        return data;
    }

private:
    std::optional<std::vector<uint8_t>> data_;
};

// The battle, the account the slot files lie in, and the services, for the process's life.
struct Environment {
    std::filesystem::path root;
    shim::online::Client client;
    ReplaySideServices services;
    GameReplayBattle replayBattle;
    run::BattleSession session;
    bool battle = false;  // the session was started and plays accepted bodies
};
Environment* environment = nullptr;

// What playback relies on of a body: each a field's range and the words naming it. An accepted
// body that fails one is a hole in the validity test.
using BodyRule = std::function<bool(const ReplayBody&)>;
struct PlaybackNeed {
    const char* what;
    BodyRule holds;
};
bool EveryMember(const ReplayBody& body, const std::function<bool(const ReplayMemberRecord&)>& holds) {
    for (const auto& side : body.members)
        for (const ReplayMemberRecord& member : side)
            if (!holds(member)) return false;
    return true;
}
bool EveryPlayedSide(const ReplayBody& body, const std::function<bool(const ReplayRoundRecord&, int)>& holds) {
    for (uint32_t r = 0; r <= body.lastRound && r < static_cast<uint32_t>(kReplayRounds); ++r)
        for (int s = 0; s < kReplaySides; ++s)
            if (!holds(body.rounds[r], s)) return false;
    return true;
}
const std::array<PlaybackNeed, 7> kPlaybackNeeds = {{
    {"a stage id", [](const ReplayBody& b) { return b.stageId[0] != ' '; }},
    {"a round time the rooms offer",
     [](const ReplayBody& b) {
         return std::find(kReplayRoundTimes.begin(), kReplayRoundTimes.end(), b.roundTime) != kReplayRoundTimes.end();
     }},
    {"three to five rounds",
     [](const ReplayBody& b) { return b.lastRound >= kLeastLastRound && b.lastRound < uint32_t{kReplayRounds}; }},
    {"a known fighter in every member",
     [](const ReplayBody& b) {
         return EveryMember(
             b, [](const ReplayMemberRecord& m) { return m.fighterId >= 0 && m.fighterId <= kReplayFighterLimit; });
     }},
    {"a colour every member may wear",
     [](const ReplayBody& b) {
         return EveryMember(
             b, [](const ReplayMemberRecord& m) { return m.colour >= 0 && m.colour <= kReplayColourLimit; });
     }},
    {"a member left on each side in every round played",
     [](const ReplayBody& b) {
         return EveryPlayedSide(b, [](const ReplayRoundRecord& r, int s) {
             return r.remainingMembers[s] >= 1 && r.remainingMembers[s] <= kReplayMembers;
         });
     }},
    {"finite gauges",
     [](const ReplayBody& b) {
         return EveryPlayedSide(b, [](const ReplayRoundRecord& r, int s) {
             return std::isfinite(r.hdRatio[s]) && std::isfinite(r.powerFraction[s]);
         });
     }},
}};

// The first need an accepted body fails; empty when none.
std::string UnmetNeed(const ReplayBody& body) {
    for (const PlaybackNeed& need : kPlaybackNeeds)
        if (!need.holds(body)) return std::string("the validity test accepted a body without ") + need.what;
    return {};
}

// The body in hand differs from the bytes.
bool DiffersFrom(std::span<const uint8_t> bytes) {
    const ReplayBody* body = ReplayManager::Instance().Body();
    return !body || bytes.size() < sizeof(ReplayBody) || std::memcmp(body, bytes.data(), sizeof(ReplayBody)) != 0;
}

// A slot file as the store reads it: the bytes laid over zeros of the store's replay length, in
// `file` (whose room is kept from one step to the next).
void LaySlotFile(std::span<const uint8_t> bytes, std::vector<uint8_t>& file) {
    file.assign(bytes.begin(), bytes.end());
    if (file.size() < static_cast<size_t>(ContentsStorage::kReplayBytes))
        file.resize(static_cast<size_t>(ContentsStorage::kReplayBytes), 0);
}

// Takes the laid slot file as the store's reader does: a damaged file of the right length is
// set aside and gives a blank body (the file is blanked too), and `damaged` says so. False when
// the reader refused the file.
bool TakeLaidSlotFile(std::vector<uint8_t>& file, bool& damaged) {
    ReplayManager& store = ReplayManager::Instance();
    if (!store.TakeSlotFile(file)) return false;
    damaged = file.size() == static_cast<size_t>(ContentsStorage::kReplayBytes) && store.IsTakenSlotFileDamaged(file);
    if (damaged) {
        std::fill(file.begin(), file.end(), uint8_t{0});
        store.TakeSlotFile(file);
    }
    return true;
}

// What the store must have made of a slot file it took: a body failing the test from a damaged
// file, else the file's own body.
bool CheckTakenSlotFile(std::span<const uint8_t> bytes, bool damaged, std::string& broken) {
    if (damaged) {
        if (!ReplayManager::Instance().FindInvalidity()) {
            broken = "a damaged slot file gave a body that passes the test";
            return false;
        }
        return true;
    }
    if (bytes.size() == static_cast<size_t>(ContentsStorage::kReplayBytes) && DiffersFrom(bytes)) {
        broken = "the body taken from the slot file is not the file's";
        return false;
    }
    return true;
}

// The slot file through the save-data store: written scrambled into the account, read into the
// replay store's file buffer by the store's own frames, taken as the body.
bool TakeSlotFileThroughStore(std::span<const uint8_t> bytes, std::string& broken) {
    std::vector<uint8_t> file;
    LaySlotFile(bytes, file);
    bool damaged = false;
    TakeLaidSlotFile(file, damaged);
    LaySlotFile(bytes, file);
    ContentsStorage::Scramble(file.data(), static_cast<int32_t>(file.size()));
    const std::string name = std::string(ContentsStorage::kSaveFolder) + ReplayManager::SlotFileName(kSlot);
    if (!environment->client.write_file(name, std::as_bytes(std::span(file)))) {
        broken = "the slot file could not be written to the account";
        return false;
    }
    ReplayManager& store = ReplayManager::Instance();
    ContentsStorage& contents = ContentsStorage::Instance();
    store.ReleaseBody();
    contents.Finish();  // idle with no outcome left, so that the index below is read
    store.LoadIndex({{"R00", static_cast<int32_t>(kSlot)}});  // an index that lists the slot file
    store.RequestLoad(0);
    for (int frame = 0; frame < kStoreFrameLimit && contents.IsActive(); ++frame) contents.OnRendererEvent(kFrameEnd);
    if (!store.TakeLoadedFile()) {
        broken = "the store did not take a slot file it had read";
        return false;
    }
    environment->client.delete_file(name + ".damaged");
    return CheckTakenSlotFile(bytes, damaged, broken);
}

// The slot file straight to the replay store's reader, as the store hands it a file read whole
// (a damaged one blanked): the reader's own work without the account's file round trip.
bool TakeSlotFileDirectly(std::span<const uint8_t> bytes, std::string& broken) {
    static std::vector<uint8_t> file;
    LaySlotFile(bytes, file);
    bool damaged = false;
    if (!TakeLaidSlotFile(file, damaged)) {
        broken = "the store's reader refused a slot file of its full length";
        return false;
    }
    return CheckTakenSlotFile(bytes, damaged, broken);
}

// The upload file through the upload reader, then handed over as the waiting download.
bool TakeUploadFile(std::span<const uint8_t> bytes, std::string& broken) {
    uint64_t saveTime = 0;
    std::vector<uint8_t> bodyAndAfter;
    if (!ReplayManager::ReadUploadFile(bytes.data(), bytes.size(), saveTime, bodyAndAfter)) return false;
    std::vector<uint8_t> data(sizeof saveTime);
    std::memcpy(data.data(), &saveTime, sizeof saveTime);
    data.insert(data.end(), bodyAndAfter.begin(), bodyAndAfter.end());
    WaitingDownload download(std::move(data));
    ReplayOnlineSource* previous = &ReplayOnlineSource::Slot().Get();
    ReplayOnlineSource::Slot().Install(&download);
    ReplayManager& store = ReplayManager::Instance();
    store.TakeDownloadedReplay();
    ReplayOnlineSource::Slot().Install(previous);
    if (store.LoadedSaveTime() != saveTime || DiffersFrom(bodyAndAfter)) {
        broken = "the downloaded body or save time is not the upload file's";
        return false;
    }
    return true;
}

// The body's first round played back as the replay menu plays it: teams, round start, the input,
// the frames, the round's end and result.
int PlayFirstRound(std::string& broken) {
    PlayerPort& port = PlayerPort::Instance();
    SetSceneModeByName(steps::kPlaybackMode);
    BattleProfile::Instance().round = 1;
    steps::SideNumbers answer{};
    const bool started = steps::InitReplayRecordAvatar() && steps::InitReplayRecordRound(0) &&
                         steps::InitReplayRecordRound(1) && steps::StartReplayRecord(answer);
    int frames = 0;
    if (!started || !steps::IsReplayPlaying()) {
        broken = "playback of a body in hand did not start";
    } else {
        for (; frames < kPlayedFrames; ++frames) environment->session.Step();
    }
    std::optional<std::array<int32_t, 2>> result;
    std::optional<bool> finalRound;
    const bool ended =
        steps::StopReplayRecord(answer) && steps::GetRoundResult(result) && steps::IsReplayRecordFinalRound(finalRound);
    const bool queuesEmpty = port.Controller(0).keyReplayQueue.empty() && port.Controller(1).keyReplayQueue.empty();
    if (broken.empty() && (!ended || ReplayManager::Instance().IsRecording() || !queuesEmpty || !finalRound))
        broken = "playback did not end with the round";
    SetSceneModeByName("");
    return frames;
}

// The validity test of the body in hand and, when it passes, its playback.
void CheckAndPlay(FileOutcome& outcome, std::string& broken) {
    const ReplayManager& store = ReplayManager::Instance();
    outcome.refusal = store.FindInvalidity().value_or("");
    if (!outcome.refusal.empty()) return;
    broken = UnmetNeed(*store.Body());
    if (!broken.empty() || !environment->battle) return;
    outcome.playedFrames = PlayFirstRound(broken);
}

// The battle disposed, the services and the account let go, the account's folder removed.
void StopEnvironment() {
    PlayerSideServices::Install(nullptr);
    ReplayBattle::Slot().Install(nullptr);
    static shim::online::Client idle;
    shim::online::set_default_client(idle);
    const std::filesystem::path root = environment->root;
    delete environment;
    environment = nullptr;
    std::filesystem::remove_all(root);
}

}  // namespace

bool StartEnvironment(const std::string& dataFolder, std::string& error, Playback playback) {
    static bool tried = false;
    if (tried) {
        if (!environment) error = "the environment did not start before";
        return environment != nullptr;
    }
    tried = true;
    // A start that fails leaves its parts to the process's end: the battle's singletons and the
    // installed services may still point into them.
    auto* made = new Environment;
    std::string pattern = (std::filesystem::temp_directory_path() / "gravnor-replay-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        error = "no temporary folder for the account";
        return false;
    }
    made->root = pattern;
    if (!made->client.start({made->root, "player"}).ok) {
        error = "the account did not start in " + made->root.string();
        std::filesystem::remove_all(made->root);
        return false;
    }
    shim::online::set_default_client(made->client);
    CoinIndicator::Instance().SetAutoSave(true);
    PlayerSideServices::Install(&made->services);
    ReplayBattle::Slot().Install(&made->replayBattle);
    made->battle = playback == Playback::kPlay;
    if (!made->battle) {
        environment = made;
        std::atexit(StopEnvironment);
        return true;
    }
    run::RunOptions options;
    options.fighters = kFighters;
    options.seed = kBattleSeed;
    options.aiLevels = kOpponentLevels;
    options.dataFolder = dataFolder;
    if (!made->session.Start(options, error)) {
        std::filesystem::remove_all(made->root);
        return false;
    }
    environment = made;
    // Registered after the battle's singletons were made, so that it runs before they go: the
    // battle's scene is disposed while the player port still stands.
    std::atexit(StopEnvironment);
    return true;
}

Outcome TakeAndPlay(std::span<const uint8_t> bytes) {
    Outcome outcome;
    if (!environment) {
        outcome.broken = "the environment was not started";
        return outcome;
    }
    outcome.slot.taken = environment->battle ? TakeSlotFileThroughStore(bytes, outcome.broken)
                                             : TakeSlotFileDirectly(bytes, outcome.broken);
    if (outcome.slot.taken) CheckAndPlay(outcome.slot, outcome.broken);
    if (!outcome.broken.empty()) return outcome;
    outcome.upload.taken = TakeUploadFile(bytes, outcome.broken);
    if (outcome.upload.taken) CheckAndPlay(outcome.upload, outcome.broken);
    // Without a battle the next step's body is written over this one's in place.
    if (environment->battle) ReplayManager::Instance().ReleaseBody();
    return outcome;
}

}  // namespace replay_fuzz
