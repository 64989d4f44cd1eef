// The game's input vocabularies: device bits (one per bindable action), the game input word that
// menus and scripts test by name, and the battle input word that fighters record. `UserOperation`
// turns one user's device bits into the game word every frame, with auto-repeat on directions.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/input_node.h"

namespace application {

using GameInputWord = uint32_t;
using BattleInputWord = uint32_t;

inline constexpr int kBindableActionCount = 19;

// A bindable action: the device bit a device reports for it and the game-word bits it gives.
struct BindableAction {
    const char* name;
    uint32_t deviceBit;
    GameInputWord gameBits;
};
// In binding-table order: up, down, left, right, start, select, the four battle buttons, the
// five button pairs, the extra button, and the three replay keys.
extern const std::array<BindableAction, kBindableActionCount> kBindableActions;

// Device bits outside the bindable actions.
inline constexpr uint32_t kDeviceBitEnter = 0x200000;
inline constexpr uint32_t kDeviceBitEscape = 0x400000;
inline constexpr uint32_t kDeviceBitL3 = 0x4000;
inline constexpr uint32_t kDeviceBitR3 = 0x8000;

// A named mask of the game input word.
struct ButtonName {
    const char* name;
    GameInputWord mask;
};
inline constexpr int kButtonNameCount = 45;
extern const std::array<ButtonName, kButtonNameCount> ButtonNameTable;

// Whether every bit of the named mask is set; unknown names answer false. Case-sensitive.
bool TestButtonByName(std::string_view name, GameInputWord word);

// The fixed mapping from device bits to game-word bits (bindings act earlier, in the devices).
GameInputWord DeviceBitsToGameBits(uint32_t device_bits);

// Exchanges left and right inside the direction byte (bits 0 to 7); other bits stay.
BattleInputWord MirrorFighterInput(BattleInputWord word);

// The process-wide OK-button flip: confirm on battle_hk and cancel on battle_lk when set.
bool IsOKButtonFlip();
void SetOKButtonFlip(bool flip);

// Display names for the key-configuration menus; empty for codes without a name.
std::string GetPadButtonName(int code);
std::string GetKeyboardKeyName(int code);
std::string Int64ToString(int64_t value);

// One consumer's per-frame view of one user.
class UserOperation {
public:
    // Frames a direction is held before it repeats, and the repeat period after that.
    static constexpr int32_t kRepeatDelay = 16;
    static constexpr int32_t kRepeatPeriod = 4;

    // Zeroes every field of a fresh record (a held user is not released).
    void Clear();
    // Binds a user (may be null) and reads its word now; nothing counts as newly pressed.
    void SetUser(InputUser* user);
    // The per-frame step, called from the consumer's input hook.
    void Update();
    // The bound user's game word, read now.
    GameInputWord ReadGameButtons() const;
    // The bound user's battle word, read now.
    BattleInputWord GetFighterInput() const;

    InputUser* User() const { return user_.Get(); }
    GameInputWord Current() const { return current_; }
    GameInputWord NewlyPressed() const { return newlyPressed_; }
    bool VerticalRepeatFired() const { return verticalFired_; }
    bool HorizontalRepeatFired() const { return horizontalFired_; }

private:
    InputUserRef user_;
    GameInputWord current_ = 0;
    GameInputWord newlyPressed_ = 0;
    int32_t verticalCounter_ = 0;
    int32_t horizontalCounter_ = 0;
    bool verticalFired_ = false;
    bool horizontalFired_ = false;
};

}  // namespace application
