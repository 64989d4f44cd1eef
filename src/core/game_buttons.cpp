// The game's input words: device bits to game and battle words, their names, and auto-repeat on
// directions.
#include "core/game_buttons.h"

#include <cstring>

#include "core/lockstep_state.h"

namespace application {

// Turns the device bits of an input user into a game word for menus and scripts and a battle word
// for fighters. DeviceBitsToGameBits applies this table, ReadGameButtons adds the bits that depend
// on combinations, the OK flip and the keyboard, and GetFighterInput packs that result for battle.
// Update, meant to run once per step, compares the fresh word with the previous one to find new
// presses and then lets StepRepeat add repeats for held directions. The lookups at the side turn
// names into masks and codes into display names.
const std::array<BindableAction, kBindableActionCount> kBindableActions = {{
    {"up", 0x200, 0x2},
    {"down", 0x800, 0x8},
    {"left", 0x400, 0x4},
    {"right", 0x100, 0x1},
    {"start", 0x1000, 0x8000},
    {"select", 0x2000, 0x1000000},
    {"battle_lp", 0x4, 0x10},
    {"battle_hp", 0x8, 0x40},
    {"battle_lk", 0x1, 0x20},
    {"battle_hk", 0x2, 0x80},
    {"battle_lp+battle_lk", 0x20, 0x30},
    {"battle_hp+battle_hk", 0x80, 0xC0},
    {"battle_lp+battle_hp", 0x10, 0x50},
    {"battle_lk+battle_hk", 0x40, 0xA0},
    {"battle_lk+battle_hp", 0x100000, 0x60},
    {"extra", 0x10000, 0x10000},
    {"key_record", 0x20000, 0x2000000},
    {"key_replay", 0x40000, 0x4000000},
    {"key_replay_loop", 0x80000, 0x8000000},
}};

// Spellings are case-sensitive and several share one mask: "ok" and "OK" both mean 0x1000. A mask
// may hold several bits, as "shift_up" does with 0x30, battle_lp and battle_lk together.
const std::array<ButtonName, kButtonNameCount> ButtonNameTable = {{
    {"right", 0x1},
    {"left", 0x4},
    {"up", 0x2},
    {"down", 0x8},
    {"ok", 0x1000},
    {"cancel", 0x2000},
    {"battle_lp", 0x10},
    {"battle_lk", 0x20},
    {"battle_hp", 0x40},
    {"battle_hk", 0x80},
    {"battle_order_a", 0x100},
    {"battle_order_b", 0x200},
    {"battle_order_c", 0x400},
    {"skip", 0x4000},
    {"start", 0x8000},
    {"select", 0x1000000},
    {"R", 0x1},
    {"L", 0x4},
    {"U", 0x2},
    {"D", 0x8},
    {"OK", 0x1000},
    {"CANCEL", 0x2000},
    {"KEYBOARD_ENTER", 0x40000},
    {"KEYBOARD_ESCAPE", 0x80000},
    {"shift_up", 0x30},
    {"shift_down", 0x50},
    {"key_record", 0x2000000},
    {"key_replay", 0x4000000},
    {"key_replay_loop", 0x8000000},
    {"x", 0x100000},
    {"y", 0x200000},
    {"a", 0x400000},
    {"b", 0x800000},
    {"X", 0x100000},
    {"Y", 0x200000},
    {"A", 0x400000},
    {"B", 0x800000},
    {"L2", 0x10000000},
    {"R2", 0x20000000},
    {"l2", 0x10000000},
    {"r2", 0x20000000},
    {"L3", 0x40000000},
    {"R3", 0x80000000},
    {"l3", 0x40000000},
    {"r3", 0x80000000},
}};

namespace {

// Game-word bits.
constexpr GameInputWord kWordOk = 0x1000;
constexpr GameInputWord kWordCancel = 0x2000;
constexpr GameInputWord kWordStart = 0x8000;
// 0x4000 is "skip"; the other bit, 0x20000, has no entry in ButtonNameTable.
constexpr GameInputWord kWordSkipWithStart = 0x24000;
constexpr GameInputWord kWordEnterWithOk = 0x41000;
constexpr GameInputWord kWordEscapeWithCancel = 0x82000;
constexpr GameInputWord kWordExtra = 0x10000;
constexpr GameInputWord kWordL3 = 0x40000000;
constexpr GameInputWord kWordR3 = 0x80000000;
constexpr GameInputWord kBattleButtons = 0xF0;
constexpr GameInputWord kVertical = 0xA;
constexpr GameInputWord kHorizontal = 0x5;

// Battle-button combinations (n = word & 0xF0, compared exactly) and the bits each adds.
struct ButtonCombination {
    GameInputWord held;
    GameInputWord adds;
};
// More than one row can match the same held value, and each match adds its bits: 0x20 alone yields
// 0x400000 and 0x200. A pair without a row, such as 0x30, adds nothing.
constexpr ButtonCombination kCombinations[] = {
    {0x20, 0x400000},    // battle_lk alone: "a"
    {0x80, 0x800000},    // battle_hk alone: "b"
    {0x10, 0x100000},    // battle_lp alone: "x"
    {0x40, 0x200000},    // battle_hp alone: "y"
    {0x10, 0x100},       // "battle_order_a"
    {0x20, 0x200},       // "battle_order_b"
    {0x40, 0x400},       // "battle_order_c"
    {0xA0, 0x10000000},  // battle_lk + battle_hk: "L2"
    {0xC0, 0x20000000},  // battle_hp + battle_hk: "R2"
};

// Index bits 0x1 right, 0x2 up, 0x4 left, 0x8 down; opposite directions cancel.
constexpr BattleInputWord kDirectionTable[16] = {0,    0x1,  0x4, 0x2, 0x10, 0,    0x8,  0x4,
                                                 0x40, 0x80, 0,   0x1, 0x20, 0x40, 0x10, 0};

// While false, battle_lk alone gives OK and battle_hk alone gives cancel; true exchanges the two.
// One flag serves all users.
bool ok_button_flip = false;

// Auto-repeat of one direction axis: the held bits count as newly pressed again after the delay
// and then once per period.
void StepRepeat(GameInputWord held, int32_t& counter, bool& fired, GameInputWord& newly_pressed) {
    // A counter of 0 means the axis is idle. Going from up straight to down keeps the axis held,
    // so the running count goes on instead of starting a new delay.
    if (!held) {
        counter = 0;
        return;
    }
    // The first step only arms the delay, because Update has already reported the press itself.
    // The first repeat comes kRepeatDelay steps later, the next ones kRepeatPeriod steps apart.
    if (counter == 0) {
        counter = UserOperation::kRepeatDelay;
    } else if (--counter == 0) {
        counter = UserOperation::kRepeatPeriod;
        newly_pressed |= held;
        fired = true;
    }
}

// Scan codes with a display name; every other code has none.
struct KeyName {
    uint8_t code;
    const char* name;
};
constexpr KeyName kKeyboardKeyNames[] = {
    {1, "Escape"},
    {2, "1"},
    {3, "2"},
    {4, "3"},
    {5, "4"},
    {6, "5"},
    {7, "6"},
    {8, "7"},
    {9, "8"},
    {10, "9"},
    {11, "0"},
    {12, "-"},
    {13, "="},
    {14, "Backspace"},
    {15, "Tab"},
    {16, "Q"},
    {17, "W"},
    {18, "E"},
    {19, "R"},
    {20, "T"},
    {21, "Y"},
    {22, "U"},
    {23, "I"},
    {24, "O"},
    {25, "P"},
    {26, "["},
    {27, "]"},
    {28, "Enter"},
    {29, "Left Ctrl"},
    {30, "A"},
    {31, "S"},
    {32, "D"},
    {33, "F"},
    {34, "G"},
    {35, "H"},
    {36, "J"},
    {37, "K"},
    {38, "L"},
    {39, ";"},
    {41, "`"},
    {42, "Left Shift"},
    {43, "\\"},
    {44, "Z"},
    {45, "X"},
    {46, "C"},
    {47, "V"},
    {48, "B"},
    {49, "N"},
    {50, "M"},
    {51, ","},
    {52, "."},
    {53, "/"},
    {54, "Right Shift"},
    {55, "*"},
    {56, "Left Alt"},
    {57, "Spacebar"},
    {58, "Caps Lock"},
    {59, "F1"},
    {60, "F2"},
    {61, "F3"},
    {62, "F4"},
    {63, "F5"},
    {64, "F6"},
    {65, "F7"},
    {66, "F8"},
    {67, "F9"},
    {68, "F10"},
    {69, "Num Lock"},
    {70, "Scroll Lock"},
    {71, "Numpad 7"},
    {72, "Numpad 8"},
    {73, "Numpad 9"},
    {74, "-"},
    {75, "Numpad 4"},
    {76, "Numpad 5"},
    {77, "Numpad 6"},
    {78, "+"},
    {79, "Numpad 1"},
    {80, "Numpad 2"},
    {81, "Numpad 3"},
    {82, "Numpad 0"},
    {83, "."},
    {87, "F11"},
    {88, "F12"},
    {100, "F13"},
    {101, "F14"},
    {102, "F15"},
    {125, "\\"},
    {126, "."},
    {141, "Numpad ="},
    {145, "@"},
    {146, ":"},
    {147, "_"},
    {156, "Numpad Enter"},
    {157, "Right Ctrl"},
    {179, "Numpad ,"},
    {181, "Numpad /"},
    {197, "Pause"},
    {199, "Home"},
    {200, "Up"},
    {201, "Page Up"},
    {203, "Left"},
    {205, "Right"},
    {207, "End"},
    {208, "Down"},
    {209, "Page Down"},
    {210, "Insert"},
    {211, "Delete"},
};

}  // namespace

bool TestButtonByName(std::string_view name, GameInputWord word) {
    for (const ButtonName& entry : ButtonNameTable) {
        // Every bit of the mask must be set: "shift_up" fails on 0x10 and passes on 0x30 or 0x70.
        // An unknown name answers false.
        if (name == entry.name) return (word & entry.mask) == entry.mask;
    }
    return false;
}

GameInputWord DeviceBitsToGameBits(uint32_t device_bits) {
    GameInputWord word = 0;
    for (const BindableAction& action : kBindableActions) {
        // One device bit may set several game bits: 0x20 gives 0x30, the same as battle_lp and
        // battle_lk bound separately and held together.
        if (device_bits & action.deviceBit) word |= action.gameBits;
    }
    return word;
}

// Swaps left and right in the low direction byte, whose bits from 0 up are right, up-right, up,
// up-left, left, down-left, down, down-right. Down-right 0x80 becomes down-left 0x20, while up and
// down stay. The direction copy in bits 8 to 15 and the buttons pass through unchanged.
BattleInputWord MirrorFighterInput(BattleInputWord word) {
    constexpr std::pair<int, int> kSwaps[] = {{0, 4}, {1, 3}, {5, 7}};
    BattleInputWord mirrored = word & ~0xBBu;
    for (auto [a, b] : kSwaps) {
        mirrored |= ((word >> a) & 1u) << b | ((word >> b) & 1u) << a;
    }
    return mirrored;
}

bool IsOKButtonFlip() { return ok_button_flip; }
void SetOKButtonFlip(bool flip) { ok_button_flip = flip; }

std::string GetPadButtonName(int code) {
    constexpr const char* kDirections[] = {"Up", "Down", "Left", "Right"};
    // Numbers shown to the player start at 1, so code 0 is "Button 1". Codes 32 to 35 follow the
    // order of kDirections, and others, the unbound 255 among them, give an empty string.
    if (code >= 0 && code < 32) return "Button " + Int64ToString(code + 1);
    if (code >= 32 && code < 36) return kDirections[code - 32];
    return {};
}

// Names are not unique (12 and 74 are both "-"), so a name cannot be turned back into its code.
std::string GetKeyboardKeyName(int code) {
    for (const KeyName& key : kKeyboardKeyNames) {
        if (key.code == code) return key.name;
    }
    return {};
}

std::string Int64ToString(int64_t value) { return std::to_string(value); }

void UserOperation::Clear() { *this = UserOperation{}; }

void UserOperation::SetUser(InputUser* user) {
    user_.Reset(user);
    // Reading the word now makes buttons already held at the change of user count as old, so the
    // next Update does not report them as pressed. The user must be set first.
    current_ = ReadGameButtons();
    newlyPressed_ = 0;
    verticalCounter_ = horizontalCounter_ = 0;
    verticalFired_ = horizontalFired_ = false;
}

GameInputWord UserOperation::ReadGameButtons() const {
    if (!user_) return 0;
    const uint32_t device_bits = user_->currentBits;
    GameInputWord word = DeviceBitsToGameBits(device_bits);
    // Taken after the bindings are applied, so a single key bound to two battle buttons counts as
    // both.
    const GameInputWord held = word & kBattleButtons;

    const GameInputWord confirm = ok_button_flip ? 0x80 : 0x20;
    const GameInputWord back = ok_button_flip ? 0x20 : 0x80;
    // The comparison is exact: battle_lk with battle_hp is 0x60 and gives no OK. Letting go of
    // battle_hp while battle_lk stays down brings OK back, which Update then sees as a new press.
    if (held == confirm) word |= kWordOk;
    if (held == back) word |= kWordCancel;

    // Enter and Escape count for the keyboard user of device index 0 only.
    if (InputNode* node = user_->node; node && node->DeviceKind(user_->localIndex) == kInputDeviceKeyboard) {
        int32_t deviceIndex = user_->deviceIndex;
        // A negative index is not yet a device number; the node resolves it before the test for 0.
        if (deviceIndex < 0) deviceIndex = node->ResolveDeviceIndex(user_->localIndex, deviceIndex);
        if (deviceIndex == 0) {
            if (device_bits & kDeviceBitEnter) word |= kWordEnterWithOk;
            if (device_bits & kDeviceBitEscape) word |= kWordEscapeWithCancel;
        }
    }

    for (const ButtonCombination& combination : kCombinations) {
        if (held == combination.held) word |= combination.adds;
    }
    if (word & kWordStart) word |= kWordSkipWithStart;
    if (device_bits & kDeviceBitL3) word |= kWordL3;
    if (device_bits & kDeviceBitR3) word |= kWordR3;
    return word;
}

BattleInputWord UserOperation::GetFighterInput() const {
    // Reads the user's bits afresh instead of current_, so neither Update's lockstep holds nor
    // auto-repeat affect the battle word.
    const GameInputWord word = ReadGameButtons();
    const BattleInputWord direction = kDirectionTable[word & 0xF];
    // The direction goes in twice, in bits 0 to 7 and 8 to 15, and the battle buttons move to bits
    // 16 to 19. Right, up and battle_lk (0x23) become 0x20202.
    BattleInputWord battle = direction | direction << 8 | (word & kBattleButtons) << 12;
    if (word & kWordExtra) battle |= 0x100000;
    return battle;
}

void UserOperation::Update() {
    if (user_ && (user_->deviceIndex == kCustomUser0DeviceIndex || user_->deviceIndex == kCustomUser1DeviceIndex)) {
        const LockstepState& lockstep = LockstepState::Slot().Get();
        if (!lockstep.IsRunning()) {
            // current_ keeps its old value here, so once lockstep runs, the first comparison is
            // against the word from before the stop.
            newlyPressed_ = 0;
            verticalCounter_ = horizontalCounter_ = 0;
            verticalFired_ = horizontalFired_ = false;
            return;
        }
        if (lockstep.IsWaitingForPeer()) {
            // Unlike the case above, the repeat counters stay, so a held direction resumes its
            // count after the wait. Since current_ stays too, a button pressed during the wait and
            // still held is reported afterwards.
            newlyPressed_ = 0;
            verticalFired_ = horizontalFired_ = false;
            return;
        }
    }
    const GameInputWord old = current_;
    current_ = ReadGameButtons();
    // Must come before the StepRepeat calls, which add their repeats to this value.
    newlyPressed_ = current_ & ~old;
    verticalFired_ = horizontalFired_ = false;
    StepRepeat(current_ & kVertical, verticalCounter_, verticalFired_, newlyPressed_);
    StepRepeat(current_ & kHorizontal, horizontalCounter_, horizontalFired_, newlyPressed_);
}

}  // namespace application
