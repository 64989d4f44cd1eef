// The replay body and the replay files: the file format of one recorded match (both teams, the
// round time, the stage and the input of up to five rounds), the two files it travels in (the
// slot file and the upload file, each `ContentsStorage::kReplayBytes` long), and the block of the
// game's random states that follows the body in both. Every integer is little-endian; the structs
// are the bytes as stored.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "save/contents_storage.h"

namespace application {

// Fighter ids a member record may name, colours a member may wear, and the colour-edit slots.
inline constexpr int32_t kReplayNoMember = -1;
inline constexpr int32_t kReplayFighterLimit = 37;
inline constexpr int32_t kReplayColourLimit = 14;
inline constexpr int32_t kReplayFirstCustomColour = 10;
// The colour values of an unpacked colour-edit set, and the largest value one may hold.
inline constexpr size_t kReplayCustomValues = 24;
inline constexpr int32_t kReplayCustomValueLimit = 31;

inline constexpr int kReplaySides = 2;
inline constexpr int kReplayMembers = 3;
inline constexpr int kReplayRounds = 5;
// Round-start values a body may hold: the health of a full gauge (no fighter has more, and a
// round starts at most at full health) and a power bar's fraction below one stock.
inline constexpr int32_t kReplayHealthLimit = 1000;
inline constexpr float kReplayPowerFractionLimit = 100;
// Frames of one round and side that a body holds (152 seconds at 60 frames a second).
inline constexpr int32_t kReplayPairsPerRound = 9120;
// The round times a body may hold, in seconds.
inline constexpr std::array<uint32_t, 4> kReplayRoundTimes = {45, 60, 75, 99};
// The stage id of a new body.
inline constexpr char kReplayBlankStage[4] = {' ', ' ', ' ', ' '};

// One frame's battle input word of one side, and whether the fighter faced left when it was taken.
struct ReplayInputPair {
    uint32_t word;
    uint8_t facingLeft;
    uint8_t reserved[3];
};

struct ReplayMemberRecord {
    int32_t fighterId;
    int32_t colour;
    int32_t customValues[kReplayCustomValues];  // written only for colours 10 and up
    uint8_t alternative;                        // 0 or 1
    uint8_t reserved[3];
};

struct ReplayRoundRecord {
    int32_t remainingMembers[kReplaySides];  // team member count minus front index at the start
    int32_t health[kReplaySides];            // at the start; a negative health is stored as 0
    float hdRatio[kReplaySides];             // HD gauge value over its full value, 0 when not full-able
    float powerFraction[kReplaySides];       // 0..100
    uint32_t powerStocks[kReplaySides];
    ReplayInputPair input[kReplaySides][kReplayPairsPerRound];
};

struct ReplayBody {
    char stageId[4];  // not NUL-terminated; "    " until set
    uint32_t lastRound;   // 0-based index of the last round recorded
    uint32_t roundTime;   // seconds
    ReplayMemberRecord members[kReplaySides][kReplayMembers];
    ReplayRoundRecord rounds[kReplayRounds];
    char playerName[kReplaySides][16];  // NUL-padded, not NUL-terminated at 16 characters
};

static_assert(sizeof(ReplayInputPair) == 8);
static_assert(sizeof(ReplayMemberRecord) == 108);
static_assert(sizeof(ReplayRoundRecord) == 145'960);
static_assert(sizeof(ReplayBody) == 730'492);
static_assert(offsetof(ReplayBody, members) == 12);
static_assert(offsetof(ReplayBody, rounds) == 660);
static_assert(offsetof(ReplayBody, playerName) == 730'460);
static_assert(offsetof(ReplayRoundRecord, input) == 40);

inline constexpr int32_t kReplayBodyBytes = sizeof(ReplayBody);

// The header in front of the body in the upload file.
struct ReplayUploadHeader {
    uint32_t headerSize;  // kReplayUploadHeaderBytes
    uint32_t zero;
    uint32_t bodySize;  // kReplayBodyBytes
    uint8_t reserved[20];
    uint32_t saveTime[2];  // FILETIME, low word first
    uint32_t steamId[2];   // the signed-in user, low word first
};
static_assert(sizeof(ReplayUploadHeader) == 48);
inline constexpr uint32_t kReplayUploadHeaderBytes = sizeof(ReplayUploadHeader);
// The least a downloaded upload file must hold to be read at all.
inline constexpr uint32_t kReplayUploadMinimumBytes = 32;
// Where the save time lies in an upload header that is long enough to hold it.
inline constexpr uint32_t kReplayUploadSaveTimeOffset = 32;

// The random states of the game's two generators when a round's first input pair was recorded,
// so that playback draws what the recording drew.
struct ReplayGeneratorState {
    uint32_t words[8];
    uint32_t carry;
    uint32_t index;
};
struct ReplayRoundRandom {
    ReplayGeneratorState a;  // GameRandomA
    ReplayGeneratorState b;  // GameRandomB
};

// The block of random states: four bytes after the body's end in both files (inside their zeros).
// A round's states count only when its bit is set; the checksum is the 32-bit FNV-1a hash of the
// block's bytes before it. A file without the block (or with a damaged one) plays without it.
struct ReplayRandomBlock {
    char tag[4];  // kReplayRandomTag
    uint32_t version;  // kReplayRandomVersion
    uint32_t roundMask;
    ReplayRoundRandom rounds[kReplayRounds];
    uint32_t checksum;
};
static_assert(sizeof(ReplayRandomBlock) == 416);
inline constexpr char kReplayRandomTag[4] = {'G', 'R', 'R', 'S'};
inline constexpr uint32_t kReplayRandomVersion = 1;
// The block's distance from the end of the body.
inline constexpr int32_t kReplayRandomGap = 4;

// Where things lie in the two files.
inline constexpr int32_t kSlotFileBodyOffset = 0;
inline constexpr int32_t kUploadFileBodyOffset = kReplayUploadHeaderBytes;
static_assert(kUploadFileBodyOffset + kReplayBodyBytes + kReplayRandomGap + int32_t{sizeof(ReplayRandomBlock)} <=
              ContentsStorage::kReplayBytes);

}  // namespace application
