// The credit and status line: side status codes over game states, modes, free play, coins,
// credits and the please-wait; the primary user chosen on the title; side starts and their
// refusals; the status strings sent to the UI movies; the credit lines' places; the blink of the
// attract lines.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "battle/match/battle_profile.h"
#include "battle/status/coin_indicator.h"
#include "battle/status/status_text.h"
#include "fake_input_node.h"
#include "core/game_pause.h"
#include "ui/gfx_dispatcher.h"
#include "uikit/testing/recording_renderer.h"

namespace {

using application::BattleProfile;
using application::CoinIndicator;
using application::InputUser;
using gravnor_test::FakeInputNode;

// Drives the process's one CoinIndicator with fake services, sides and input users, and checks the
// codes, events and drawn lines it produces. A test joins users, sets the game state, scene mode,
// coins and credits, then calls ComputeSideState, SendSideStateText or Tick. Events for the UI
// movies end up in an EventLog, and drawn text in a recording renderer behind a locally installed
// text drawer. The indicator, the battle profile and the pause state outlive each test, so the
// fixture resets them before and after.
class FakeServices final : public application::CreditLineServices {
public:
    // The line's message ids in English, as the demo's translations have them.
    bool IsTranslatorReady() const override { return true; }
    // An id outside the table comes back unchanged, so a missing translation shows up in the
    // compared text as the raw id.
    std::string Translate(std::string_view id) const override {
        static const std::map<std::string_view, std::string> english = {
            {"UZA_TOTAL_TIME", "TOTAL TIME"},       {"UZA_BEAT_BY", "BEAT BY"},
            {"UZA_RECORDING", "RECORDING"},         {"UZA_REPLAY", "REPLAY"},
            {"UZA_DEMONSTRATION", "DEMONSTRATION"}, {"PRESS_START", "PRESS START"}};
        const auto found = english.find(id);
        return found != english.end() ? found->second : std::string(id);
    }
    bool IsFreePlay() const override { return freePlay; }
    bool IsSeparateCoinSlot() const override { return separateSlot; }
    void CountPlayStart(int side) override { starts.push_back(side); }
    void CountCoins(int counter, int count) override { coins.emplace_back(counter, count); }
    bool freePlay = false;
    bool separateSlot = false;
    // Calls are kept in order, so comparing the whole vector also catches a call too many.
    std::vector<int> starts;
    std::vector<std::pair<int, int>> coins;
};

class KeyRecordSides final : public application::BattleSides {
public:
    int32_t TrainingKeyRecordMode() const override { return keyMode; }
    // At 0 a playing side in practice gets code 13; the state test sets 3 to reach the practice
    // replay code.
    int32_t keyMode = 0;
};

class EventLog final : public application::GFX_dispatcherHook {
public:
    // Joins on construction, so the log holds only what is sent after it was created.
    EventLog() { JoinUIEvents(); }
    // Flattens an event into one comparable line: the name, then numbers cut to integers and
    // strings in brackets, such as "eventStateString 0 [REPLAY] [$font_message]". Values of other
    // types add nothing to the line.
    void Dispatch(const char* name, const application::GFX_Value* values, int count) override {
        std::string line = name;
        for (int i = 0; i < count; ++i) {
            if (auto* n = std::get_if<double>(&values[i])) line += " " + std::to_string(static_cast<int>(*n));
            if (auto* s = std::get_if<std::string>(&values[i])) line += " [" + *s + "]";
        }
        events.push_back(line);
    }
    std::vector<std::string> events;
};

class CoinIndicatorTest : public ::testing::Test {
protected:
    // The fakes go in before Reset, because Reset already ticks the line.
    void SetUp() override {
        application::CreditLineServices::Install(&services_);
        BattleProfile::InstallSides(&sides_);
        Reset();
    }
    // Resets while the fakes are still installed, then clears the installed pointers, since the
    // objects they point to die with the fixture. The text drawer is cleared here too, for tests
    // that stop early on a failed ASSERT.
    void TearDown() override {
        Reset();
        application::CreditLineServices::Install(nullptr);
        BattleProfile::InstallSides(nullptr);
        application::GFX_TextDrawer::Entity::Install(nullptr);
    }
    // Puts the shared indicator, profile and pause state back to a neutral start: no users, no
    // wait, mode 0, both sides ready with no wins or score. Side-user bindings and the time-attack
    // base are not covered, so a test that changes those restores them itself.
    static void Reset() {
        CoinIndicator& line = CoinIndicator::Instance();
        line.ClearUsers();
        line.PleaseWait(0);
        line.Tick();  // clears the please-wait flag
        line.SetSceneMode(0);
        line.SetPauseMenuOpen(false);
        line.SetCoinVisibleMode(false);
        line.SetBattleMode(false);
        line.DemonstrationIndicate(false);
        line.PressStartIndicate(false);
        line.ShowCredits(true);
        // Blanks both side records, including the state code and the credit text left by an
        // earlier test.
        line.Side(0) = line.Side(1) = {};
        BattleProfile& profile = BattleProfile::Instance();
        for (int side = 0; side < 2; ++side) {
            profile.Side(side).gameState = BattleProfile::kReady;
            profile.Side(side).winCount = 0;
            profile.Side(side).totalScore = 0;
        }
        profile.challengerSide = 0;
        application::GamePause::Instance().SetCheatPause(false);
        application::GamePause::Instance().OnRendererEvent(0);
    }
    // `count` users of one node join the line as device indices 0, 1, ...
    void JoinUsers(int count) {
        // kAdoptRef takes over the reference the new node starts with instead of adding one. The
        // fixture keeps the node because the line works with its users; assigning a new node lets
        // go of the previous one.
        node_ = vorlin::VrRefCountablePtr<FakeInputNode>(new FakeInputNode(count), vorlin::kAdoptRef);
        for (int k = 0; k < count; ++k) node_->GetUser(k)->deviceIndex = k;
        // Devices from `count` upward yield null, so the list holds exactly the users made here.
        CoinIndicator::Instance().BuildUserList(
            [this, count](int device) { return device < count ? node_->GetUser(device).Get() : nullptr; });
    }
    // Dereferences without a check: valid only after JoinUsers, with an index below its count.
    InputUser& User(int index) { return *CoinIndicator::Instance().GetUser(index); }

