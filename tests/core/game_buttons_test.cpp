// The game's input words: names and masks, battle and menu bits, auto-repeat and the online
// lockstep wait.
#include "core/game_buttons.h"

#include <gtest/gtest.h>

#include <set>
#include <string_view>
#include <vector>

#include "fake_lockstep.h"
#include "input_fakes.h"

namespace application {
namespace {

using test::FakeNode;

// Device bits of single actions, by name.
constexpr uint32_t kUp = 0x200, kDown = 0x800, kLeft = 0x400, kRight = 0x100, kStart = 0x1000;
// These are bits of the device word, and the words read from it place them elsewhere: kLk is 0x1
// here, but gives ok (0x1000) in the game word, and kLp is 0x4 here but 0x10000 in the fighter
// word.
constexpr uint32_t kLp = 0x4, kHp = 0x8, kLk = 0x1, kHk = 0x2;

class GameButtonsTest : public ::testing::Test {
protected:
    GameButtonsTest() : node_(new FakeNode(2), vorlin::kAdoptRef) {}
    // The flip is set through a free function and would outlast the fixture, so it is put back
    // here even when a test fails halfway; otherwise later tests would find ok and cancel swapped.
    ~GameButtonsTest() override { SetOKButtonFlip(false); }

    // A game word of user `index` holding the device bits.
    GameInputWord Word(uint32_t bits, int index = 0) {
        // The bits must be in the node before PollUsers, which carries them to the users.
        node_->bits[index] = bits;
        node_->PollUsers();
        InputUserRef user = node_->GetUser(index);
        user->deviceIndex = index;
        // A fresh operation for each word keeps presses and repeat counts of an earlier call out
        // of the result. ReadGameButtons needs no Update first.
        UserOperation operation;
        operation.SetUser(user.Get());
        return operation.ReadGameButtons();
    }

