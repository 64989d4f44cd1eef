// Matching command patterns against an input history: element tests, press windows, holds,
// charges, rapid presses, strictness, mirroring; the table's reports, lookups and the expansion
// of commands into an opponent's input ring.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "fighter/commands/command_table.h"

namespace {

using application::BattleInputWord;
using application::CommandEntryRecord;
using application::CommandEventListener;
using application::CommandPattern;
using application::CommandRapidFireRates;
using application::CommandTable;
using application::CompileStroke;
using application::InputHistory;
using application::OpponentInputRing;
using testing::ElementsAre;

// Screen-relative directions as the battle word carries them: the byte and its repeat.
constexpr BattleInputWord kRight = 0x101, kDownRight = 0x8080, kDown = 0x4040, kLeft = 0x1010,
                          kDownLeft = 0x2020;
constexpr BattleInputWord kLp = 0x10000, kLk = 0x20000, kHp = 0x40000;

// A history holding the words, the last one the newest.
vorlin::VrRefCountablePtr<InputHistory> History(std::initializer_list<BattleInputWord> oldestFirst) {
    vorlin::VrRefCountablePtr<InputHistory> history = InputHistory::Create();
    for (BattleInputWord word : oldestFirst) history->Push(word);
    return history;
}

// Appends the word n times.
void Hold(std::vector<BattleInputWord>& words, BattleInputWord word, int frames) {
    words.insert(words.end(), frames, word);
}

vorlin::VrRefCountablePtr<InputHistory> History(const std::vector<BattleInputWord>& oldestFirst) {
    vorlin::VrRefCountablePtr<InputHistory> history = InputHistory::Create();
    for (BattleInputWord word : oldestFirst) history->Push(word);
    return history;
}

bool Matches(const char* stroke, const InputHistory& history, int32_t judge = 3, int32_t precede = 0,
             bool mirror = false, bool notDelay = false) {
    CommandPattern pattern = CompileStroke(stroke);
    pattern.notDelay = notDelay;
    return CommandTable::MatchEntry(judge, precede, pattern, history, mirror);
}

TEST(InputHistoryTest, WordsAreReadByAgeAndOutsideTheRingReadAsZero) {
    auto history = History({1, 2, 3});
    EXPECT_EQ(history->WordAt(0), 3u);
    EXPECT_EQ(history->WordAt(2), 1u);
    EXPECT_EQ(history->WordAt(3), 0u);
    EXPECT_EQ(history->WordAt(-1), 0u);
    EXPECT_EQ(history->WordAt(4096), 0u);
    EXPECT_EQ(history->ChangedAt(0), 3u ^ 2u);
    EXPECT_EQ(history->ChangedAt(4095), history->WordAt(4095));
    for (int i = 0; i < 4096; ++i) history->Push(7);
    EXPECT_EQ(history->WordAt(4095), 7u);
    EXPECT_EQ(History({kDown, kDown, kDownRight, kRight, kRight})->CountDirectionChanges(5), 2);
}

TEST(CommandMatchTest, ElementTestsReadTheNewestWordsOfTheHistory) {
    struct Case {
        const char* stroke;
        std::vector<BattleInputWord> oldestFirst;
        bool matches;
    } cases[] = {
        {"!P", {0, kHp}, true},
        {"!P", {kHp, kHp}, false},                  // held, not newly pressed
        {"!(pk)", {kLp, kLp | kLk}, true},          // several bits: pressed within three frames
        {"!(pk)", {kLp, 0, 0, 0, kLk}, false},      // ... not more
        {"!(pk)", {kLp, kLp}, false},               // nothing new now
        {"<!p!k>", {0, kLk}, true},                 // any: one of them pressed now
        {"-P", {kHp, 0}, true},
        {"-P", {0, 0}, false},
        {"-(pk)", {kLp | kLk, 0, 0, 0, 0}, false},  // released three frames ago: too old
        {"-(pk)", {kLp | kLk, 0, 0, 0}, true},
        {"-P", {kHp, 0, 0}, false},                 // one bit: only now
        {"6", {kRight}, true},
        {"(63)", {kRight}, false},                  // every bit must be held
        {"f", {kDownRight}, true},                  // any forward direction
        {"~P", {kLp}, true},
        {"~P", {kHp}, false},
        {"5", {kLp}, true},                         // neutral lever
        {"5", {kDown}, false},
        {"!5", {kDown, 0}, true},                   // the lever just returned
        {"-5", {0, kDown}, true},                   // the lever just left neutral
        {"~5", {kDown}, true},                      // any direction held
    };
    for (const Case& c : cases) {
        auto history = History(c.oldestFirst);
        EXPECT_EQ(Matches(c.stroke, *history, 0, 0, false, true), c.matches) << c.stroke;
    }
}

TEST(CommandMatchTest, APressMatchesWithinThePrecedeAndJudgeWindow) {
    // A tap of P (one frame) at the age; without delayed input the window is ages 0 to 3.
    for (int age = 0; age < 8; ++age) {
        std::vector<BattleInputWord> words = {0, kHp};
        Hold(words, 0, age);
        auto history = History(words);
        EXPECT_EQ(Matches("P", *history, 3, 0, false, true), age <= 3) << age;
        EXPECT_EQ(Matches("P", *history, 3, 2, false, true), age >= 2 && age <= 5) << age;
        // The tap frame itself holds the button, which stretches the window by one.
        EXPECT_EQ(Matches("P", *history, 3, 0), age <= 4) << age;
    }
}

TEST(CommandMatchTest, HoldingTheButtonStretchesTheWindowByUpToTenFrames) {
    for (int age = 0; age < 16; ++age) {
        std::vector<BattleInputWord> words = {0};
        Hold(words, kHp, age + 1);  // pressed at the age and held since
        auto history = History(words);
        EXPECT_EQ(Matches("P", *history), age <= 13) << age;
        EXPECT_EQ(Matches("P", *history, 3, 0, false, true), age <= 3) << age;
    }
    // Limited expansion takes the held frames off the pattern's time instead of giving them all.
    CommandPattern pattern = CompileStroke("[2]6,[2]P");
    pattern.limitHoldExpand = true;
    std::vector<BattleInputWord> words = {kRight};
    Hold(words, kHp, 6);
    auto history = History(words);
    EXPECT_FALSE(CommandTable::MatchEntry(0, 0, pattern, *history, false));
    pattern.limitHoldExpand = false;
    EXPECT_TRUE(CommandTable::MatchEntry(0, 0, pattern, *history, false));
}

TEST(CommandMatchTest, AMotionMatchesWhenEachStepFollowsTheOlderOneInTime) {
    auto motion = History({0, kDown, kDownRight, kRight, kRight | kHp});
    EXPECT_TRUE(Matches("2,3,6P", *motion));
    EXPECT_FALSE(Matches("236P", *motion));  // all three directions at once
    EXPECT_FALSE(Matches("2,3,6K", *motion));
    // Steps too far apart miss the pattern's time.
    std::vector<BattleInputWord> slow = {kDown};
    Hold(slow, 0, 12);
    slow.push_back(kDownRight);
    slow.push_back(kRight | kHp);
    EXPECT_FALSE(Matches("2,3,6P", *History(slow)));
    EXPECT_TRUE(Matches("[20]2,3,6P", *History(slow)));
}

TEST(CommandMatchTest, APressWithAHeldDirectionMustBelongToTheStepBeforeIt) {
    EXPECT_TRUE(Matches("2,3,6,P", *History({kDown, kDownRight, kRight, kRight | kHp})));
    // P was pressed while 3 was still held: the 6 step does not count.
    EXPECT_FALSE(Matches("2,3,6,P", *History({kDown, kDownRight, kRight, kDownRight | kHp})));
    // Without a direction held the press may follow the step.
    EXPECT_TRUE(Matches("2,3,6,P", *History({kDown, kDownRight, kRight, kHp})));
}

TEST(CommandMatchTest, AStrictStepMustComeAFrameAfterTheOlderStep) {
    auto together = History({0, kLp | kLk});
    auto apart = History({0, kLp, kLp | kLk});
    EXPECT_TRUE(Matches("p,k", *together, 0, 0, false, true));
    EXPECT_FALSE(Matches("p|k", *together, 0, 0, false, true));
    EXPECT_TRUE(Matches("p|k", *apart, 0, 0, false, true));
}

TEST(CommandMatchTest, AChargeMustBeHeldForItsWholeTimeWithinThePattern) {
    std::vector<BattleInputWord> charged;
    Hold(charged, kLeft, 45);
    charged.push_back(kRight);
    charged.push_back(kRight | kHp);
    EXPECT_TRUE(Matches("[40]^4,[3]6P", *History(charged)));

    std::vector<BattleInputWord> shortCharge = {0};
    Hold(shortCharge, kLeft, 30);
    shortCharge.push_back(kRight);
    shortCharge.push_back(kRight | kHp);
    EXPECT_FALSE(Matches("[40]^4,[3]6P", *History(shortCharge)));

    // Charged long enough, but ended too long before the press.
    std::vector<BattleInputWord> stale = charged;
    stale.pop_back();
    Hold(stale, kRight, 5);
    stale.push_back(kRight | kHp);
    EXPECT_FALSE(Matches("[40]^4,[3]6P", *History(stale)));
}

TEST(CommandMatchTest, ARapidStepNeedsEnoughPressesForTheRate) {
    CommandRapidFireRates() = {30.0f, 45.0f};  // half and three quarters of the frames
    std::vector<BattleInputWord> everyOther, everyFourth;
    for (int i = 0; i < 24; ++i) {
        everyOther.push_back(i % 2 ? kLp : 0);
        everyFourth.push_back(i % 4 == 3 ? kLp : 0);
    }
    EXPECT_TRUE(Matches("[20]/p", *History(everyOther), 0, 0, false, true));
    EXPECT_FALSE(Matches("[20]/p", *History(everyFourth), 0, 0, false, true));
    EXPECT_FALSE(Matches("[20]%p", *History(everyOther), 0, 0, false, true));
    CommandRapidFireRates() = {};
}

TEST(CommandMatchTest, MirroringTurnsFighterDirectionsButNotScreenDirections) {
    auto right = History({0, kRight});
    auto left = History({0, kLeft});
    EXPECT_TRUE(Matches("6", *right, 0, 0, false));
    EXPECT_FALSE(Matches("6", *right, 0, 0, true));
    EXPECT_TRUE(Matches("6", *left, 0, 0, true));
    EXPECT_TRUE(Matches("s6", *right, 0, 0, true));
    EXPECT_FALSE(Matches("s6", *left, 0, 0, true));
    EXPECT_TRUE(Matches("3", *History({kDownLeft}), 0, 0, true));
    EXPECT_TRUE(Matches("2", *History({kDown}), 0, 0, true));
}

TEST(CommandMatchTest, OutOfRangeWindowsAndTimesAnswerWithoutReadingOutsideTheRing) {
    auto history = History({kRight});
    EXPECT_FALSE(Matches("6", *history, 3, -20));
    EXPECT_TRUE(Matches("6", *history, 3, -2));
    EXPECT_FALSE(Matches("6", *history, 1000000, 2000000000));
    EXPECT_TRUE(Matches("[2000000000]^5", *History({}), 3, 0));
    EXPECT_FALSE(Matches("", *history));
}

// Records the events of the matched entries.
class EventRecorder final : public CommandEventListener {
public:
    void OnCommand(const CommandEntryRecord& entry) override { events.push_back(entry.event); }
    std::vector<int32_t> events;
};

CommandEntryRecord Record(int32_t event, const char* name, int32_t judge = 3) {
    CommandEntryRecord record;
    record.event = event;
    record.name = name;
    record.judgeTime = judge;
    return record;
}

TEST(CommandTableTest, EveryMatchingEntryIsReportedInTableOrder) {
    auto table = CommandTable::Create({});
    table->Add("2,3,6P", Record(7, "fireball"));
    table->Add("P", Record(3, "punch"));
    table->Add("K", Record(4, "kick"));
    table->Add("6P", Record(5, "forward punch"));
    EventRecorder recorder;
    table->MatchAll(recorder, *History({kDown, kDownRight, kRight, kRight | kHp}), false, 0);
    EXPECT_THAT(recorder.events, ElementsAre(7, 3, 5));

    // A press five frames old is only seen through the minimum judge time, and not by an entry
    // that forbids delayed input.
    auto table2 = CommandTable::Create({});
    CommandEntryRecord strict = Record(9, "strict");
    strict.notDelayInput = true;
    table2->Add("P", Record(8, "delayed"));
    table2->Add("P", strict);
    auto old = History({0, kHp, 0, 0, 0, 0, 0});
    EventRecorder late;
    table2->MatchAll(late, *old, false, 0);
    EXPECT_TRUE(late.events.empty());
    table2->MatchAll(late, *old, false, 12);
    EXPECT_THAT(late.events, ElementsAre(8));
}

TEST(CommandTableTest, RecordsAreFoundByTheirEventFirstAddedFirst) {
    auto table = CommandTable::Create({});
    CommandEntryRecord common = Record(5, "common");
    common.commandRank = 1;
    CommandEntryRecord own = Record(5, "own");
    own.commandRank = 2;
    table->Add("P", common);
    table->Add("K", own);
    EXPECT_EQ(table->GetRecordByEvent(5).name, "common");
    EXPECT_EQ(table->GetRecordByEvent(5).commandRank, 1);
    EXPECT_EQ(table->GetRecordByEvent(6).event, -1);
    EXPECT_EQ(table->GetRecordByEvent(6).name, "");
}

class CommandTableLuaTest : public testing::Test {
protected:
    vorlin::VrRefCountablePtr<application::LuaState> state_ = application::LuaState::Create();
};

TEST_F(CommandTableLuaTest, TheNameIndexKeepsTheShortestPatternOfAName) {
    auto table = CommandTable::Create(state_);
    table->Add("2,3,6P", Record(1, "fireball"));
    table->Add("3,6P", Record(2, "fireball"));
    table->Add("1,6P", Record(3, "fireball"));
    table->Add("P", Record(4, "punch"));
    EXPECT_EQ(table->FindByName("fireball"), 1);
    EXPECT_EQ(table->FindByName("punch"), 3);
    EXPECT_EQ(table->FindByName("kick"), -1);
    EXPECT_EQ(lua_gettop(state_->MainState()), 0);
    // Without a Lua state no name is known.
    auto bare = CommandTable::Create({});
    bare->Add("P", Record(4, "punch"));
    EXPECT_EQ(bare->FindByName("punch"), -1);
}

TEST_F(CommandTableLuaTest, ExpansionTypesTheOlderStepsThenTheNewestDirectionThenItsButton) {
    auto table = CommandTable::Create(state_);
    table->Add("2,3,6P", Record(1, "fireball"));
    table->Add("6P", Record(2, "forward punch"));
    table->Add("P", Record(3, "punch"));
    table->Add("[5]^4,[2]/p", Record(4, "charge"));

    OpponentInputRing ring;
    table->ExpandByName(ring, "fireball", 0);
    std::vector<BattleInputWord> typed;
    while (!ring.IsEmpty()) typed.push_back(ring.Pop());
    std::vector<BattleInputWord> expected = {0x40, 0x80, 0x1};
    expected.insert(expected.end(), 11, 0x40001);
    EXPECT_EQ(typed, expected);

    // Two steps or fewer: the button word once. Words without directions take the extra bits.
    table->ExpandByName(ring, "forward punch", 0x40);
    table->ExpandByName(ring, "punch", 0x40);
    table->ExpandByName(ring, "charge", 0);
    table->ExpandByName(ring, "unknown", 0);
    typed.clear();
    while (!ring.IsEmpty()) typed.push_back(ring.Pop());
    EXPECT_THAT(typed, ElementsAre(0x1, 0x40001, 0x40, 0x40040, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10000, 0x10000));
}

TEST_F(CommandTableLuaTest, ExpansionStopsWhenTheRingIsFull) {
    auto table = CommandTable::Create(state_);
    table->Add("2,3,6P", Record(1, "fireball"));
    OpponentInputRing ring;
    ring.read = 0;
    ring.write = OpponentInputRing::kLength - 4;  // three free slots
    table->ExpandByName(ring, "fireball", 0);
    EXPECT_TRUE(ring.IsFull());
    EXPECT_EQ(ring.words[OpponentInputRing::kLength - 4], 0x40u);
    EXPECT_EQ(ring.words[OpponentInputRing::kLength - 3], 0x80u);
    EXPECT_EQ(ring.words[OpponentInputRing::kLength - 2], 0x1u);
    // A pattern longer than the scratch ring is cut, never overrun.
    OpponentInputRing empty;
    CommandTable::ExpandPattern(empty, CompileStroke("[100000]^4"), 0);
    EXPECT_TRUE(empty.IsFull());
}

TEST(ExpansionWordTest, ClassesAndGroupsTypeOneWordEach) {
    struct Case {
        const char* stroke;
        BattleInputWord word;
    } cases[] = {
        {"d", 0x40},  {"f", 0x1},   {"b", 0x10},         {"u", 0x4},       {"~P", 0},
        {"<pk>", 0x10000},  {"<K6>", 0x80000},  {"(3!6)", 0x80}, {"3P", 0x40080}, {"s6", 0x100},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CompileStroke(c.stroke).steps[0].expression->InputWord(), c.word) << c.stroke;
    }
}

}  // namespace
