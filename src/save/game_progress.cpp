// The progress record: defaults, the rankings, the online mirror, the play clock, and the save,
// load and apply requests through the save-data store.
#include "save/game_progress.h"

#include <algorithm>
#include <chrono>

#include "battle/coin_indicator.h"
#include "core/online_play_record.h"
#include "save/contents_storage.h"
#include "save/online_progress.h"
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
        if (!CoinIndicator::Instance().IsAutoSave() ||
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

// The load's own outcome decides, not the status a refused request of another caller left.
void GameProgress::ApplyLoadedData() {
    ContentsStorage& store = ContentsStorage::Instance();
    if (loadRequested_ && store.IsActive()) return;  // the store still reads into the buffer
    const bool loaded = loadRequested_ && loadBuffer_ && store.Outcome() == ContentsStorage::kStatusSuccess;
    if (loaded && IsDamagedImage(*loadBuffer_)) {
        store.SetAsideDamaged(ContentsStorage::kProgressName);
    } else if (loaded) {
        ApplyImage(*loadBuffer_);
        RestartPlayClock();
    }
    loadBuffer_.reset();
    loadRequested_ = false;
}

RendererHook& GameProgress::SaveRetry() { return ProgressSaveRetry::Instance(); }

void GameProgress::ClearSaveBuffer() { std::vector<uint8_t>().swap(saveBuffer_); }

}  // namespace application