    FakeServices services_;
    KeyRecordSides sides_;
    vorlin::VrRefCountablePtr<FakeInputNode> node_;
};

TEST_F(CoinIndicatorTest, SideStateFollowsGameStateModeFreePlayCoinsCreditsAndWait) {
    constexpr int32_t R = BattleProfile::kReady, P = BattleProfile::kPlaying, C = BattleProfile::kContinue,
                      G = BattleProfile::kGameOver;
    // `other` is the opposite side's game state, `side` the one being asked about and `code` the
    // expected result. The rows fix the priorities: with 1 coin and 2 credits a ready side reports
    // credits (2), but a continuing side reports coins (3). Free play overrides both (4). A
    // running wait turns a ready side into 5 and a finished one into 6, but leaves a continuing
    // side at 4.
    struct Case {
        int32_t state, other;
        int32_t mode;
        bool free;
        int coins, credits;
        uint32_t wait;
        int side;
        int32_t code;
    } cases[] = {
        {R, R, 4, false, 0, 0, 0, 0, 1},   {R, R, 4, false, 0, 2, 0, 0, 2},  {R, R, 4, false, 1, 0, 0, 0, 3},
        {R, R, 4, false, 1, 2, 0, 0, 2},   {R, R, 4, true, 1, 2, 0, 0, 4},   {R, R, 4, true, 0, 0, 30, 0, 5},
        {R, R, 7, false, 0, 0, 30, 0, 0},  {R, R, 13, false, 0, 0, 0, 0, 0}, {R, R, 14, false, 0, 0, 0, 0, 0},
        {C, R, 4, false, 0, 0, 0, 0, 1},   {C, R, 4, false, 1, 2, 0, 0, 3},  {C, R, 4, false, 0, 2, 0, 0, 2},
        {C, R, 4, true, 1, 2, 30, 0, 4},   {G, R, 4, true, 0, 0, 30, 0, 6},  {P, R, 4, false, 0, 0, 0, 0, 7},
        {P, P, 6, false, 0, 0, 0, 0, 9},   {P, P, 6, false, 0, 0, 0, 1, 8},  {P, R, 13, false, 0, 0, 0, 0, 10},
        {P, R, 14, false, 0, 0, 0, 0, 11}, {P, R, 9, false, 0, 0, 0, 0, 15}, {P, R, 7, false, 0, 0, 0, 0, 13},
        {P, R, 22, false, 0, 0, 0, 1, 0},
    };
    JoinUsers(2);
    CoinIndicator& line = CoinIndicator::Instance();
    BattleProfile& profile = BattleProfile::Instance();
    for (const Case& c : cases) {
        profile.Side(c.side).gameState = c.state;
        // XOR with 1 turns side 0 into 1 and side 1 into 0.
        profile.Side(c.side ^ 1).gameState = c.other;
        // With side 0 as the challenger, the two mode 6 rows give 9 for side 0 and 8 for side 1.
        profile.challengerSide = 0;
        line.SetSceneMode(c.mode);
        services_.freePlay = c.free;
        // Replaces the whole device record, so no coins or credits carry over from the row before.
        node_->devices[static_cast<size_t>(c.side)] = {.coins = c.coins, .credits = c.credits};
        // Zero ends a running wait. It is needed first because a shorter request does not cut a
        // longer wait down.
        line.PleaseWait(0);
        line.PleaseWait(c.wait);
        EXPECT_EQ(line.ComputeSideState(c.side), c.code)
            << "state " << c.state << " mode " << c.mode << " free " << c.free << " coins " << c.coins << " credits "
            << c.credits << " wait " << c.wait << " side " << c.side;
    }
    // Practice with the key record replaying switches side 0 to 14.
    profile.Side(0).gameState = P;
    line.SetSceneMode(7);
    sides_.keyMode = 3;
    EXPECT_EQ(line.ComputeSideState(0), CoinIndicator::kStatePracticeReplay);
    // A side number outside 0 and 1 gives the nothing code instead of reading past the two sides.
    EXPECT_EQ(line.ComputeSideState(2), CoinIndicator::kStateNothing);
}

TEST_F(CoinIndicatorTest, AStartPressOnTheSecondPadOnTheTitleMakesEntryZeroPrimary) {
    JoinUsers(3);
    CoinIndicator& line = CoinIndicator::Instance();
    // Bit 0x1000 is start. Clear before and set now makes it a fresh press.
    User(1).previousBits = 0;
    User(1).currentBits = 0x1000;
    line.SetSceneMode(4);  // not the title: nobody is chosen
    line.UpdatePrimaryUserAndStarts();
    EXPECT_EQ(line.PrimaryUserIndex(), -1);
    line.SetSceneMode(1);
    line.UpdatePrimaryUserAndStarts();
    // The press came from entry 1, yet entry 0 becomes primary: the press triggers the choice but
    // does not decide who is chosen.
    EXPECT_EQ(line.PrimaryUserIndex(), 0);
    EXPECT_EQ(line.PrimaryBinding().User(), &User(0));
}

TEST_F(CoinIndicatorTest, StartingASideAndItsRefusals) {
    CoinIndicator& line = CoinIndicator::Instance();
    EXPECT_FALSE(line.TryStartSide(0, 0));  // no users yet
    // With no users there is nobody to select, so the index stays at -1, meaning none.
    line.SetPrimaryUserID(0);
    EXPECT_EQ(line.PrimaryUserIndex(), -1);

    JoinUsers(2);
    for (int side : {2, -1, 7}) {
        EXPECT_FALSE(line.TryStartSide(side, 0)) << side;
        EXPECT_FALSE(line.AutoGameStart(side)) << side;
        EXPECT_FALSE(line.ShowCredit(side, false)) << side;
    }
    // ShowCredit was asked to hide sides that do not exist; neither real side may have been hidden
    // by it.
    EXPECT_TRUE(line.Side(0).visible && line.Side(1).visible);

    // Game over while a please-wait runs cannot start.
    BattleProfile& profile = BattleProfile::Instance();
    line.Side(1).stateCode = CoinIndicator::kStateGameOver;
    line.PleaseWait(30);
    line.PleaseWait(10);
    // The request for 10 did not shorten the 30 already running.
    EXPECT_EQ(line.WaitCounter(), 30u);
    EXPECT_FALSE(line.TryStartSide(1, 1));

    EXPECT_TRUE(node_->asked.empty());  // refused starts tell the node nothing

    // Arcade: a continuing side whose user holds start plays again, its node hears that the user
    // started, and the lines are rebuilt.
    line.PleaseWait(0);
    // This tick also works out the state codes again, so the code set by hand further down has to
    // come after it.
    line.Tick();
    line.SetSceneMode(4);
    line.SetPrimaryUserID(0);
    profile.BindSideUser(1, 1);
    profile.Side(1).gameState = BattleProfile::kContinue;
    line.Side(1).stateCode = CoinIndicator::kStateNoCredit;
    User(1).currentBits = 0x1000;
    line.UpdatePrimaryUserAndStarts();
    EXPECT_EQ(profile.Side(1).gameState, BattleProfile::kPlaying);
    EXPECT_EQ(line.Side(1).stateCode, CoinIndicator::kStateSolo);
    EXPECT_NE(line.Flags() & CoinIndicator::kRebuildLines, 0);
    EXPECT_EQ(services_.starts, std::vector<int>{1});
    EXPECT_EQ(node_->asked, std::vector<int>{1});
    // Reset does not undo side bindings, so the shared profile is unbound here for the tests that
    // follow.
    profile.BindSideUser(1, -1);
}

TEST_F(CoinIndicatorTest, StatusStringsSentForEachCode) {
    namespace text = application::status_text;
    // Wins are padded to two digits and scores to eight. With no wins the champion text becomes
    // CHALLENGER and the score text drops its BEAT BY part.
    EXPECT_EQ(text::ChampionText(3), "CHAMPION BEAT BY: 03");
    EXPECT_EQ(text::ChampionText(0), "CHALLENGER");
    EXPECT_EQ(text::ScoreText(1234, 0), "00001234");
    EXPECT_EQ(text::ScoreText(1234, 12), "00001234 BEAT BY: 12");
    // The time attack counts every round as 60 seconds, whatever the round time: the rounds
    // before plus 60 less the time left (41.5 s left after 95 s: 113,500 ms; in a longer round
    // 90 s left count 30 s back from the base).
    struct Time {
        float leftSeconds;
        int32_t base;
        const char* text;
    } times[] = {
        {41.5f, 95000, "T: 01' 53\" 50"}, {60, 0, "T: 00' 00\" 00"},       {0, 0, "T: 01' 00\" 00"},
        {90, 95000, "T: 01' 05\" 00"},    {0.25f, 1234, "T: 01' 00\" 98"},
    };
    for (const Time& t : times) {
        // The time left is passed as fixed point, with kTimeOne for one second. In the last row
        // 0.25 s left means 59,750 ms played; with the base of 1,234 that is 60,984 ms, shown as
        // 01' 00" 98 because the hundredths are cut off, not rounded.
        const uint32_t ms =
            text::TimeAttackMilliseconds(static_cast<int32_t>(t.leftSeconds * BattleProfile::kTimeOne), t.base);
        EXPECT_EQ(text::TimeAttackText("T", ms), t.text) << t.leftSeconds << " " << t.base;
    }
    EXPECT_EQ(text::TimeAttackMilliseconds(41 * 65536 + 32768, 95000), 113500u);

    CoinIndicator& line = CoinIndicator::Instance();
    BattleProfile& profile = BattleProfile::Instance();
    EventLog log;
    line.ShowCredits(true);  // not built: every send clears
    line.SendSideStateText(1);
    // Joining users builds the line; from here on a send carries text instead of clearing.
    JoinUsers(2);
    struct Case {
        int32_t code;
        int32_t wins;
        uint32_t score;
        const char* sent;  // null: nothing sent
    } cases[] = {
        {CoinIndicator::kStateChampion, 3, 0, "eventStateString 0 [CHAMPION BEAT BY: 03]"},
        {CoinIndicator::kStateChampion, 0, 0, "eventStateString 0 [CHALLENGER]"},
        {CoinIndicator::kStateSolo, 12, 1234, "eventStateString 0 [00001234 BEAT BY: 12]"},
        {CoinIndicator::kStateSurvival, 4, 0, "eventStateString 0 [BEAT BY: 04] [$font_message]"},
        {CoinIndicator::kStatePracticeReplay, 0, 0, "eventStateString 0 [PLAYING]"},
        {CoinIndicator::kStateReplay, 0, 0, "eventStateString 0 [REPLAY] [$font_message]"},
        {CoinIndicator::kStateNothing, 0, 0, nullptr},
        {CoinIndicator::kStateNoCredit, 0, 0, nullptr},
        {CoinIndicator::kStateCredits, 0, 0, nullptr},
        {CoinIndicator::kStateCoins, 0, 0, nullptr},
        {CoinIndicator::kStateFreePlay, 0, 0, nullptr},
        {CoinIndicator::kStatePleaseWait, 0, 0, nullptr},
        {CoinIndicator::kStateGameOver, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        log.events.clear();
        // The code is set by hand and the send called directly. No tick runs in between, as it
        // would replace the code with one computed from the game state.
        line.Side(0).stateCode = c.code;
        profile.Side(0).winCount = c.wins;
        profile.Side(0).totalScore = c.score;
        line.SendSideStateText(0);
        EXPECT_EQ(log.events, c.sent ? std::vector<std::string>{c.sent} : std::vector<std::string>{}) << c.code;
    }
    // The tick's send reads the time left from the profile.
    log.events.clear();
    // 41.5 seconds left, the same value as the first row of the time table, so the event must show
    // the same 01' 53" 50.
    profile.remainingTime = 41 * BattleProfile::kTimeOne + BattleProfile::kTimeOne / 2;
    line.SetTimeAttackBaseMs(95000);
    line.Side(1).stateCode = CoinIndicator::kStateTimeAttack;
    line.SendSideStateText(1);
    EXPECT_EQ(log.events, std::vector<std::string>{"eventStateString 1 [TOTAL TIME: 01' 53\" 50] [$font_message]"});
    // Reset leaves this base alone, so it is put back by hand.
    line.SetTimeAttackBaseMs(0);
}

TEST_F(CoinIndicatorTest, BeforeTheFirstBuildEverySendClears) {
    EventLog log;
    CoinIndicator::Instance().ShowCredits(true);
    CoinIndicator::Instance().SendSideStateText(1);
    // Reset's ClearUsers drops a list built by an earlier test, so this holds whatever order the
    // tests run in.
    EXPECT_EQ(log.events, std::vector<std::string>{"eventClearStateString 1"});
}

// The status goes to the UI movies only: whatever a side's code, its credit line draws nothing.
TEST_F(CoinIndicatorTest, CreditLinesStayEmptyWhileTheStatusIsSentAsEvents) {
    application::GFX_TextDrawer::KitEntity drawer;
    auto renderer = uikit::make_ref<uikit::testing::RecordingRenderer>();
    // The painter draws into the recording renderer, so the quads can be counted without a
    // graphics device.
    drawer.SetPainter(uikit::TextPainter::create(renderer));
    application::GFX_TextDrawer::Entity::Install(&drawer);
    CoinIndicator& line = CoinIndicator::Instance();
    BattleProfile& profile = BattleProfile::Instance();
    JoinUsers(2);
    line.SetCoinVisibleMode(true);
    constexpr int32_t R = BattleProfile::kReady, P = BattleProfile::kPlaying, G = BattleProfile::kGameOver;
    struct Case {
        int32_t state0, state1;
        int32_t mode;
        int credits;  // side 0's
        // What the first tick alone must send. In the mode 6 row both sides read CHALLENGER,
        // because a champion without wins gets the same text.
        std::vector<std::string> sent;
    } cases[] = {
        {R, R, 1, 0, {}},  // the title: no coin, no credit
        {R, R, 4, 3, {}},  // credits
        {G, R, 4, 0, {}},  // game over, and the other side's no coin
        {P, R, 4, 0, {"eventStateString 0 [00000000]"}},
        {P, P, 6, 0, {"eventStateString 0 [CHALLENGER]", "eventStateString 1 [CHALLENGER]"}},
    };
    EventLog log;
    for (const Case& c : cases) {
        profile.Side(0).gameState = c.state0;
        profile.Side(1).gameState = c.state1;
        line.SetSceneMode(c.mode);
        node_->devices[0].credits = c.credits;
        // Drops the events of the previous row's later ticks, so only the next tick's sends are
        // compared.
        log.events.clear();
        line.Tick();
        EXPECT_EQ(log.events, c.sent) << c.state0 << " " << c.state1 << " mode " << c.mode;
        line.Tick();  // the lines rebuilt for the new codes stay empty too
        line.RequestCreditLineRebuild();
        line.Tick();
        drawer.Draw();
        // Nothing may have been drawn, even though the rows before the last two have codes for
        // which no event is sent either.
        EXPECT_EQ(renderer->take_quads().size(), 0u) << c.state0 << " " << c.state1 << " mode " << c.mode;
    }
    application::GFX_TextDrawer::Entity::Install(nullptr);  // before this drawer goes
}

TEST_F(CoinIndicatorTest, CreditLinesStandByLayoutAndLanguage) {
    namespace text = application::status_text;
    // A shared line spans the full width at 540 to 572 and ignores side and language. Separate
    // lines meet at x = 640, side 0 to its left and side 1 to its right, 453 wide in battle and
    // 540 wide outside it. They start at 54 in battle and at 56 outside, and language 2 moves them
    // down by 2, so side 0 outside battle starts at 58.
    struct Case {
        int side;
        bool shared, battle;
        int32_t language;
        uikit::RectF rect;
    } cases[] = {
        {0, true, true, 3, {0, 540, 1280, 572}},  {1, false, true, 0, {640, 54, 1093, 86}},
        {0, false, true, 1, {187, 54, 640, 86}},  {0, false, true, 2, {187, 56, 640, 88}},
        {1, false, false, 0, {640, 56, 1180, 88}}, {0, false, false, 2, {100, 58, 640, 90}},
    };
    for (const Case& c : cases) {
        uikit::RectF r = text::CreditTextRect(c.side, c.shared, c.battle, c.language);
        EXPECT_TRUE(r.l == c.rect.l && r.t == c.rect.t && r.r == c.rect.r && r.b == c.rect.b)
            << c.side << " " << c.shared << " " << c.battle << " " << c.language;
    }
}

TEST_F(CoinIndicatorTest, AttractLinesBlinkInTheSecondHalfAndStandStillWhilePaused) {
    application::GFX_TextDrawer::KitEntity drawer;
    auto renderer = uikit::make_ref<uikit::testing::RecordingRenderer>();
    drawer.SetPainter(uikit::TextPainter::create(renderer));
    application::GFX_TextDrawer::Entity::Install(&drawer);
    CoinIndicator& line = CoinIndicator::Instance();
    JoinUsers(1);
    line.DemonstrationIndicate(true);
    line.PressStartIndicate(true);
    drawer.Draw();
    const size_t shownQuads = renderer->take_quads().size();
    // A baseline of zero quads would make the comparisons below meaningless.
    ASSERT_GT(shownQuads, 0u);
    line.DemonstrationIndicate(true);  // shown again: still one line
    drawer.Draw();
    EXPECT_EQ(renderer->take_quads().size(), shownQuads);

    // One full cycle: hidden (alpha 0) up to counter 60, shown from 61.
    while (line.BlinkCounter() != 0) line.Tick();
    // The counter's value before the tick decides what that tick shows: at 60 the line is still
    // hidden, at 61 it shows. The last tick of the cycle wraps the counter back to 0.
    for (uint32_t counter = 0; counter < CoinIndicator::kBlinkFrames; ++counter) {
        ASSERT_EQ(line.BlinkCounter(), counter);
        line.Tick();
        drawer.Draw();
        std::vector<uikit::BitmapQuad> quads = renderer->take_quads();
        // back() below needs at least one quad. A hidden line is still drawn, only with alpha 0.
        ASSERT_FALSE(quads.empty());
        const bool shown = counter > 60;
        // The top byte of argb is the alpha.
        EXPECT_EQ(quads.back().argb >> 24, shown ? 255u : 0u) << counter;
        EXPECT_EQ(quads.size() == shownQuads, shown) << counter;  // the glow only while shown
    }
    // The full cycle left the counter at 0, so if the pause did not hold it, two ticks would leave
    // it at 2.
    application::GamePause::Instance().SetCheatPause(true);
    application::GamePause::Instance().OnRendererEvent(0);
    line.Tick();
    line.Tick();
    EXPECT_EQ(line.BlinkCounter(), 0u);
    line.DemonstrationIndicate(false);
    line.PressStartIndicate(false);
    drawer.Draw();
    EXPECT_EQ(renderer->take_quads().size(), 0u);  // the credit lines are empty outside a status
    application::GFX_TextDrawer::Entity::Install(nullptr);  // before this drawer goes
}

TEST_F(CoinIndicatorTest, ACoinForAnUnknownSideCountsNothing) {
    CoinIndicator& line = CoinIndicator::Instance();
    // The second argument is the side, the third the counter and the fourth the number of coins.
    // Side 2 does not exist and is dropped; the next call, for side 1, must arrive as 2 coins on
    // counter 3. No users have joined, so counting does not depend on them.
    line.OnCoinInserted(0, 2, 0, 1);
    line.OnCoinInserted(0, 1, 3, 2);
    EXPECT_EQ(services_.coins, (std::vector<std::pair<int, int>>{{3, 2}}));
}

}  // namespace