    vorlin::VrRefCountablePtr<FakeNode> node_;
};

// The mask the table gives a name, or 0 when the table lacks it.
GameInputWord MaskOf(std::string_view name) {
    for (const ButtonName& entry : ButtonNameTable)
        if (name == entry.name) return entry.mask;
    // Zero can stand for a missing name because the table test below requires a nonzero mask of
    // each entry.
    return 0;
}

TEST(ButtonNameTableTest, EveryNameIsUniqueAndTestsExactlyItsOwnMask) {
    std::set<std::string_view> seen;
    for (const ButtonName& entry : ButtonNameTable) {
        EXPECT_TRUE(seen.insert(entry.name).second) << entry.name << " is listed twice";
        EXPECT_NE(entry.mask, 0u) << entry.name;
        EXPECT_TRUE(TestButtonByName(entry.name, entry.mask)) << entry.name;
        // Every bit except the entry's own is set, so a name that reacted to a foreign bit would
        // fail here.
        EXPECT_FALSE(TestButtonByName(entry.name, ~entry.mask)) << entry.name;
    }
    // With all bits set, only the name itself can make the lookup fail.
    EXPECT_FALSE(TestButtonByName("Ok", 0xFFFFFFFF)) << "names are case-sensitive";
    EXPECT_FALSE(TestButtonByName("", 0xFFFFFFFF));
    EXPECT_FALSE(TestButtonByName("shift_up", MaskOf("battle_lp"))) << "a pair needs both bits";
    EXPECT_TRUE(TestButtonByName("shift_up", MaskOf("battle_lp") | MaskOf("battle_lk")));
}

// The masks that scripts and the menus rely on, and the other spellings that must say the same.
TEST(ButtonNameTableTest, KeyMasksAndTheirOtherSpellingsAgree) {
    const std::pair<const char*, GameInputWord> kMasks[] = {
        {"right", 0x1},     {"ok", 0x1000},          {"cancel", 0x2000},          {"battle_lp", 0x10},
        {"start", 0x8000},  {"select", 0x1000000},   {"KEYBOARD_ENTER", 0x40000}, {"shift_down", 0x50},
        {"x", 0x100000},    {"L2", 0x10000000},      {"R3", 0x80000000},
    };
    for (const auto& [name, mask] : kMasks) EXPECT_EQ(MaskOf(name), mask) << name;

    const std::pair<const char*, const char*> kSpellings[] = {
        {"right", "R"}, {"left", "L"}, {"up", "U"}, {"down", "D"}, {"ok", "OK"},  {"cancel", "CANCEL"},
        {"x", "X"},     {"y", "Y"},    {"a", "A"},  {"b", "B"},    {"L2", "l2"}, {"R2", "r2"},
        {"L3", "l3"},   {"R3", "r3"},
    };
    for (const auto& [name, other] : kSpellings) {
        // Two names missing from the table would both give 0 and seem to agree, so the first must
        // be present.
        EXPECT_NE(MaskOf(name), 0u) << name;
        EXPECT_EQ(MaskOf(name), MaskOf(other)) << name << " and " << other;
    }
}

// A pair replaces the menu bits of its single buttons: kLk alone is ok, kHk alone is cancel, but
// both together give L2 and no ok. Three buttons make no pair, so kLp with kHp and kHk gives
// neither L2 nor R2.
TEST_F(GameButtonsTest, BattleButtonsAloneOrPairedGiveTheirMenuBits) {
    const struct {
        uint32_t bits;
        std::vector<const char*> yes;
        std::vector<const char*> no;
    } kCases[] = {
        {kLk, {"ok", "a", "battle_order_b", "battle_lk"}, {"cancel", "shift_up"}},
        {kLk | kLp, {"shift_up"}, {"ok", "a", "battle_order_b", "x"}},
        {kHk, {"cancel", "b"}, {"ok"}},
        {kLp, {"x", "battle_order_a"}, {"ok"}},
        {kHp, {"y", "battle_order_c"}, {}},
        {kLk | kHk, {"L2"}, {"R2", "ok"}},
        {kHp | kHk, {"R2"}, {"L2"}},
        {kLp | kHp | kHk, {}, {"L2", "R2"}},
        {0x10, {"shift_down"}, {"x"}},  // the battle_lp + battle_hp pair action
        {0x4000 | 0x8000, {"L3", "R3"}, {}},
        {0x20000 | 0x40000 | 0x80000, {"key_record", "key_replay", "key_replay_loop"}, {}},
        {0x2000, {"select"}, {"cancel"}},
    };
    for (const auto& c : kCases) {
        const GameInputWord word = Word(c.bits);
        for (const char* name : c.yes) EXPECT_TRUE(TestButtonByName(name, word)) << c.bits << " " << name;
        for (const char* name : c.no) EXPECT_FALSE(TestButtonByName(name, word)) << c.bits << " " << name;
    }
    SetOKButtonFlip(true);
    EXPECT_TRUE(TestButtonByName("ok", Word(kHk)));
    // The flip moves ok and cancel between the two kicks, but b stays on kHk.
    EXPECT_TRUE(TestButtonByName("b", Word(kHk)));
    EXPECT_TRUE(TestButtonByName("cancel", Word(kLk)));
}

TEST_F(GameButtonsTest, StartAndKeyboardEnterEscape) {
    // Comparing the masked word with the whole mask requires all three bits: 0x8000, 0x4000 and
    // 0x20000.
    EXPECT_EQ(Word(kStart) & 0x2C000u, 0x2C000u);  // start, skip and the unnamed bit
    const GameInputWord enter = Word(kDeviceBitEnter | kStart, 0);
    for (const char* name : {"start", "skip", "KEYBOARD_ENTER", "ok"}) EXPECT_TRUE(TestButtonByName(name, enter));
    EXPECT_TRUE(TestButtonByName("KEYBOARD_ESCAPE", Word(kDeviceBitEscape, 0)));
    EXPECT_TRUE(TestButtonByName("cancel", Word(kDeviceBitEscape, 0)));
    // Only the keyboard user of device index 0.
    EXPECT_EQ(Word(kDeviceBitEnter, 1), 0u);
    // The kind stays changed for the rest of the test, so the keyboard cases have to come before
    // this.
    node_->kinds[0] = kInputDeviceJoystickPad;
    EXPECT_EQ(Word(kDeviceBitEnter, 0), 0u);
    // An operation that was never given a user reads as no buttons.
    EXPECT_EQ(UserOperation().ReadGameButtons(), 0u);
}

// The low byte holds one bit for the direction, diagonals having their own, and the second byte
// repeats it; buttons start at bit 16. So kHp with kDown is 0x40000 + 0x4000 + 0x40 = 0x44040.
// Opposite directions cancel: left, right and up together leave just up, 0x0404.
TEST_F(GameButtonsTest, FighterInputCarriesOneDirectionTwiceAndTheButtons) {
    UserOperation operation;
    InputUserRef user = node_->GetUser(0);
    operation.SetUser(user.Get());
    const struct {
        uint32_t bits;
        BattleInputWord battle;
    } kCases[] = {
        {0, 0},
        {kDown | kRight, 0x8080},
        {kUp | kLeft, 0x0808},
        {kUp | kRight, 0x0202},
        {kDown | kLeft, 0x2020},
        {kLeft | kRight, 0},
        {kLeft | kRight | kUp, 0x0404},
        {kUp | kDown | kLeft, 0x1010},
        {kLp, 0x10000},
        {kLk | kHk, 0xA0000},
        {kHp | kDown, 0x44040},
        {0x10000, 0x100000},
    };
    for (const auto& c : kCases) {
        node_->bits[0] = c.bits;
        node_->PollUsers();
        EXPECT_EQ(operation.GetFighterInput(), c.battle) << std::hex << c.bits;
    }
    node_->bits[0] = kLeft | kRight;
    node_->PollUsers();
    EXPECT_EQ(operation.ReadGameButtons() & 0x5u, 0x5u);  // the game word keeps both

    EXPECT_EQ(MirrorFighterInput(0x0202), 0x0208u);
    // Right (0x01) becomes left (0x10) in the low byte, while the button bit above is kept.
    EXPECT_EQ(MirrorFighterInput(0x10001), 0x10010u);
    EXPECT_EQ(MirrorFighterInput(0x2020), 0x2080u);  // down-left becomes down-right; the second byte stays
    // Up and down have no horizontal part, so mirroring leaves them alone.
    EXPECT_EQ(MirrorFighterInput(0x44), 0x44u);
}

TEST_F(GameButtonsTest, DirectionsRepeatAfterSixteenFramesThenEveryFour) {
    UserOperation operation;
    InputUserRef user = node_->GetUser(0);
    operation.SetUser(user.Get());
    std::vector<int> up_frames, right_frames;
    for (int frame = 0; frame < 30; ++frame) {
        // Right starts two frames after up, to show that each direction keeps its own count, and
        // kLk changes every frame, to show that other buttons do not restart it.
        node_->bits[0] = kUp | (frame >= 2 ? kRight : 0) | (frame % 2 ? kLk : 0);
        node_->PollUsers();
        operation.Update();
        if (operation.NewlyPressed() & 0x2) up_frames.push_back(frame);
        if (operation.NewlyPressed() & 0x1) right_frames.push_back(frame);
        // The first press at frame 0 is no repeat, and right's repeats at 18, 22 and 26 do not
        // count as vertical.
        EXPECT_EQ(operation.VerticalRepeatFired(), frame >= 16 && frame % 4 == 0) << frame;
    }
    EXPECT_EQ(up_frames, (std::vector<int>{0, 16, 20, 24, 28}));
    EXPECT_EQ(right_frames, (std::vector<int>{2, 18, 22, 26}));

    // Letting go resets the count.
    node_->bits[0] = 0;
    node_->PollUsers();
    // The release has to pass through an Update, or the operation would see up as held throughout.
    operation.Update();
    node_->bits[0] = kUp;
    std::vector<int> again;
    // Seventeen frames just reach frame 16, where the first repeat is due if the count began again
    // at 0.
    for (int frame = 0; frame < 17; ++frame) {
        node_->PollUsers();
        operation.Update();
        if (operation.NewlyPressed() & 0x2) again.push_back(frame);
    }
    EXPECT_EQ(again, (std::vector<int>{0, 16}));
}

TEST_F(GameButtonsTest, OnlineUsersWaitForTheLockstep) {
    UserOperation operation;
    InputUserRef user = node_->GetUser(0);
    // This device index makes the user an online one, whose input Update holds back until the
    // lockstep runs.
    user->deviceIndex = kCustomUser0DeviceIndex;
    operation.SetUser(user.Get());
    node_->bits[0] = kUp;
    node_->PollUsers();
    operation.Update();
    EXPECT_EQ(operation.NewlyPressed(), 0u);  // no synchronisation runs

    gravnor_test::FakeLockstep lockstep;
    lockstep.Run();
    // There is no new poll here: up, held since before the lockstep ran, still arrives as a new
    // press.
    operation.Update();
    EXPECT_EQ(operation.NewlyPressed(), 0x2u);
    lockstep.waitingForPeer = true;
    node_->bits[0] = kUp | kRight;
    node_->PollUsers();
    operation.Update();
    EXPECT_EQ(operation.NewlyPressed(), 0u);
    EXPECT_EQ(operation.Current() & 0x1u, 0u);  // the word waits too
}

// Pads and the keyboard number their codes separately, so 32 is Up on a pad but D on the keyboard.
// Codes without a name, -1 included, give an empty string, and two codes may share a name, as 43
// and 125 do.
TEST(ButtonNamesTest, PadAndKeyboardNames) {
    const struct {
        int code;
        const char* pad;
        const char* key;
    } kCases[] = {
        {0, "Button 1", ""},    {1, "Button 2", "Escape"},
        {11, "Button 12", "0"}, {28, "Button 29", "Enter"},
        {31, "Button 32", "S"}, {32, "Up", "D"},
        {35, "Right", "H"},     {36, "", "J"},
        {40, "", ""},           {43, "", "\\"},
        {57, "", "Spacebar"},   {74, "", "-"},
        {87, "", "F11"},        {125, "", "\\"},
        {147, "", "_"},         {156, "", "Numpad Enter"},
        {184, "", ""},          {200, "", "Up"},
        {211, "", "Delete"},    {255, "", ""},
        {-1, "", ""},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(GetPadButtonName(c.code), c.pad) << c.code;
        EXPECT_EQ(GetKeyboardKeyName(c.code), c.key) << c.code;
    }
    // The lowest 64-bit value has no positive counterpart, so it cannot be converted by simply
    // negating it, nor written as one literal.
    EXPECT_EQ(Int64ToString(-9223372036854775807LL - 1), "-9223372036854775808");
}

}  // namespace
}  // namespace application
