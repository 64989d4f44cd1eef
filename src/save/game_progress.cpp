// The progress record: defaults, the rankings, the online mirror, the play clock, the save, load
// and apply requests through the save-data store, and the progress file's contents: every saved
// field under its key as one 32-bit settings value (flags packed 32 to a word, story states four
// to a word, 64-bit values in two words), the replay index beside them, and the fixed-length
// image the store writes and reads.
#include "save/game_progress.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <string>

#include "core/saved_file_format.h"
#include "save/auto_save_switch.h"
#include "save/contents_storage.h"
#include "save/online_play_record.h"
#include "save/online_progress.h"
#include "save/replay_manager.h"
#include "save/storage_services.h"

namespace application {
namespace {

// The gallery pieces open from the start.
constexpr std::array<int32_t, 9> kDefaultOpenGallery = {107, 108, 109, 110, 111, 112, 113, 131, 133};
// Colour-customisation entries 10 to 29 of every group start marked new.
constexpr int32_t kFirstNewColourEntry = 10;
// The default score-ranking teams (the time ranking takes each team's first fighter).
constexpr std::array<std::array<int32_t, GameProgress::kTeamMembers>, GameProgress::kRankingRows> kDefaultTeams = {{
    {0, 1, 2},
    {3, 4, 5},
    {6, 7, 8},
    {9, 10, 11},
    {12, 13, 14},
    {15, 16, 17},
    {18, 19, 20},
    {21, 22, 23},
    {27, 28, 29},
    {32, 33, 34},
}};
// The invitation pieces counted by the open rate: achievements 1 to 28, 30 and 31.
constexpr int32_t kInvitationPieces = 30;
constexpr bool IsInvitationPiece(int32_t achievement) {
    return (achievement >= 1 && achievement <= 28) || achievement == 30 || achievement == 31;
}
constexpr uint32_t kMillisecondsPerSecond = 1000;
constexpr int32_t kPercent = 100;

// The value with the cap applied (unsigned).
constexpr uint32_t Capped(uint32_t value) { return std::min(value, GameProgress::kValueLimit); }

// Stores the value in the field when it differs; answers whether it did.
template <class Field, class Value>
bool StoreChanged(Field& field, Value value) {
    const Field converted = static_cast<Field>(value);
    if (field == converted) return false;
    field = converted;
    return true;
}

constinit vorlin::InstallSlot<OnlineProgressSource> installedOnlineSource;

// A progress save the busy store refused, written at the first frame end the store is idle, as
// the profile's are: the image is kept here (the save buffer may be cleared at once). A later
// save that is written, or the auto-save switch turned off, drops it.
class ProgressSaveRetry final : public RendererHook {
public:
    static ProgressSaveRetry& Instance() {
        // After the store, so that its step runs first and a finished operation frees it for the
        // retry in the same frame.
        static Renderer& renderer = Renderer::Instance();
        static ContentsStorage& store = ContentsStorage::Instance();
        (void)store;
        static ProgressSaveRetry retry;
        static const bool attached = (renderer.AttachHook(retry, kFrameEnd), true);
        (void)attached;
        return retry;
    }

    void Keep(std::span<const uint8_t> image) { image_.assign(image.begin(), image.end()); }
    void Drop() { std::vector<uint8_t>().swap(image_); }

    void OnRendererEvent(uint32_t) override {
        if (image_.empty() || ContentsStorage::Instance().IsActive()) return;
        if (!AutoSaveSwitch::Slot().Get().IsOn() ||
            RequestSaveContents(ContentsStorage::kProgressName, image_.data(), static_cast<int32_t>(image_.size())))
            Drop();
    }

private:
    ProgressSaveRetry() = default;

