// The player's progress record: which gallery pieces, custom icons, trials, story chapters and
// colour-customisation entries are open or new, the achievements unlocked, how often each fighter
// was used, the arcade and time-attack rankings, survival results, the technique counters, a
// mirror of the signed-in player's online record and the total play time. One plain record: the
// scripts, the online services, the cheat keys and the menus' "game" table read and write its
// fields directly; its operations keep the rankings, the play clock and the online mirror.
//
// The record is kept between runs in the progress file "\PROGRESS.BIN" of the save-data store: a
// fixed-length list of settings records (`BuildImage`, `ApplyImage`), written by `Save` and read
// by `Load` and `ApplyLoadedData`. Render thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "core/renderer.h"
#include "core/setting_record.h"
#include "save/online_play_avatar_point.h"

namespace application {

struct OnlinePlayRecord;

inline constexpr int32_t kProgressFighterCount = 38;

// The id when it is one of the fighter ids, else the fallback.
constexpr int32_t ValidFighterIdOr(int32_t id, int32_t fallback) {
    return id >= 0 && id < kProgressFighterCount ? id : fallback;
}

class GameProgress {
public:
    static constexpr int32_t kFighterCount = kProgressFighterCount;
    // The gallery pieces the scripts count (the record keeps flags for more).
    static constexpr int32_t kGalleryArtCount = 113;
    static constexpr int32_t kGalleryCount = 134;
    static constexpr int32_t kCustomIconCount = 183;
    // Custom icons 0 to 76 are open from the start.
    static constexpr int32_t kDefaultOpenIcons = 77;
    static constexpr int32_t kTrialCount = 10;  // trials a fighter
    static constexpr int32_t kColourGroups = 24;
    static constexpr int32_t kColourEntries = 30;
    static constexpr int32_t kTechniqueCounterCount = 14;
    static constexpr int32_t kStoryChapterCount = 32;
    static constexpr int32_t kRankingRows = 10;
    static constexpr int32_t kTeamMembers = 3;
    static constexpr int32_t kTutorialMarks = 2;
    static constexpr int32_t kProfileMarks = 3;
    static constexpr int32_t kInvitationCount = 47;  // by achievement id 1 to 46; entry 0 unused
    // Fighters with unlock flags of their own.
    static constexpr int32_t kUnlockFighterA = 31;
    static constexpr int32_t kUnlockFighterB = 37;
    // The highest story-chapter state (0 not open; 1 and 2 the scripts' open states).
    static constexpr int8_t kStoryStateMax = 2;
    // The cap of ranking scores and times, and of the online fighter counters.
    static constexpr uint32_t kValueLimit = 99'999'999;
    // Play time in seconds: 9999 hours 59 minutes 59 seconds.
    static constexpr uint32_t kPlayTimeLimit = 35'999'999;
    // A best time or ranking time that holds no record.
    static constexpr uint32_t kNoTime = 0xFFFFFFFF;
    static constexpr uint32_t kDefaultRankingScore = 1'000'000;
    // The best fighter of a record in which no fighter has points yet; no fighter of the demo has
    // this id, and the records page shows no best fighter while the points are 0.
    static constexpr int32_t kDefaultBestFighter = 10;
    // The indexes of `techniqueCounters`, in the key table's order.
    enum TechniqueCounter : uint8_t {
        kSkillHit,
        kEXSkillHit,
        kSuperSkillHit,
        kEXSuperSkillHit,
        kAPEXARHit,
        kPerfectWin,
        kStraightWin,
        kSuperSkillFinish,
        kAPEXARFinish,
        kSuccessTargetAction,
        kDriveCancel,
        kSuperCancel,
        kHDCancel,
        kMAXCancel,
    };
    static_assert(kMAXCancel + 1 == kTechniqueCounterCount);
    // The progress file's fixed length in bytes.
    static constexpr size_t kImageBytes = 0x13000;  // 77,824

    // One row of the arcade score ranking: the team's three fighter ids and the score.
    struct ScoreRankingEntry {
        std::array<int32_t, kTeamMembers> fighters{};
        uint32_t score = 0;
        bool operator==(const ScoreRankingEntry&) const = default;
    };
    // One row of the time-attack ranking: the fighter id and the time (`kNoTime`: an empty row).
    struct TimeRankingEntry {
        int32_t fighter = 0;
        uint32_t time = kNoTime;
        bool operator==(const TimeRankingEntry&) const = default;
    };
    // One fighter's online record: points (0 to 0xFFFFFFFF) and ten counters (each at most
    // `kValueLimit`). Counter 1 counts the online matches with the fighter; counter 0 is the
    // scripts'.
    using OnlineFighterRecord = OnlinePlayAvatarPoint;
    static constexpr int32_t kOnlineCounterCount = OnlinePlayAvatarPoint::kActionKindCount;

