// The statistics mirror: the table of statistics, their reading into the progress record and
// their writing from the online record.
#include "online/steam_stats.h"

#include <algorithm>

#include "save/game_progress.h"
#include "save/online_progress.h"
#include "shim/online/client.h"

namespace application {
namespace {

using shim::online::Client;

// A statistic of the player's card: the value written from the online record, where a read value
// goes in the progress record, and whether a 0 read leaves the progress record's value.
struct CardStat {
    const char* name;
    int32_t (*fromRecord)(const OnlinePlayRecord& record);
    void (*intoProgress)(GameProgress& progress, int32_t value);
    bool zeroKeeps;
};

// A statistic's 32 bits from an unsigned field, and back.
constexpr int32_t Bits(uint64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }
constexpr uint32_t Unsigned(int32_t value) { return static_cast<uint32_t>(value); }

// In the order they are read and written.
constexpr CardStat kCardStats[] = {
    {"matchHistory", [](const OnlinePlayRecord& r) { return Bits(r.matchHistory); },
     [](GameProgress& p, int32_t v) { p.matchHistory = v; }, true},
    {"playerSkill", [](const OnlinePlayRecord& r) { return Bits(r.playerPoints); },
     [](GameProgress& p, int32_t v) { p.points = static_cast<uint64_t>(int64_t{v}); }, true},
    {"playerLevel", [](const OnlinePlayRecord& r) { return PlayerLevelFromPoints(r.playerPoints); },
     [](GameProgress& p, int32_t v) { p.level = v; }, true},
    {"playerRank", [](const OnlinePlayRecord& r) { return Bits(r.rank); },
     [](GameProgress& p, int32_t v) { p.rank = v; }, true},
    {"playerRankPoints", [](const OnlinePlayRecord& r) { return Bits(r.rankPoints); },
     [](GameProgress& p, int32_t v) { p.rankPoints = v; }, false},
    {"rankedWins", [](const OnlinePlayRecord& r) { return Bits(r.rankedWins); },
     [](GameProgress& p, int32_t v) { p.rankedWins = v; }, true},
    {"rankedLosses", [](const OnlinePlayRecord& r) { return Bits(r.rankedLosses); },
     [](GameProgress& p, int32_t v) { p.rankedLosses = v; }, true},
    {"playerWins", [](const OnlinePlayRecord& r) { return Bits(r.playerMatchWins); },
     [](GameProgress& p, int32_t v) { p.playerMatchWins = v; }, true},
    {"playerLosses", [](const OnlinePlayRecord& r) { return Bits(r.playerMatchLosses); },
     [](GameProgress& p, int32_t v) { p.playerMatchLosses = v; }, true},
    {"rankedMatchesStarted", [](const OnlinePlayRecord& r) { return Bits(r.rankedStarted); },
     [](GameProgress& p, int32_t v) { p.rankedStarted = Unsigned(v); }, true},
    {"rankedMatchesFinished", [](const OnlinePlayRecord& r) { return Bits(r.rankedFinished); },
     [](GameProgress& p, int32_t v) { p.rankedFinished = Unsigned(v); }, true},
    {"consecutiveWins", [](const OnlinePlayRecord& r) { return Bits(r.bestWinStreak); },
     [](GameProgress& p, int32_t v) { p.bestWinStreak = v; }, true},
    {"currentConsWins", [](const OnlinePlayRecord& r) { return Bits(r.currentWinStreak); },
     [](GameProgress& p, int32_t v) { p.currentWinStreak = v; }, true},
};

// The fighters' statistics: counter 1 (matches with the fighter) and the points.
constexpr const char* kFighterUsedPrefix = "charUsed";
constexpr const char* kFighterSkillPrefix = "charSkill";
constexpr size_t kFighterUsedCounter = 1;

}  // namespace

// Kept to the end of the process, like the match session: the client it was made on (a test's may
// be among them) need not outlive it.
SteamStats& SteamStats::Instance() {
    static SteamStats& instance = *new SteamStats(shim::online::default_client(), GameProgress::Instance());
    return instance;
}

SteamStats::SteamStats(Client& client, GameProgress& progress) : client_(client), progress_(progress) {
    loaded_ = client_.subscribe<shim::online::StatsLoaded>(
        [this](const shim::online::StatsLoaded& event) { OnStatsLoaded(event); });
    signIn_ = client_.subscribe<shim::online::SignInChanged>(
        [this](const shim::online::SignInChanged& event) { OnSignInChanged(event); });
}

SteamStats::~SteamStats() {
    client_.unsubscribe(loaded_);
    client_.unsubscribe(signIn_);
}

std::string SteamStats::FighterStatName(std::string_view prefix, int32_t fighter) {
    return std::string(prefix) + std::to_string(fighter);
}

bool SteamStats::HasFighterStats(int32_t fighter) {
    return fighter >= 0 && fighter < OnlinePlayRecord::kFighterCount &&
           std::find(std::begin(kFightersWithoutStats), std::end(kFightersWithoutStats), fighter) ==
               std::end(kFightersWithoutStats);
}

void SteamStats::Request() {
    if (requested_ && client_.signed_in()) return;
    requested_ = true;
    if (!client_.request_stats()) requested_ = false;
}

void SteamStats::StoreMatchCounts(const OnlinePlayRecord& record) {
    client_.set_stat("rankedMatchesStarted", Bits(record.rankedStarted));
    client_.set_stat("rankedMatchesFinished", Bits(record.rankedFinished));
    client_.store_stats();
}

void SteamStats::StoreAll(const OnlinePlayRecord& record) {
    if (!received_) return;
    for (const CardStat& stat : kCardStats) client_.set_stat(stat.name, stat.fromRecord(record));
    for (int32_t fighter = 0; fighter < OnlinePlayRecord::kFighterCount; ++fighter) {
        if (!HasFighterStats(fighter)) continue;
        const GameProgress::OnlineFighterRecord& entry = progress_.onlineFighters[static_cast<size_t>(fighter)];
        client_.set_stat(FighterStatName(kFighterUsedPrefix, fighter), Bits(entry.actionCounts[kFighterUsedCounter]));
        client_.set_stat(FighterStatName(kFighterSkillPrefix, fighter), Bits(entry.points));
    }
    client_.store_stats();
}

void SteamStats::OnSignInChanged(const shim::online::SignInChanged& event) {
    if (event.signed_in && !received_) Request();
}

// A statistic's value; one that cannot be read counts as 0.
int32_t SteamStats::Read(std::string_view name) const {
    int32_t value = 0;
    return client_.get_stat(name, value) ? value : 0;
}

// Each statistic the service holds into its field, then the best fighter by the points read.
void SteamStats::ReadInto(GameProgress& progress) const {
    for (const CardStat& stat : kCardStats) {
        const int32_t value = Read(stat.name);
        if (value != 0 || !stat.zeroKeeps) stat.intoProgress(progress, value);
    }
    int32_t best = 0;
    int32_t bestFighter = 0;
    for (int32_t fighter = 0; fighter < OnlinePlayRecord::kFighterCount; ++fighter) {
        if (!HasFighterStats(fighter)) continue;
        GameProgress::OnlineFighterRecord& entry = progress.onlineFighters[static_cast<size_t>(fighter)];
        if (const int32_t used = Read(FighterStatName(kFighterUsedPrefix, fighter)); used != 0) {
            entry.actionCounts[kFighterUsedCounter] =
                std::min(Unsigned(used), OnlinePlayAvatarPoint::kActionCountLimit);
        }
        const int32_t skill = Read(FighterStatName(kFighterSkillPrefix, fighter));
        if (skill != 0) progress.SetOnlineCharacterPoint(fighter, skill);
        if (skill > best) {
            best = skill;
            bestFighter = fighter;
        }
    }
    progress.bestFighter = bestFighter;
    progress.bestFighterLevel = best > 0 ? PlayerLevelFromPoints(static_cast<uint64_t>(best)) : 0;
    progress.bestFighterPoints = static_cast<uint64_t>(int64_t{best});
}

// The statistics go into the progress record; then the online record is built from it if it was
// not yet, or takes them in if it was built before they came.
void SteamStats::OnStatsLoaded(const shim::online::StatsLoaded& event) {
    if (event.result != shim::online::Result::ok || !client_.signed_in()) {
        requested_ = false;
        return;
    }
    ReadInto(progress_);
    requested_ = false;
    received_ = true;
    static_cast<void>(OnlineProgressSource::Slot().Get().GetPlayRecord());
}

}  // namespace application
