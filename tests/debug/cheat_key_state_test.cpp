// The developer keys' frame poll on injected keyboard snapshots, with a small key table whose
// rows write their names to a log.
#include "debug/cheat_key_state.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/developer_mode.h"
#include "fake_lockstep.h"

namespace application {
namespace {

// Scan codes.
constexpr uint8_t kF1Key = 0x3B, kTabKey = 0x0F, kAKey = 0x1E;
// The right Ctrl's code is the left one's with the top bit set: 0x1D + 0x80 = 0x9D.
constexpr uint8_t kLeftShift = 0x2A, kLeftCtrl = 0x1D, kRightCtrl = 0x9D;

// Kept at file level because the table's handlers take no arguments and so have nowhere else to
// report.
std::string firedRows;

// One function is made for each name, so a table row can hold a plain function pointer and still
// say which row ran. The name has to be an array with static storage, since a string literal
// cannot be a template argument.
template <const char* Name>
void Fire() {
    // The first name goes in bare and later ones after a space, so two rows in one poll read "F1
    // Ctrl+F1".
    firedRows += firedRows.empty() ? Name : std::string(" ") + Name;
}

constexpr char kF1[] = "F1", kCtrlF1[] = "Ctrl+F1", kTab[] = "Tab", kCtrlA[] = "Ctrl+A", kShiftA[] = "Shift+A";
// Two keys have two rows each, so that one press can match both and show the firing order. The
// empty and the null help text are there for the key list test.
const CheatKeyEntry kTable[] = {
    {0, virtual_key::kF1, Fire<kF1>, "F1 line"},
    {virtual_key::kControl, virtual_key::kF1, Fire<kCtrlF1>, "Ctrl+F1 line"},
    {0, virtual_key::kTab, Fire<kTab>, ""},
    {virtual_key::kControl, 'A', Fire<kCtrlA>, "A line"},
    {virtual_key::kShift, 'A', Fire<kShiftA>, nullptr},
};

class CheatKeyStateTest : public testing::Test {
protected:
    void SetUp() override {
        SetDeveloperMode(true);
        // The source reads held_ at the time of each poll and captures the fixture, so it has to
        // be taken out before the fixture goes.
        shim::input::SetKeySource([this](shim::input::KeyStateBlock& keys) {
            for (uint8_t code : held_) keys[code] = kKeyDownBit;
        });
        state().InstallKeyTable(kTable);
        Frames({{}, {}});  // both snapshots empty
    }
    void TearDown() override {
        state().InstallKeyTable({});
        shim::input::SetKeySource(nullptr);
        SetDeveloperMode(false);
    }

    static CheatKeyState& state() { return CheatKeyState::Instance(); }

    // One poll with the keys held; answers the rows that fired, in order.
    std::string Poll(std::set<uint8_t> held, uint32_t event = kAfterDraw) {
        // Set before the event, because the key source reads held_ while the event is handled.
        held_ = std::move(held);
        firedRows.clear();
        state().GetImpl()->OnRendererEvent(event);
        return firedRows;
    }
    // One after-draw poll a frame; the rows each fired.
    std::vector<std::string> Frames(const std::vector<std::set<uint8_t>>& frames) {
        std::vector<std::string> fired;
        for (const std::set<uint8_t>& held : frames) fired.push_back(Poll(held));
        return fired;
    }