    std::vector<uint8_t> image_;
};

}  // namespace

OnlineProgressSource::~OnlineProgressSource() = default;

vorlin::InstallSlot<OnlineProgressSource>& OnlineProgressSource::Slot() { return installedOnlineSource; }

uint64_t GameProgress::SteadyMilliseconds() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

GameProgress& GameProgress::Instance() {
    static GameProgress instance;
    return instance;
}

GameProgress::GameProgress(PlayClock clock) : clock_(std::move(clock)) {
    playClockMark_ = clock_();
    SetDefaults();
}

GameProgress::~GameProgress() = default;

void GameProgress::SetDefaults() {
    galleryOpen.fill(0);
    for (int32_t piece : kDefaultOpenGallery) galleryOpen[static_cast<size_t>(piece)] = 1;
    galleryNew.fill(1);
    for (int32_t icon = 0; icon < kCustomIconCount; ++icon)
        customIconOpen[static_cast<size_t>(icon)] = icon < kDefaultOpenIcons ? 1 : 0;
    customIconNew.fill(1);
    for (auto& trials : trialClear) trials.fill(0);
    unlockFighterA = 1;
    unlockFighterB = 1;
    localUseCount.fill(0);
    for (auto& groups : customMask)
        for (auto& entries : groups)
            for (int32_t entry = 0; entry < kColourEntries; ++entry)
                entries[static_cast<size_t>(entry)] = entry < kFirstNewColourEntry ? 0 : 1;
    techniqueCounters.fill(0);
    timeAttackBest.fill(kNoTime);
    timeAttackNew.fill(0);
    survivalScore.fill(0);
    storyChapter.fill(0);
    for (size_t row = 0; row < kDefaultTeams.size(); ++row) {
        scoreRanking[row] = {kDefaultTeams[row], kDefaultRankingScore};
        timeRanking[row] = {kDefaultTeams[row][0], kNoTime};
    }
    tutorialClear.fill(0);
    createRoomCount = 0;
    createCustomize.fill(0);
    customizeProfile.fill(0);
    galleryInvitation.fill(0);
    rank = 0;
    level = 0;
    points = 0;
    bestFighter = kDefaultBestFighter;
    bestFighterLevel = 0;
    bestFighterPoints = 0;
    rankedWins = rankedLosses = bestWinStreak = currentWinStreak = 0;
    rankedStarted = rankedFinished = 0;
    matchHistory = 0;
    playerMatchWins = playerMatchLosses = 0;
    onlineFighters.fill({});
    playTime = 0;
    RestartPlayClock();
}

void GameProgress::ClampRankings() {
    for (ScoreRankingEntry& row : scoreRanking) {
        for (int32_t m = 0; m < kTeamMembers; ++m) {
            int32_t& member = row.fighters[static_cast<size_t>(m)];
            member = ValidFighterIdOr(member, m);
        }
        row.score = Capped(row.score);
    }
    // An empty row stays empty: capped, it would read as a real time once saved.
    for (TimeRankingEntry& row : timeRanking) {
        row.fighter = ValidFighterIdOr(row.fighter, 0);
        if (row.time != kNoTime) row.time = Capped(row.time);
    }
}

int32_t GameProgress::InsertScoreRanking(ScoreRankingEntry row) {
    for (int32_t m = 0; m < kTeamMembers; ++m)
        row.fighters[static_cast<size_t>(m)] = ValidFighterIdOr(row.fighters[static_cast<size_t>(m)], m);
    row.score = Capped(row.score);
    const auto at = std::find_if(scoreRanking.begin(), scoreRanking.end(),
                                 [&](const ScoreRankingEntry& stored) { return stored.score <= row.score; });
    if (at == scoreRanking.end()) return -1;
    std::move_backward(at, scoreRanking.end() - 1, scoreRanking.end());
    *at = row;
    return static_cast<int32_t>(at - scoreRanking.begin()) + 1;
}

int32_t GameProgress::InsertTimeAttackRanking(TimeRankingEntry row) {
    row.fighter = ValidFighterIdOr(row.fighter, 0);
    row.time = Capped(row.time);
    if (row.time == 0) return -1;
    uint32_t& best = timeAttackBest[static_cast<size_t>(row.fighter)];
    if (row.time < (best == 0 ? kNoTime : best)) {
        best = row.time;
        timeAttackNew[static_cast<size_t>(row.fighter)] = 1;
    }
    const auto at = std::find_if(timeRanking.begin(), timeRanking.end(),
                                 [&](const TimeRankingEntry& stored) { return stored.time >= row.time; });
    if (at == timeRanking.end()) return -1;
    std::move_backward(at, timeRanking.end() - 1, timeRanking.end());
    *at = row;
    return static_cast<int32_t>(at - timeRanking.begin()) + 1;
}

void GameProgress::SetOnlineCharacterPoint(int32_t fighter, int64_t value) {
    if (fighter < 0 || fighter >= kFighterCount) return;
    onlineFighters[static_cast<size_t>(fighter)].points =
        static_cast<uint64_t>(std::clamp<int64_t>(value, 0, int64_t{UINT32_MAX}));
}

bool GameProgress::UpdateOnlineData() {
    const OnlineProgressSource& online = OnlineProgressSource::Slot().Get();
    if (!online.IsAccountPlayable()) return false;
    const std::optional<OnlinePlayRecord> record = online.GetPlayRecord();
    return record && UpdateOnlineData(*record);
}

bool GameProgress::UpdateOnlineData(const OnlinePlayRecord& record) {
    bool changed = false;
    changed |= StoreChanged(rank, record.rank);
    changed |= StoreChanged(matchHistory, record.matchHistory);
    changed |= StoreChanged(level, PlayerLevelFromPoints(record.playerPoints));
    changed |= StoreChanged(points, record.playerPoints & UINT32_MAX);
    // The best fighter: the most points as signed numbers, the first fighter on ties.
    int64_t bestValue = -1;
    int32_t best = 0;
    for (int32_t f = 0; f < kFighterCount; ++f) {
        const auto value = static_cast<int64_t>(record.fighters[static_cast<size_t>(f)].points);
        if (value > bestValue) {
            bestValue = value;
            best = f;
        }
    }
    const uint64_t bestPoints = record.fighters[static_cast<size_t>(best)].points;
    changed |= StoreChanged(bestFighter, best);
    changed |= StoreChanged(bestFighterLevel, PlayerLevelFromPoints(bestPoints));
    changed |= StoreChanged(bestFighterPoints, bestPoints);
    changed |= StoreChanged(rankedWins, record.rankedWins);
    changed |= StoreChanged(rankedLosses, record.rankedLosses);
    changed |= StoreChanged(bestWinStreak, record.bestWinStreak);
    changed |= StoreChanged(currentWinStreak, record.currentWinStreak);
    changed |= StoreChanged(playerMatchWins, record.playerMatchWins);
    changed |= StoreChanged(playerMatchLosses, record.playerMatchLosses);
    if (record.rankedStarted > rankedStarted) changed |= StoreChanged(rankedStarted, record.rankedStarted);
    if (record.rankedFinished > rankedFinished) changed |= StoreChanged(rankedFinished, record.rankedFinished);
    // Values are compared as they would be stored, so a value above its cap is no change.
    for (int32_t f = 0; f < kFighterCount; ++f) {
        const OnlinePlayAvatarPoint& entry = record.fighters[static_cast<size_t>(f)];
        OnlineFighterRecord& stored = onlineFighters[static_cast<size_t>(f)];
        changed |= StoreChanged(stored.points, std::min<uint64_t>(entry.points, UINT32_MAX));
        for (int32_t k = 0; k < kOnlineCounterCount; ++k)
            changed |= StoreChanged(stored.actionCounts[static_cast<size_t>(k)],
                                    Capped(entry.actionCounts[static_cast<size_t>(k)]));
    }
    return changed;
}

int32_t GameProgress::GetBattleCompleteRate() const {
    if (rankedStarted == 0) return -1;
    const float ratio = std::clamp(static_cast<float>(rankedFinished) / static_cast<float>(rankedStarted), 0.0f, 1.0f);
    return static_cast<int32_t>(ratio * static_cast<float>(kPercent));
}

int32_t GameProgress::GetInvitationOpenRate() const {
    int32_t open = 0;
    for (int32_t achievement = 0; achievement < kInvitationCount; ++achievement)
        if (IsInvitationPiece(achievement) && galleryInvitation[static_cast<size_t>(achievement)] != 0) ++open;
    const float rate = static_cast<float>(open) / static_cast<float>(kInvitationPieces) * static_cast<float>(kPercent);
    return static_cast<int32_t>(rate);
}

uint64_t GameProgress::PlayClockElapsed() const { return playClockStopped_ ? 0 : clock_() - playClockMark_; }

uint32_t GameProgress::GetPlayTime() const {
    const uint64_t total = uint64_t{playTime} + PlayClockElapsed() / kMillisecondsPerSecond;
    return static_cast<uint32_t>(std::min<uint64_t>(total, kPlayTimeLimit));
}

void GameProgress::RestartPlayClock() {
    const uint64_t total = PlayClockElapsed() / kMillisecondsPerSecond + playTime;
    if (total > kPlayTimeLimit - 1) {
        playClockStopped_ = true;
        return;
    }
    playClockMark_ = clock_();
    playClockStopped_ = false;
}

void GameProgress::FoldPlayClock() {
    const uint64_t now = clock_();
    const uint64_t elapsed = playClockStopped_ ? 0 : now - playClockMark_;
    playTime = static_cast<uint32_t>(
        std::min<uint64_t>(uint64_t{playTime} + elapsed / kMillisecondsPerSecond, kPlayTimeLimit));
    if (playTime > kPlayTimeLimit - 1) {
        playClockStopped_ = true;
        return;
    }
    playClockMark_ = now - elapsed % kMillisecondsPerSecond;
    playClockStopped_ = false;
}

void GameProgress::AccumulateTrophyParams(std::span<const int32_t> values) {
    const size_t count = std::min(values.size(), techniqueCounters.size());
    for (size_t i = 0; i < count; ++i) techniqueCounters[i] += static_cast<uint32_t>(values[i]);
}

// The image is kept for a retry before the store scrambles the save buffer in place.
void GameProgress::Save() {
    saveBuffer_ = BuildImage();
    const std::vector<uint8_t> image = saveBuffer_;
    const bool written = RequestSaveContents(ContentsStorage::kProgressName, saveBuffer_.data(),
                                             static_cast<int32_t>(saveBuffer_.size()));
    ProgressSaveRetry& retry = ProgressSaveRetry::Instance();
    if (written) {
        retry.Drop();
    } else if (ContentsStorage::Instance().Status() == ContentsStorage::kStatusBusy) {
        retry.Keep(image);
    }
}

void GameProgress::Load() {
    // A buffer the store still reads into stays where it is; a new load would be refused anyway.
    if (loadBuffer_ && ContentsStorage::Instance().IsActive()) return;
    loadBuffer_ = std::make_unique<std::vector<uint8_t>>(kImageBytes, 0);
    loadRequested_ = RequestLoadContents(ContentsStorage::kProgressName, loadBuffer_->data(),
                                         static_cast<int32_t>(loadBuffer_->size()), ContentsStorage::IfMissing::kQuiet);
}

// The load's own outcome decides, not the status a refused request of another caller left. A
// load that gave no sound image gave no replay index either: the slot files found give it, so
// that no save of a replay writes over one of them. With no load asked of the store (none since
// the last apply, or the auto-save switch off) the record stays as it is rather than taking an
// empty file: every field would fall to its missing-key value and the replay index would empty,
// and the next save (the switch may come back on) would write that over the player's file and a
// new replay over a listed slot. Whatever came of the load, the play clock starts again from
// the record's play time.
void GameProgress::ApplyLoadedData() {
    ContentsStorage& store = ContentsStorage::Instance();
    if (loadRequested_ && store.IsActive()) return;  // the store still reads into the buffer
    const bool loaded = loadRequested_ && loadBuffer_ && store.Outcome() == ContentsStorage::kStatusSuccess;
    if (loaded && !IsDamagedImage(*loadBuffer_)) {
        ApplyImage(*loadBuffer_);
    } else if (loadRequested_) {
        if (loaded) store.SetAsideDamaged(ContentsStorage::kProgressName);
        ReplayManager::Instance().RebuildIndex();
    }
    loadBuffer_.reset();
    loadRequested_ = false;
    RestartPlayClock();
}

RendererHook& GameProgress::SaveRetry() { return ProgressSaveRetry::Instance(); }

void GameProgress::ClearSaveBuffer() { std::vector<uint8_t>().swap(saveBuffer_); }

// ---- The progress file's contents ---------------------------------------------------------------

namespace {

constexpr int32_t kFlagsPerWord = 32;
constexpr int32_t kChaptersPerWord = 4;
constexpr int32_t kBitsPerByte = 8;

// The technique counters' keys, in the record's order.
constexpr std::array<const char*, GameProgress::kTechniqueCounterCount> kTechniqueKeys = {
    "SkillHit",    "EXSkillHit",  "SuperSkillHit",    "EXSuperSkillHit", "APEXARHit",
    "PerfectWin",  "StraightWin", "SuperSkillFinish", "APEXARFinish",    "SuccessTargetAction",
    "DriveCancel", "SuperCancel", "HDCancel",         "MAXCancel"};

// The online counters kept as single words, read from the file only while the statistics have
// not been received.
struct OnlineWordKey {
    const char* key;
    int32_t GameProgress::*field;
};
constexpr std::array<OnlineWordKey, 9> kOnlineWordKeys = {{
    {"OnLevel", &GameProgress::level},
    {"OnTopAID", &GameProgress::bestFighter},
    {"OnTopALV", &GameProgress::bestFighterLevel},
    {"OnRankWin", &GameProgress::rankedWins},
    {"OnRankLose", &GameProgress::rankedLosses},
    {"OnRankMaxStr", &GameProgress::bestWinStreak},
    {"OnRankCurrWinStr", &GameProgress::currentWinStreak},
    {"OnRankHis", &GameProgress::matchHistory},
    {"OnPlayWin", &GameProgress::playerMatchWins},
}};
constexpr const char* kPlayLoseKey = "OnPlayLose";
constexpr const char* kRankStartKey = "OnRankStartCount";
constexpr const char* kRankEndKey = "OnRankEndCount";

// The online fighter counter that mirrors a statistic.
constexpr int32_t kStatisticCounter = 1;
// The bits of "UnlockChar" for the two unlockable fighters.
constexpr int32_t kUnlockBitA = 8;
constexpr int32_t kUnlockBitB = 4;

std::string Key(const char* prefix, int32_t index) { return prefix + std::to_string(index); }
std::string Key(const char* prefix, int32_t first, int32_t second) {
    return prefix + std::to_string(first) + "_" + std::to_string(second);
}

// The value of the key; 0 when it is missing.
uint32_t Read(const SettingMap& settings, const std::string& key) {
    const auto found = settings.find(key);
    return found == settings.end() ? 0 : static_cast<uint32_t>(found->second);
}
void Put(SettingMap* settings, const std::string& key, uint32_t value) {
    (*settings)[key] = static_cast<int32_t>(value);
}

// `count` flags as `bits`-wide words, the first flag in the highest used bit.
uint32_t PackFlags(const uint8_t* flags, int32_t count, int32_t bits) {
    uint32_t word = 0;
    for (int32_t i = 0; i < count; ++i)
        if (flags[i] != 0) word |= 1u << (bits - 1 - i);
    return word;
}
void UnpackFlags(uint32_t word, uint8_t* flags, int32_t count, int32_t bits) {
    for (int32_t i = 0; i < count; ++i) flags[i] = static_cast<uint8_t>((word >> (bits - 1 - i)) & 1u);
}

// A flag array as words of 32 flags: prefix + word index.
template <size_t N>
void PutFlagWords(SettingMap* settings, const char* prefix, const std::array<uint8_t, N>& flags) {
    for (int32_t w = 0; w * kFlagsPerWord < static_cast<int32_t>(N); ++w) {
        const int32_t first = w * kFlagsPerWord;
        const int32_t count = std::min(kFlagsPerWord, static_cast<int32_t>(N) - first);
        Put(settings, Key(prefix, w), PackFlags(flags.data() + first, count, kFlagsPerWord));
    }
}
template <size_t N>
void ReadFlagWords(const SettingMap& settings, const char* prefix, std::array<uint8_t, N>& flags) {
    for (int32_t w = 0; w * kFlagsPerWord < static_cast<int32_t>(N); ++w) {
        const int32_t first = w * kFlagsPerWord;
        const int32_t count = std::min(kFlagsPerWord, static_cast<int32_t>(N) - first);
        UnpackFlags(Read(settings, Key(prefix, w)), flags.data() + first, count, kFlagsPerWord);
    }
}

// A 64-bit value as key + "_1" (high word) and key + "_2" (low word).
void PutSplit(SettingMap* settings, const std::string& key, uint64_t value) {
    Put(settings, key + "_1", static_cast<uint32_t>(value >> 32));
    Put(settings, key + "_2", static_cast<uint32_t>(value));
}
uint64_t ReadSplit(const SettingMap& settings, const std::string& key) {
    return uint64_t{Read(settings, key + "_1")} << 32 | Read(settings, key + "_2");
}

}  // namespace

void GameProgress::WriteSettings(SettingMap* settings) const {
    PutFlagWords(settings, "GalleryOpen_", galleryOpen);
    PutFlagWords(settings, "GalleryNew_", galleryNew);
    PutFlagWords(settings, "CustomOpenIcon_", customIconOpen);
    PutFlagWords(settings, "CustomNewIcon_", customIconNew);
    for (int32_t f = 0; f < kFighterCount; ++f) {
        const auto fighter = static_cast<size_t>(f);
        Put(settings, Key("TrialClear_", f), PackFlags(trialClear[fighter].data(), kTrialCount, kTrialCount));
        Put(settings, Key("LocalUseChar_", f), static_cast<uint32_t>(localUseCount[fighter]));
        for (int32_t g = 0; g < kColourGroups; ++g)
            Put(settings, Key("CustomMask_", f, g),
                PackFlags(customMask[fighter][static_cast<size_t>(g)].data(), kColourEntries, kColourEntries));
        const uint32_t best = timeAttackBest[fighter];
        Put(settings, Key("TimeAtkCharBest_", f), best == 0 ? kNoTime : best);
        Put(settings, Key("SurvivalClrCnt_", f), static_cast<uint32_t>(survivalScore[fighter]));
        Put(settings, Key("CreateCustomize_", f), createCustomize[fighter] != 0 ? 1 : 0);
        const OnlineFighterRecord& online = onlineFighters[fighter];
        PutSplit(settings, Key("OnCharPoint_", f), online.points);
        for (int32_t k = 0; k < kOnlineCounterCount; ++k)
            Put(settings, Key("OnCharCount_", f, k), online.actionCounts[static_cast<size_t>(k)]);
    }
    Put(settings, "UnlockChar", (unlockFighterA != 0 ? kUnlockBitA : 0) + (unlockFighterB != 0 ? kUnlockBitB : 0));
    for (size_t i = 0; i < kTechniqueKeys.size(); ++i) Put(settings, kTechniqueKeys[i], techniqueCounters[i]);
    Put(settings, "PlayTime", playTime);
    PutFlagWords(settings, "TimeAtkCharNew_", timeAttackNew);
    for (int32_t w = 0; w < kStoryChapterCount / kChaptersPerWord; ++w) {
        uint32_t word = 0;
        for (int32_t c = 0; c < kChaptersPerWord; ++c) {
            const auto state = static_cast<uint8_t>(storyChapter[static_cast<size_t>(w * kChaptersPerWord + c)]);
            word |= uint32_t{state} << ((kChaptersPerWord - 1 - c) * kBitsPerByte);
        }
        Put(settings, Key("StoryMode_", w), word);
    }
    for (int32_t r = 0; r < kRankingRows; ++r) {
        const ScoreRankingEntry& score = scoreRanking[static_cast<size_t>(r)];
        for (int32_t m = 0; m < kTeamMembers; ++m)
            Put(settings, Key("ScoreRankAid_", r, m), static_cast<uint32_t>(score.fighters[static_cast<size_t>(m)]));
        Put(settings, Key("ScoreRankScore_", r), score.score);
        const TimeRankingEntry& time = timeRanking[static_cast<size_t>(r)];
        Put(settings, Key("TimeRankAid_", r), static_cast<uint32_t>(time.fighter));
        Put(settings, Key("TimeRankScore_", r), time.time);
    }
    Put(settings, "TutorialClear", PackFlags(tutorialClear.data(), kTutorialMarks, kTutorialMarks));
    Put(settings, "CreateRoomCount", static_cast<uint32_t>(createRoomCount));
    Put(settings, "CustomizeProfile", PackFlags(customizeProfile.data(), kProfileMarks, kProfileMarks));
    PutFlagWords(settings, "GalleryInvitation_", galleryInvitation);
    Put(settings, "OnRank", static_cast<uint32_t>(rank));
    for (const OnlineWordKey& word : kOnlineWordKeys) Put(settings, word.key, static_cast<uint32_t>(this->*word.field));
    Put(settings, kPlayLoseKey, static_cast<uint32_t>(playerMatchLosses));
    Put(settings, kRankStartKey, rankedStarted);
    Put(settings, kRankEndKey, rankedFinished);
    PutSplit(settings, "OnPoint", points);
    PutSplit(settings, "OnTopAPT", bestFighterPoints);
}

void GameProgress::ReadSettings(const SettingMap& settings, bool statisticsReceived) {
    ReadFlagWords(settings, "GalleryOpen_", galleryOpen);
    ReadFlagWords(settings, "GalleryNew_", galleryNew);
    ReadFlagWords(settings, "CustomOpenIcon_", customIconOpen);
    ReadFlagWords(settings, "CustomNewIcon_", customIconNew);
    const bool readOnline = !statisticsReceived;
    for (int32_t f = 0; f < kFighterCount; ++f) {
        const auto fighter = static_cast<size_t>(f);
        UnpackFlags(Read(settings, Key("TrialClear_", f)), trialClear[fighter].data(), kTrialCount, kTrialCount);
        localUseCount[fighter] = static_cast<int32_t>(Read(settings, Key("LocalUseChar_", f)));
        for (int32_t g = 0; g < kColourGroups; ++g)
            UnpackFlags(Read(settings, Key("CustomMask_", f, g)), customMask[fighter][static_cast<size_t>(g)].data(),
                        kColourEntries, kColourEntries);
        const uint32_t best = Read(settings, Key("TimeAtkCharBest_", f));
        timeAttackBest[fighter] = best == 0 ? kNoTime : best;
        survivalScore[fighter] = static_cast<int32_t>(Read(settings, Key("SurvivalClrCnt_", f)));
        createCustomize[fighter] = Read(settings, Key("CreateCustomize_", f)) == 1 ? 1 : 0;
        if (readOnline) SetOnlineCharacterPoint(f, static_cast<int64_t>(ReadSplit(settings, Key("OnCharPoint_", f))));
        for (int32_t k = 0; k < kOnlineCounterCount; ++k) {
            if (k == kStatisticCounter && !readOnline) continue;
            onlineFighters[fighter].actionCounts[static_cast<size_t>(k)] =
                std::min(Read(settings, Key("OnCharCount_", f, k)), kValueLimit);
        }
    }
    unlockFighterA = 1;
    unlockFighterB = 1;
    for (size_t i = 0; i < kTechniqueKeys.size(); ++i) techniqueCounters[i] = Read(settings, kTechniqueKeys[i]);
    // As saved: past the limit the clock stays stopped, readings are capped and the next save's
    // fold writes the limit.
    playTime = Read(settings, "PlayTime");
    ReadFlagWords(settings, "TimeAtkCharNew_", timeAttackNew);
    for (int32_t w = 0; w < kStoryChapterCount / kChaptersPerWord; ++w) {
        const uint32_t word = Read(settings, Key("StoryMode_", w));
        for (int32_t c = 0; c < kChaptersPerWord; ++c) {
            const auto state = static_cast<int8_t>(word >> ((kChaptersPerWord - 1 - c) * kBitsPerByte));
            storyChapter[static_cast<size_t>(w * kChaptersPerWord + c)] = state;
        }
    }
    for (int32_t r = 0; r < kRankingRows; ++r) {
        ScoreRankingEntry& score = scoreRanking[static_cast<size_t>(r)];
        for (int32_t m = 0; m < kTeamMembers; ++m)
            score.fighters[static_cast<size_t>(m)] = static_cast<int32_t>(Read(settings, Key("ScoreRankAid_", r, m)));
        score.score = Read(settings, Key("ScoreRankScore_", r));
        TimeRankingEntry& time = timeRanking[static_cast<size_t>(r)];
        time.fighter = static_cast<int32_t>(Read(settings, Key("TimeRankAid_", r)));
        time.time = Read(settings, Key("TimeRankScore_", r));
    }
    // Cleaned now, not only at the next save: the ranking screens show a row's fighter ids and
    // its score or time as they are, and an id outside the roster has no face or name to show.
    ClampRankings();
    UnpackFlags(Read(settings, "TutorialClear"), tutorialClear.data(), kTutorialMarks, kTutorialMarks);
    createRoomCount = static_cast<int32_t>(Read(settings, "CreateRoomCount"));
    UnpackFlags(Read(settings, "CustomizeProfile"), customizeProfile.data(), kProfileMarks, kProfileMarks);
    ReadFlagWords(settings, "GalleryInvitation_", galleryInvitation);
    rank = static_cast<int32_t>(Read(settings, "OnRank"));
    if (!readOnline) return;
    for (const OnlineWordKey& word : kOnlineWordKeys)
        this->*word.field = static_cast<int32_t>(Read(settings, word.key));
    playerMatchLosses = static_cast<int32_t>(Read(settings, kPlayLoseKey));
    rankedStarted = Read(settings, kRankStartKey);
    rankedFinished = Read(settings, kRankEndKey);
    points = ReadSplit(settings, "OnPoint");
    bestFighterPoints = ReadSplit(settings, "OnTopAPT");
}

std::vector<uint8_t> GameProgress::BuildImage() {
    FoldPlayClock();
    ClampRankings();
    SettingMap settings;
    WriteSettings(&settings);
    ReplayManager::Instance().StoreIndex(&settings);
    std::vector<uint8_t> image;
    image.reserve(kImageBytes);
    BuildSettingRecords(settings, &image);
    AppendRecordsCheck(&image);
    image.resize(kImageBytes, 0);
    return image;
}

// The record writes every key of its table each time, and the replay index keys of its entries.
// Keys it does not name are ignored where the check record vouches for the records (a later
// version's file, say); in a file without one, written before the check record, a name the
// record does not write is the only sign of a damaged name, so there it sets the file aside.
bool GameProgress::IsDamagedImage(std::span<const uint8_t> image) {
    static const std::set<std::string, std::less<>> recordKeys = [] {
        SettingMap settings;
        GameProgress([] { return uint64_t{0}; }).WriteSettings(&settings);
        std::set<std::string, std::less<>> keys;
        for (const auto& entry : settings) keys.insert(entry.first);
        return keys;
    }();
    const auto isKnown = [](std::string_view name) {
        return recordKeys.contains(name) || ReplayManager::IsIndexKey(name);
    };
    const std::span<const uint8_t> records = image.first(std::min(image.size(), kImageBytes));
    const RecordsShape shape = InspectRecords(records, [](std::string_view) { return true; });
    if (shape.damaged || shape.checked) return shape.damaged;
    return InspectRecords(records, isKnown).damaged;
}

void GameProgress::ApplyImage(std::span<const uint8_t> image) {
    SettingMap settings;
    ParseSettingRecords(image.data(), std::min(image.size(), kImageBytes), &settings);
    ReadSettings(settings, OnlineProgressSource::Slot().Get().IsStatisticsReceived());
    ReplayManager::Instance().LoadIndex(settings);
}

}  // namespace application
