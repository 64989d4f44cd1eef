// The progress file's contents: every saved field of the progress record under its key as one
// 32-bit settings value (flags packed 32 to a word, story states four to a word, 64-bit values in
// two words), the replay index beside them, and the fixed-length image the store writes and reads.
#include <algorithm>
#include <set>
#include <string>

#include "core/saved_file_policy.h"
#include "save/game_progress.h"
#include "save/online_progress.h"
#include "save/replay_manager.h"

namespace application {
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
    // A pointer to member lets one loop in WriteSettings and one in ReadSettings serve the whole
    // table; only int32_t fields fit, so the unsigned and 64-bit online values are handled by
    // their own lines.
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

// The underscore between two indices keeps names distinct: (1, 11) gives "1_11" and (11, 1) gives
// "11_1". These strings are the file's key names, so changing the format would make existing
// values read as missing.
std::string Key(const char* prefix, int32_t index) { return prefix + std::to_string(index); }
std::string Key(const char* prefix, int32_t first, int32_t second) {
    return prefix + std::to_string(first) + "_" + std::to_string(second);
}

// The value of the key; 0 when it is missing.
uint32_t Read(const SettingMap& settings, const std::string& key) {
    const auto found = settings.find(key);
    // A caller cannot tell a missing key from a stored 0, so fields where 0 needs another meaning,
    // such as the time-attack best, have to translate it themselves.
    return found == settings.end() ? 0 : static_cast<uint32_t>(found->second);
}
void Put(SettingMap* settings, const std::string& key, uint32_t value) {
    (*settings)[key] = static_cast<int32_t>(value);
}

// `count` flags as `bits`-wide words, the first flag in the highest used bit.
uint32_t PackFlags(const uint8_t* flags, int32_t count, int32_t bits) {
    uint32_t word = 0;
    // Any non-zero flag counts as set. With bits = 3 the flags 1, 0, 1 become binary 101, which is
    // 5. The count must not exceed the width and the width must not exceed 32, or the shift
    // distance leaves its valid range.
    for (int32_t i = 0; i < count; ++i)
        if (flags[i] != 0) word |= 1u << (bits - 1 - i);
    return word;
}
void UnpackFlags(uint32_t word, uint8_t* flags, int32_t count, int32_t bits) {
    // Every flag is overwritten with 0 or 1, so a word of 0, which is also what a missing key
    // yields, clears the whole group.
    for (int32_t i = 0; i < count; ++i) flags[i] = static_cast<uint8_t>((word >> (bits - 1 - i)) & 1u);
}

// A flag array as words of 32 flags: prefix + word index.
template <size_t N>
void PutFlagWords(SettingMap* settings, const char* prefix, const std::array<uint8_t, N>& flags) {
    // The condition rounds the word count up: 40 flags take words 0 and 1, the second holding the
    // last 8.
    for (int32_t w = 0; w * kFlagsPerWord < static_cast<int32_t>(N); ++w) {
        const int32_t first = w * kFlagsPerWord;
        const int32_t count = std::min(kFlagsPerWord, static_cast<int32_t>(N) - first);
        // The width passed is the full 32 even for a short last word, so 8 remaining flags fill
        // bits 31 to 24 and the low bits stay 0. ReadFlagWords must use the same width, or the
        // last word's flags would come back shifted.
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
    // For 0x100000002 the high word is 1 and the low word is 2; the cast below drops the upper
    // half.
    Put(settings, key + "_1", static_cast<uint32_t>(value >> 32));
    Put(settings, key + "_2", static_cast<uint32_t>(value));
}
uint64_t ReadSplit(const SettingMap& settings, const std::string& key) {
    // The high word is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined. The shift binds tighter than the |, so the low word fills the lower half.
    return uint64_t{Read(settings, key + "_1")} << 32 | Read(settings, key + "_2");
}

}  // namespace

// Writes each key whatever its value, including zeros and the online values. IsDamagedImage takes
// its list of known names from a run of this method on a fresh record, so a key written only under
// some condition could be missing from that list and make a good file count as damaged.
void GameProgress::WriteSettings(SettingMap* settings) const {
    PutFlagWords(settings, "GalleryOpen_", galleryOpen);
    PutFlagWords(settings, "GalleryNew_", galleryNew);
    PutFlagWords(settings, "CustomOpenIcon_", customIconOpen);
    PutFlagWords(settings, "CustomNewIcon_", customIconNew);
    for (int32_t f = 0; f < kFighterCount; ++f) {
        const auto fighter = static_cast<size_t>(f);
        // Here the width equals the count, so the last trial sits in bit 0, unlike the 32-wide
        // words of PutFlagWords. Changing the count would therefore move every flag already saved.
        Put(settings, Key("TrialClear_", f), PackFlags(trialClear[fighter].data(), kTrialCount, kTrialCount));
        Put(settings, Key("LocalUseChar_", f), static_cast<uint32_t>(localUseCount[fighter]));
        for (int32_t g = 0; g < kColourGroups; ++g)
            Put(settings, Key("CustomMask_", f, g),
                PackFlags(customMask[fighter][static_cast<size_t>(g)].data(), kColourEntries, kColourEntries));
        const uint32_t best = timeAttackBest[fighter];
        // An unset best of 0 goes out as kNoTime; ReadSettings accepts both forms and turns them
        // into kNoTime.
        Put(settings, Key("TimeAtkCharBest_", f), best == 0 ? kNoTime : best);
        Put(settings, Key("SurvivalClrCnt_", f), static_cast<uint32_t>(survivalScore[fighter]));
        Put(settings, Key("CreateCustomize_", f), createCustomize[fighter] != 0 ? 1 : 0);
        const OnlineFighterRecord& online = onlineFighters[fighter];
        PutSplit(settings, Key("OnCharPoint_", f), online.points);
        for (int32_t k = 0; k < kOnlineCounterCount; ++k)
            Put(settings, Key("OnCharCount_", f, k), online.actionCounts[static_cast<size_t>(k)]);
    }
    // The two bits add up without overlapping: both fighters give 12, only the first 8, only the
    // second 4.
    Put(settings, "UnlockChar", (unlockFighterA != 0 ? kUnlockBitA : 0) + (unlockFighterB != 0 ? kUnlockBitB : 0));
    for (size_t i = 0; i < kTechniqueKeys.size(); ++i) Put(settings, kTechniqueKeys[i], techniqueCounters[i]);
    Put(settings, "PlayTime", playTime);
    PutFlagWords(settings, "TimeAtkCharNew_", timeAttackNew);
    // Only whole words of four are visited, so the chapter count has to be a multiple of four for
    // every chapter to be saved.
    for (int32_t w = 0; w < kStoryChapterCount / kChaptersPerWord; ++w) {
        uint32_t word = 0;
        for (int32_t c = 0; c < kChaptersPerWord; ++c) {
            // Going through uint8_t keeps a negative state within its own byte; sign extension
            // would set the bits of its neighbours. States 1, 2, 0, -1 give 0x010200FF.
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

// Replaces the record's saved fields rather than merging them: a key absent from the map resets
// its field to the value for 0. With statisticsReceived true, the online values that the
// statistics supply keep what they hold.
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
        // The no-time value is tested before the limit is applied, so that it cannot be cut down
        // to kValueLimit and pass for a real time.
        timeAttackBest[fighter] = best == 0 || best == kNoTime ? kNoTime : std::min(best, kValueLimit);
        survivalScore[fighter] = static_cast<int32_t>(Read(settings, Key("SurvivalClrCnt_", f)));
        // Only an exact 1 counts as set, which is the value WriteSettings stores for any non-zero
        // flag.
        createCustomize[fighter] = Read(settings, Key("CreateCustomize_", f)) == 1 ? 1 : 0;
        if (readOnline) SetOnlineCharacterPoint(f, static_cast<int64_t>(ReadSplit(settings, Key("OnCharPoint_", f))));
        for (int32_t k = 0; k < kOnlineCounterCount; ++k) {
            // Once the statistics are in, the file must not overwrite the one counter that mirrors
            // them; the other counters still come from the file.
            if (k == kStatisticCounter && !readOnline) continue;
            onlineFighters[fighter].actionCounts[static_cast<size_t>(k)] =
                std::min(Read(settings, Key("OnCharCount_", f, k)), kValueLimit);
        }
    }
    // Both flags are set whatever "UnlockChar" holds, so a save after a load writes 12 for it.
    unlockFighterA = 1;
    unlockFighterB = 1;
    for (size_t i = 0; i < kTechniqueKeys.size(); ++i) techniqueCounters[i] = Read(settings, kTechniqueKeys[i]);
    playTime = std::min(Read(settings, "PlayTime"), kPlayTimeLimit);
    ReadFlagWords(settings, "TimeAtkCharNew_", timeAttackNew);
    for (int32_t w = 0; w < kStoryChapterCount / kChaptersPerWord; ++w) {
        const uint32_t word = Read(settings, Key("StoryMode_", w));
        for (int32_t c = 0; c < kChaptersPerWord; ++c) {
            // The narrowing cast keeps the low byte of the shifted word and restores the sign:
            // from 0x010200FF, chapter 1 shifts by 16 to 0x0102 and yields 2, and chapter 3 yields
            // -1.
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
    // The rows above are taken from the file unchecked, so the clamp has to follow the loop.
    ClampRankings();
    UnpackFlags(Read(settings, "TutorialClear"), tutorialClear.data(), kTutorialMarks, kTutorialMarks);
    createRoomCount = static_cast<int32_t>(Read(settings, "CreateRoomCount"));
    UnpackFlags(Read(settings, "CustomizeProfile"), customizeProfile.data(), kProfileMarks, kProfileMarks);
    ReadFlagWords(settings, "GalleryInvitation_", galleryInvitation);
    rank = static_cast<int32_t>(Read(settings, "OnRank"));
    // Everything below is read only while the statistics have not been received; a field that must
    // always load, like the rank, belongs above this line.
    if (!readOnline) return;
    for (const OnlineWordKey& word : kOnlineWordKeys)
        this->*word.field = static_cast<int32_t>(Read(settings, word.key));
    playerMatchLosses = static_cast<int32_t>(Read(settings, kPlayLoseKey));
    rankedStarted = Read(settings, kRankStartKey);
    rankedFinished = Read(settings, kRankEndKey);
    points = ReadSplit(settings, "OnPoint");
    bestFighterPoints = ReadSplit(settings, "OnTopAPT");
}

// The fold and the clamp work on the record itself and come before WriteSettings, so that what
// they change reaches the image; this is why the method is not const.
std::vector<uint8_t> GameProgress::BuildImage() {
    FoldPlayClock();
    ClampRankings();
    SettingMap settings;
    WriteSettings(&settings);
    // The index joins the same map before the records are built, so one check record covers both.
    ReplayManager::Instance().StoreIndex(&settings);
    std::vector<uint8_t> image;
    image.reserve(kImageBytes);
    BuildSettingRecords(settings, &image);
    // The check is appended before the padding, so it directly follows the last record. Records
    // and check together must fit in kImageBytes, because the resize below would cut off a longer
    // image.
    AppendRecordsCheck(&image);
    image.resize(kImageBytes, 0);
    return image;
}

// The record writes every key of its table each time, and the replay index keys of its entries.
bool GameProgress::IsDamagedImage(std::span<const uint8_t> image) {
    // Built once, on the first call, from a throwaway record whose clock always answers 0. The
    // transparent std::less<> lets a string_view be looked up without making a string.
    static const std::set<std::string, std::less<>> recordKeys = [] {
        SettingMap settings;
        GameProgress([] { return uint64_t{0}; }).WriteSettings(&settings);
        std::set<std::string, std::less<>> keys;
        for (const auto& entry : settings) keys.insert(entry.first);
        return keys;
    }();
    const auto isKnown = [](std::string_view name) {
        // Replay index names depend on the stored entries, so they are recognised by a function
        // instead of being in the fixed set.
        return recordKeys.contains(name) || ReplayManager::IsIndexKey(name);
    };
    // The min keeps first() within the span when the image is shorter than the full length; bytes
    // past kImageBytes are ignored, as in ApplyImage.
    return InspectRecords(image.first(std::min(image.size(), kImageBytes)), isKnown).damaged;
}

// Makes no damage test of its own: whatever records parse are applied, and the missing ones read
// as 0.
void GameProgress::ApplyImage(std::span<const uint8_t> image) {
    SettingMap settings;
    ParseSettingRecords(image.data(), std::min(image.size(), kImageBytes), &settings);
    ReadSettings(settings, OnlineProgressSource::Slot().Get().IsStatisticsReceived());
    ReplayManager::Instance().LoadIndex(settings);
}

}  // namespace application
