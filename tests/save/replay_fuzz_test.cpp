// The replay files under a deterministic, seeded mutation loop: a recorded match's slot and upload
// files, damaged field by field and byte by byte, and random bytes, are taken or refused, never
// crash; every body the validity test accepts plays its first round back for 600 frames, and the
// fields a body must not carry are refused whichever file brings them. Run under AddressSanitizer
// and UBSan by the suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fighter/gauges.h"
#include "replay_fuzz.h"
#include "save/contents_storage.h"
#include "save/replay_manager.h"

namespace application::replay_fuzz_test {
namespace {

using Bytes = std::vector<uint8_t>;
constexpr size_t kFileBytes = ContentsStorage::kReplayBytes;
// Frames of input each recorded round holds (the first round more than the frames played).
constexpr int kRecordedFrames[] = {900, 700, 500};
constexpr uint64_t kSaveTime = 133'000'000'000'000'000ull;
constexpr uint64_t kSteamId = 76'561'198'000'000'001ull;

class ReplayFuzzTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(replay_fuzz::StartEnvironment(REPLAY_FUZZ_DATA_DIR, error)) << error;
    }
    void SetUp() override {
        if (HasFatalFailure()) GTEST_SKIP();
    }
};

// A battle input word as a player makes them (a direction and now and then buttons), or now and
// then any word at all.
uint32_t RandomWord(std::mt19937& random) {
    if (random() % 8 == 0) return static_cast<uint32_t>(random());
    return (random() % 16) | ((random() % 4 == 0) ? (random() % 16) << 4 : 0);
}

// A complete three-round team match recorded into the store's body: both teams (one member in a
// colour edit), each round's start and random input pairs of both sides, the first round's random
// states.
void RecordMatch(std::mt19937& random) {
    ReplayManager& store = ReplayManager::Instance();
    store.NewBody();
    ReplayBody& body = *store.Body();
    std::memcpy(body.stageId, "ST01", 4);
    body.roundTime = 60;
    body.lastRound = 2;
    const int32_t teams[kReplaySides][kReplayMembers] = {{0, 1, 2}, {2, 0, 1}};
    for (int s = 0; s < kReplaySides; ++s) {
        for (int m = 0; m < kReplayMembers; ++m) {
            ReplayMemberRecord& member = body.members[s][m];
            member.fighterId = teams[s][m];
            member.colour = m == 2 ? kReplayFirstCustomColour + s : m;
            member.alternative = static_cast<uint8_t>(m % 2);
            for (int32_t& value : member.customValues) value = static_cast<int32_t>(random() % 32);
        }
    }
    const int32_t remaining[3][kReplaySides] = {{3, 3}, {3, 2}, {2, 2}};
    for (int r = 0; r < 3; ++r) {
        ReplayRoundRecord& round = body.rounds[r];
        for (int s = 0; s < kReplaySides; ++s) {
            round.remainingMembers[s] = remaining[r][s];
            round.health[s] = HealthGauge::kFull - 150 * r;
            round.hdRatio[s] = 0.25f * static_cast<float>(r);
            round.powerFraction[s] = 40;
            round.powerStocks[s] = static_cast<uint32_t>(r);
            for (int f = 0; f < kRecordedFrames[r]; ++f) {
                round.input[s][f].word = RandomWord(random);
                round.input[s][f].facingLeft = static_cast<uint8_t>(random() % 2);
            }
        }
    }
    std::memcpy(body.playerName[0], "Alice", 5);
    std::memcpy(body.playerName[1], "SixteenCharName!", 16);
    ReplayRoundRandom state{};
    for (uint32_t& word : state.a.words) word = static_cast<uint32_t>(random());
    for (uint32_t& word : state.b.words) word = static_cast<uint32_t>(random());
    state.a.carry = 1;
    state.b.index = 5;
    store.SetRoundRandom(0, state);
}

struct Seeds {
    Bytes slot;
    Bytes upload;
};

// The recorded match's slot and upload files.
Seeds MakeSeeds() {
    std::mt19937 random(20261256);
    RecordMatch(random);
    const ReplayManager& store = ReplayManager::Instance();
    Seeds seeds{store.MakeSlotFile(), store.MakeUploadFile(kSaveTime, kSteamId)};
    ReplayManager::Instance().ReleaseBody();
    return seeds;
}

// Where the body lies in each kind of file.
size_t BodyOffset(bool upload) { return upload ? kUploadFileBodyOffset : kSlotFileBodyOffset; }