    std::set<uint8_t> held_;
    gravnor_test::FakeLockstep lockstep_;
};

TEST_F(CheatKeyStateTest, ARowFiresOnTheFrameItsKeyGoesDownWithItsModifierHeld) {
    // The two lists run in parallel: fired[i] is what the poll of frames[i] logs, with "" for a
    // frame in which no row ran.
    const struct {
        const char* what;
        std::vector<std::set<uint8_t>> frames;
        std::vector<std::string> fired;
    } kCases[] = {
        {"held, released, pressed again", {{kF1Key}, {kF1Key}, {kF1Key}, {}, {kF1Key}}, {"F1", "", "", "", "F1"}},
        {"a row without a modifier fires whatever is held", {{kLeftCtrl, kF1Key}}, {"F1 Ctrl+F1"}},
        {"the modifier first", {{kLeftCtrl}, {kLeftCtrl, kF1Key}}, {"", "F1 Ctrl+F1"}},
        {"the right Ctrl counts", {{kRightCtrl, kF1Key}}, {"F1 Ctrl+F1"}},
        {"Ctrl+Tab runs the Tab row", {{kLeftCtrl, kTabKey}}, {"Tab"}},
        {"Ctrl+A only the Ctrl row", {{kLeftCtrl, kAKey}}, {"Ctrl+A"}},
        {"Shift+Ctrl+A both rows in table order", {{kLeftShift, kLeftCtrl, kAKey}}, {"Ctrl+A Shift+A"}},
        {"the modifier after the key", {{kAKey}, {kAKey, kLeftCtrl}}, {"", ""}},
        {"the modifier let go first", {{kLeftCtrl, kAKey}, {kAKey}, {}, {kAKey}}, {"Ctrl+A", "", "", ""}},
    };
    for (const auto& c : kCases) {
        // Lets go of what the previous case held last. The first case ends with F1 down, and
        // without these frames the F1 of the second would count as held and not as pressed.
        Frames({{}, {}});
        EXPECT_EQ(Frames(c.frames), c.fired) << c.what;
    }
}

TEST_F(CheatKeyStateTest, TheSnapshotTakenAtADeviceResetFiresNothing) {
    const CheatKeyState::Impl& keys = *state().GetImpl();
    // The reset's snapshot already has F1 down, so the next poll sees no change from up to down
    // and F1 has to be released before it can fire again.
    EXPECT_EQ(Poll({kF1Key}, kDeviceResetCompleted), "");
    EXPECT_FALSE(keys.IsKeyTriggered(virtual_key::kF1)) << "suppressed until the next frame poll";
    EXPECT_EQ(Poll({kF1Key}), "") << "held across the reset";
    EXPECT_FALSE(keys.IsKeyTriggered(virtual_key::kF1));

    EXPECT_EQ(Poll({}), "");
    EXPECT_EQ(Poll({kF1Key}), "F1");
    EXPECT_TRUE(keys.IsKeyTriggered(virtual_key::kF1));
    EXPECT_TRUE(keys.IsKeyTriggered(virtual_key::kF1 + 0x100)) << "the low 8 bits";
    EXPECT_FALSE(keys.IsKeyTriggered(virtual_key::kControl));
}

TEST_F(CheatKeyStateTest, WithoutTheSwitchOrDuringTheLockstepNoRowFires) {
    SetDeveloperMode(false);
    // The last frame presses F1 anew, so with the switch on it would have fired and left the key
    // triggered.
    EXPECT_EQ(Frames({{kF1Key}, {}, {kLeftCtrl, kF1Key}}), (std::vector<std::string>{"", "", ""}));
    EXPECT_FALSE(state().GetImpl()->IsKeyTriggered(virtual_key::kF1)) << "no key was read";

    SetDeveloperMode(true);
    lockstep_.Run();
    // An empty frame comes before each press, so the running lockstep is all that holds the rows
    // back.
    EXPECT_EQ(Frames({{}, {kF1Key}, {}, {kLeftCtrl, kF1Key}}), (std::vector<std::string>{"", "", "", ""}));
    lockstep_.Stop();
    EXPECT_EQ(Frames({{}, {kF1Key}}), (std::vector<std::string>{"", "F1"}));
}

TEST_F(CheatKeyStateTest, TheKeyListHoldsTheHelpTextsInTableOrder) {
    // Five rows give three lines: Tab's empty text and Shift+A's null one add nothing, not even a
    // blank line.
    EXPECT_EQ(state().HelpText(), "F1 line\nCtrl+F1 line\nA line\n");
    state().InstallKeyTable({});
    EXPECT_EQ(state().HelpText(), "");
}

}  // namespace
}  // namespace application