    // The play clock: a monotonic clock in milliseconds.
    using PlayClock = std::function<uint64_t()>;
    // The process's monotonic clock in milliseconds.
    static uint64_t SteadyMilliseconds();

    // The process-wide record, built on first use with the defaults and the monotonic clock.
    static GameProgress& Instance();

    // A record with the defaults, its play clock running on `clock`.
    explicit GameProgress(PlayClock clock = &SteadyMilliseconds);
    ~GameProgress();
    GameProgress(const GameProgress&) = delete;
    GameProgress& operator=(const GameProgress&) = delete;

    // Every saved field to its default (the online fighter records all 0), play time 0 and the
    // play clock restarted. Rank points, the buffers and the marks not saved stay.
    void SetDefaults();

    // Every ranking row's fighter ids made valid (member m falls back to m, a time-ranking
    // fighter to 0) and its score or time capped at `kValueLimit`.
    void ClampRankings();
    // Enters the row (ids made valid, score capped) above the first row whose score it reaches;
    // the last row drops out. Answers the rank taken (1 to 10), or -1 when it did not enter.
    int32_t InsertScoreRanking(ScoreRankingEntry row);
    // A time of 0 is no result: -1, nothing changes. Else the fighter's best time and new-record
    // mark follow an improvement, and the row enters above the first row whose time is not
    // below it; answers the rank taken (1 to 10), or -1 when it did not enter.
    int32_t InsertTimeAttackRanking(TimeRankingEntry row);

    // The fighter record's points := points saturated to 0..0xFFFFFFFF.
    void SetOnlineCharacterPoint(int32_t fighter, int64_t points);
    // Copies the signed-in player's online record into the online fields; answers whether any of
    // them changed. False, changing nothing, without a playable account and its record.
    bool UpdateOnlineData();
    // The same with the record given (the account's answers taken already).
    bool UpdateOnlineData(const OnlinePlayRecord& record);

    // Ranked matches finished per started, in percent 0 to 100; -1 when none started.
    int32_t GetBattleCompleteRate() const;
    // Percent of the 30 invitation pieces (achievements 1 to 28, 30 and 31) unlocked, 0 to 100.
    int32_t GetInvitationOpenRate() const;
    // Every custom icon is available, whatever its flag holds.
    bool IsCustomIconOpen(int32_t /*index*/) const { return true; }

    // Play time plus the whole seconds of the running play clock, at most `kPlayTimeLimit`.
    uint32_t GetPlayTime() const;
    // Restarts the play clock, or stops it when play time and the running clock's whole seconds
    // pass 35,999,998. The running time is not added.
    void RestartPlayClock();
    // Adds the running clock's whole seconds to play time (capped) and restarts the clock; the
    // part of a second left over keeps running.
    void FoldPlayClock();
    bool IsPlayClockStopped() const { return playClockStopped_; }

    // The battle's trophy counters, in the technique counters' order, added to them.
    void AccumulateTrophyParams(std::span<const int32_t> values);

    // The progress file's image: the play clock folded, the rankings clamped, every key of the
    // record and the replay index as settings records, their check record, then zero filler up
    // to `kImageBytes`.
    std::vector<uint8_t> BuildImage();
    // Whether a loaded image is damaged: records the record cannot have written (names out of
    // order, none at all) or a check record that does not match them. Names the record has no key
    // for are ignored under a matching check record; images written without one are judged by
    // their records alone, an unknown name among them counting as damage.
    static bool IsDamagedImage(std::span<const uint8_t> image);
    // Takes every saved field from the image's settings records (a missing key reads as its
    // empty value; the online values only while the statistics are not received; the ranking
    // rows and the online counters and points brought into their ranges, other values as saved)
    // and the replay index from the same records.
    void ApplyImage(std::span<const uint8_t> image);
    // The key table alone, both ways.
    void WriteSettings(SettingMap* settings) const;
    void ReadSettings(const SettingMap& settings, bool statisticsReceived);