template <class T>
void Put(Bytes& bytes, size_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// A field a body must not carry, set into a file at the body's offset, and the words of the
// validity test's reason.
struct Refused {
    const char* what;
    std::function<void(Bytes&, size_t body)> set;
    const char* reason;
};
const std::vector<Refused>& RefusedFields() {
    static const std::vector<Refused> fields = {
        {"fighter id 99",
         [](Bytes& b, size_t at) { Put(b, at + offsetof(ReplayBody, members) + sizeof(ReplayMemberRecord), 99); },
         "side 0 member 1 fighter id 99"},
        {"colour 15",
         [](Bytes& b, size_t at) {
             Put(b, at + offsetof(ReplayBody, members) + 4 * sizeof(ReplayMemberRecord) + 4, 15);
         },
         "side 1 member 1 colour 15"},
        {"round time 50", [](Bytes& b, size_t at) { Put(b, at + offsetof(ReplayBody, roundTime), 50u); },
         "round time 50"},
        {"a NaN gauge",
         [](Bytes& b, size_t at) {
             Put(b,
                 at + offsetof(ReplayBody, rounds) + sizeof(ReplayRoundRecord) + offsetof(ReplayRoundRecord, hdRatio),
                 std::numeric_limits<float>::quiet_NaN());
         },
         "round 1 side 0 HD ratio"},
        {"last round 1", [](Bytes& b, size_t at) { Put(b, at + offsetof(ReplayBody, lastRound), 1u); }, "last round 1"},
        {"a fighter twice on a side",
         [](Bytes& b, size_t at) { Put(b, at + offsetof(ReplayBody, members) + 5 * sizeof(ReplayMemberRecord), 2); },
         "side 1 members 0 and 2 both fighter 2"},
        {"a blank stage", [](Bytes& b, size_t at) { b[at] = ' '; }, "stage id starts with a blank"},
    };
    return fields;
}

// The recorded match plays from both files; each file is refused as the other kind; a body whose
// random states hold any words (a crafted block with a sound checksum) plays too.
TEST_F(ReplayFuzzTest, ARecordedMatchPlaysItsFirstRoundFromEitherFile) {
    const Seeds seeds = MakeSeeds();
    replay_fuzz::Outcome slot = replay_fuzz::TakeAndPlay(seeds.slot);
    ASSERT_EQ("", slot.broken);
    EXPECT_TRUE(slot.slot.taken);
    EXPECT_EQ("", slot.slot.refusal);
    EXPECT_EQ(replay_fuzz::kPlayedFrames, slot.slot.playedFrames);
    EXPECT_FALSE(slot.upload.taken) << "a slot file is no upload file";

    replay_fuzz::Outcome upload = replay_fuzz::TakeAndPlay(seeds.upload);
    ASSERT_EQ("", upload.broken);
    EXPECT_TRUE(upload.upload.taken);
    EXPECT_EQ(replay_fuzz::kPlayedFrames, upload.upload.playedFrames);
    EXPECT_TRUE(upload.slot.taken);
    EXPECT_NE("", upload.slot.refusal) << "an upload file read as a slot file";

    std::mt19937 random(7);
    RecordMatch(random);
    ReplayRoundRandom wild{};
    for (uint32_t& word : wild.a.words) word = 0xFFFFFFFF;
    wild.a.carry = wild.b.carry = 0xFFFFFFFF;
    wild.a.index = 99;
    wild.b.index = 0x80000000;
    ReplayManager::Instance().SetRoundRandom(0, wild);
    const Bytes file = ReplayManager::Instance().MakeSlotFile();
    const replay_fuzz::Outcome wildStates = replay_fuzz::TakeAndPlay(file);
    ASSERT_EQ("", wildStates.broken);
    EXPECT_EQ(replay_fuzz::kPlayedFrames, wildStates.slot.playedFrames);
}

TEST_F(ReplayFuzzTest, FieldsABodyMustNotCarryAreRefusedFromEitherFile) {
    const Seeds seeds = MakeSeeds();
    for (const Refused& field : RefusedFields()) {
        for (const bool upload : {false, true}) {
            SCOPED_TRACE(testing::Message() << field.what << (upload ? " in an upload file" : " in a slot file"));
            Bytes bytes = upload ? seeds.upload : seeds.slot;
            field.set(bytes, BodyOffset(upload));
            const replay_fuzz::Outcome outcome = replay_fuzz::TakeAndPlay(bytes);
            ASSERT_EQ("", outcome.broken);
            const replay_fuzz::FileOutcome& taken = upload ? outcome.upload : outcome.slot;
            EXPECT_TRUE(taken.taken);
            // A slot file that fails the test is damaged: it is set aside and gives a blank body,
            // which the test refuses in turn.
            if (upload) {
                EXPECT_NE(std::string::npos, taken.refusal.find(field.reason)) << taken.refusal;
            }
            EXPECT_FALSE(taken.refusal.empty());
            EXPECT_EQ(0, taken.playedFrames);
        }
    }
}

// Values at the edges of the body's fields and the upload header's words; the last three are the
// floats NaN, infinity and just over 100.
constexpr uint32_t kEdgeWords[] = {
    0,  1,  2,  3,    4,    5,    9,          10,         14,         15,         31,         32,        37,
    38, 45, 99, 1000, 1001, 9120, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x7FC00000, 0x7F800000, 0x42C80001};

// The bytes of a body that the validity test reads, relative to the body: the header and the
// member records, and each round record's start.
size_t CheckedOffset(std::mt19937& random) {
    if (random() % 2) return random() % offsetof(ReplayBody, rounds);
    return offsetof(ReplayBody, rounds) + (random() % kReplayRounds) * sizeof(ReplayRoundRecord) +
           random() % offsetof(ReplayRoundRecord, input);
}

// Damages a file in one of several ways chosen by the generator; mostly the fields the validity
// test reads, so that most damaged bodies are refused at once and the rest play.
void Mutate(Bytes& bytes, bool upload, std::mt19937& random) {
    const size_t body = BodyOffset(upload);
    switch (random() % 9) {
        case 0:
        case 1:
        case 2:
        case 3: {  // a checked field at an edge value
            const size_t at = std::min(body + CheckedOffset(random), bytes.size() - 4);
            Put(bytes, at, kEdgeWords[random() % std::size(kEdgeWords)]);
            break;
        }
        case 4: {  // a bit of a checked field flipped
            const size_t at = body + CheckedOffset(random);
            bytes[at] = static_cast<uint8_t>(bytes[at] ^ (1u << (random() % 8)));
            break;
        }
        case 5: {  // a word of the upload header, or of the random states after the body
            const size_t at = random() % 2 ? (random() % 12) * 4 % kUploadFileBodyOffset
                                           : body + kReplayBodyBytes + kReplayRandomGap + (random() % 104) * 4;
            Put(bytes, at, kEdgeWords[random() % std::size(kEdgeWords)]);
            break;
        }
        case 6: {  // an input pair anywhere
            const size_t pair = random() % (kReplayRounds * kReplaySides * kReplayPairsPerRound);
            Put(bytes,
                body + offsetof(ReplayBody, rounds) + offsetof(ReplayRoundRecord, input) +
                    (pair / (kReplaySides * kReplayPairsPerRound)) * sizeof(ReplayRoundRecord) +
                    (pair % (kReplaySides * kReplayPairsPerRound)) * sizeof(ReplayInputPair),
                static_cast<uint64_t>(random()) << 32 | random());
            break;
        }
        case 7:  // the file cut or grown
            bytes.resize(random() % 2 ? random() % bytes.size() : bytes.size() + 1 + random() % 64, 0xA5);
            break;
        default:  // a run of random bytes anywhere
            for (size_t at = random() % bytes.size(), n = 1 + random() % 64; n > 0 && at < bytes.size(); --n, ++at)
                bytes[at] = static_cast<uint8_t>(random());
            break;
    }
}

TEST_F(ReplayFuzzTest, DamagedAndRandomFilesAreTakenOrRefusedNeverCrash) {
    const Seeds seeds = MakeSeeds();
    std::mt19937 random(20261257);
    int played = 0, refused = 0;
    for (int round = 0; round < 100; ++round) {
        const bool upload = round % 2 != 0;
        Bytes bytes;
        if (round % 10 == 9) {  // random bytes of a random length
            bytes.resize(random() % (kFileBytes + 64));
            for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        } else {
            bytes = upload ? seeds.upload : seeds.slot;
            // A cut or grown file takes no further damage.
            for (uint32_t steps = 2 + random() % 4; steps > 0 && bytes.size() == kFileBytes; --steps)
                Mutate(bytes, upload, random);
        }
        const replay_fuzz::Outcome outcome = replay_fuzz::TakeAndPlay(bytes);
        ASSERT_EQ("", outcome.broken) << "round " << round;
        for (const replay_fuzz::FileOutcome* taken : {&outcome.slot, &outcome.upload}) {
            if (!taken->taken) continue;
            if (taken->refusal.empty()) {
                ASSERT_EQ(replay_fuzz::kPlayedFrames, taken->playedFrames) << "round " << round;
                ++played;
            } else {
                ++refused;
            }
        }
    }
    EXPECT_GT(played, 0);
    EXPECT_GT(refused, played) << "the damage mostly reaches the checked fields";
}

}  // namespace
}  // namespace application::replay_fuzz_test
