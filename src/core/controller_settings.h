// Key bindings: one code table per binding slot (keyboard player 1 and 2, pad player 1 and 2),
// with the kind and name of the device in each slot. Devices read the tables when they form their
// bits. The bindings persist in the user's remote-storage file "gravnor/input.config", loaded and
// saved by a small state machine that takes one step per frame, through the file store that the
// layers above install (the game's saved-file policy: a file that cannot be read is never saved
// over, a damaged one is set aside; the defaults serve meanwhile). Until then there is no file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/game_buttons.h"
#include "core/renderer.h"
#include "core/saved_file_store.h"

namespace application {

using KeyCodeTable = std::array<uint8_t, kBindableActionCount>;

// Pad codes: 0..31 buttons, then the four directions; 255 is unbound. Keyboard codes are scan
// codes, 0 unbound.
inline constexpr uint8_t kPadCodeUp = 32;
inline constexpr uint8_t kPadCodeDown = 33;
inline constexpr uint8_t kPadCodeLeft = 34;
inline constexpr uint8_t kPadCodeRight = 35;
inline constexpr uint8_t kPadCodeUnbound = 255;

struct BindingSlot {
    int32_t playerIndex = 0;  // -1 after its device left
    int32_t kind = kInputDeviceNone;
    KeyCodeTable codes = {};
    std::u16string deviceName;  // empty while no device is in the slot
};

class ControllerSettings : public RendererHook {
public:
    enum Slot { kKeyboardPlayer1, kKeyboardPlayer2, kPadPlayer1, kPadPlayer2, kSlotCount };
    enum Operation : int32_t { kIdle = 0, kLoad = 1, kSave = 2, kApply = 4, kFinish = 7 };

    static constexpr const char* kFileName = "gravnor/input.config";
    // The file as messages to the player name it.
    static constexpr const char* kFileDescription = "the key-binding file";
    // Far above any file the game writes (24 bytes a setting, ten for the keyboards and five for
    // each pad ever connected): a larger file is not read, and counts as unreadable.
    static constexpr int32_t kMaxFileBytes = 64 * 1024;
    static const KeyCodeTable kKeyboardPlayer1Defaults;
    static const KeyCodeTable kKeyboardPlayer2Defaults;
    static const KeyCodeTable kPadDefaults;

    // What the bindings need of the scene manager and the script host: whether the scene manager
    // has booted, and the call of the script's "UpdateMenuIcons". Neutral until those subsystems
    // install them.
    struct ScriptAccess {
        bool (*sceneManagerBooted)() = nullptr;
        void (*updateMenuIcons)() = nullptr;
    };

    // XORs the image with the saved files' 8-byte key; applying it twice restores the image.
    static void ScrambleImage(std::vector<uint8_t>& image);

    // The process-wide store, made on first use; it then steps at every frame end.
    static ControllerSettings& Instance();

    ControllerSettings() = default;
    ControllerSettings(const ControllerSettings&) = delete;
    ControllerSettings& operator=(const ControllerSettings&) = delete;

    // One step of the load/save machine, whatever the renderer event (attached to frame end).
    void OnRendererEvent(uint32_t event) override;

    // The table a device of `kind` for `player` reads; null for other kinds.
    const KeyCodeTable* GetKeyTable(int kind, int player) const;
    // Display names of the 19 codes for the kind's key-configuration menu.
    static void GetKeyNames(std::vector<std::string>* names, const KeyCodeTable& codes, int kind);
    void SetDefaultKeys();
    void SetSlotDefaults(int kind, int player);

    void OnDeviceConnected(const std::u16string& name, int kind, int player);
    void OnDeviceRemoved(const std::u16string& name, int kind, int player);
    void SwapPadSlots();

    // Start a load or save; refused (false) while busy or another operation is pending.
    bool RequestLoad();
    bool RequestSave();

    bool Busy() const { return busy_; }
    Operation PendingOperation() const { return operation_; }
    bool LoadedOnce() const { return loadedOnce_; }
    // Whether the last finished save reached the file; a failed write leaves the old file.
    bool LastSaveFailed() const { return lastSaveFailed_; }
    // Whether the file is there but could not be read; saves then leave it alone.
    bool FileUnreadable() const { return Files().IsMarkedUnreadable(kFileName); }

    BindingSlot& SlotAt(Slot slot) { return slots_[slot]; }
    const BindingSlot& SlotAt(Slot slot) const { return slots_[slot]; }

    void SetScriptAccess(ScriptAccess access) { script_ = access; }
    // The store of the file (null: the neutral store, which keeps no file); it must outlive its use.
    void SetFileStore(SavedFileStore* files) { files_ = files; }

private:
    bool Request(Operation operation);
    void LoadStep();
    Operation ApplyStep();
    void SaveStep();
    void FinishStep();
    void UpdateMenuIcons();
    SavedFileStore& Files() const;

    std::vector<uint8_t> buffer_;
    int32_t fileSize_ = 0;
    bool busy_ = false;
    Operation operation_ = kIdle;
    bool loadedOnce_ = false;
    bool lastSaveFailed_ = false;
    SavedFileStore* files_ = nullptr;
    std::array<BindingSlot, kSlotCount> slots_ = {};
    ScriptAccess script_;
};

}  // namespace application