    // Builds the image into the save buffer and asks the store to write the progress file (only
    // while auto-save is on). The save buffer stays until `ClearSaveBuffer` or the next save; the
    // store writes its own copy. A save the busy store refuses is written once it is idle.
    void Save();
    // The frame-end step (attached after the store's) that writes a progress save the busy
    // store refused once the store is idle; a later save that is written drops it.
    static RendererHook& SaveRetry();
    // Asks the store to read the progress file into a fresh load buffer (only while auto-save is
    // on). A file not written yet fails the load without a message.
    void Load();
    // Applies the load buffer when a load was requested since the last apply and has finished
    // with success; otherwise the record stays as it is. A damaged file is not applied: the store
    // sets it aside and the next save writes a fresh one. A load that gave no sound file (none
    // there, unreadable, damaged) rebuilds the replay index from the slot files found. The load
    // buffer is released and the play clock restarted once its load is over, whatever came of
    // it; while the store still reads into it nothing happens.
    void ApplyLoadedData();
    // Empties the save buffer and gives its memory back.
    void ClearSaveBuffer();
    const std::vector<uint8_t>& SaveBuffer() const { return saveBuffer_; }
    bool HasLoadBuffer() const { return loadBuffer_ != nullptr; }

    // The saved fields, in the record's order. Flags hold 0 or 1.
    std::array<uint8_t, kGalleryCount> galleryOpen{};
    std::array<uint8_t, kGalleryCount> galleryNew{};
    std::array<uint8_t, kCustomIconCount> customIconOpen{};
    std::array<uint8_t, kCustomIconCount> customIconNew{};
    std::array<std::array<uint8_t, kTrialCount>, kFighterCount> trialClear{};
    uint8_t unlockFighterA = 1;  // fighter 31 is selectable
    uint8_t unlockFighterB = 1;  // fighter 37 is selectable
    std::array<int32_t, kFighterCount> localUseCount{};
    // Colour-customisation new marks by fighter, group and entry.
    std::array<std::array<std::array<uint8_t, kColourEntries>, kColourGroups>, kFighterCount> customMask{};
    // "SkillHit", "EXSkillHit", ... "MAXCancel" (the key table's order).
    std::array<uint32_t, kTechniqueCounterCount> techniqueCounters{};
    std::array<uint32_t, kFighterCount> timeAttackBest{};
    std::array<uint8_t, kFighterCount> timeAttackNew{};
    std::array<int32_t, kFighterCount> survivalScore{};
    std::array<int8_t, kStoryChapterCount> storyChapter{};
    std::array<ScoreRankingEntry, kRankingRows> scoreRanking{};
    std::array<TimeRankingEntry, kRankingRows> timeRanking{};
    uint32_t playTime = 0;  // seconds folded so far
    std::array<uint8_t, kTutorialMarks> tutorialClear{};
    int32_t createRoomCount = 0;
    std::array<uint8_t, kFighterCount> createCustomize{};
    std::array<uint8_t, kProfileMarks> customizeProfile{};
    std::array<uint8_t, kInvitationCount> galleryInvitation{};
    // The online mirror.
    int32_t rank = 0;
    int32_t rankPoints = 0;  // not saved; the statistics' "playerRankPoints"
    int32_t level = 0;
    uint64_t points = 0;
    int32_t bestFighter = kDefaultBestFighter;
    int32_t bestFighterLevel = 0;
    uint64_t bestFighterPoints = 0;
    int32_t rankedWins = 0;
    int32_t rankedLosses = 0;
    int32_t bestWinStreak = 0;
    int32_t currentWinStreak = 0;
    uint32_t rankedStarted = 0;
    uint32_t rankedFinished = 0;
    int32_t matchHistory = 0;
    int32_t playerMatchWins = 0;
    int32_t playerMatchLosses = 0;
    std::array<OnlineFighterRecord, kFighterCount> onlineFighters{};
    // Not saved.
    uint8_t invitationNotice = 0;  // an invitation piece has just become openable
    uint8_t dataLoading = 0;       // the scripts' data-loading mark

private:
    uint64_t PlayClockElapsed() const;

    PlayClock clock_;
    uint64_t playClockMark_ = 0;
    bool playClockStopped_ = false;
    std::unique_ptr<std::vector<uint8_t>> loadBuffer_;  // present from a load request to its apply
    bool loadRequested_ = false;                        // the store accepted the load
    std::vector<uint8_t> saveBuffer_;
};

}  // namespace application
