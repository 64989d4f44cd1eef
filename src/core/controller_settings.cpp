// Key bindings per slot: the code tables, the devices in each slot, and loading and saving
// "input.config".
#include "core/controller_settings.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

#include "base/debug_log.h"
#include "core/game_settings.h"
#include "core/saved_file_format.h"
#include "core/setting_record.h"

namespace application {

const KeyCodeTable ControllerSettings::kKeyboardPlayer1Defaults = {200, 208, 203, 205, 28, 14, 8, 9, 10, 11,
                                                                   22,  23,  24,  25,  0,  0,  0, 0, 0};
const KeyCodeTable ControllerSettings::kKeyboardPlayer2Defaults = {35, 49, 48, 50, 18, 16, 30, 31, 32, 33,
                                                                   44, 45, 46, 47, 0,  0,  0,  0,  0};
const KeyCodeTable ControllerSettings::kPadDefaults = {32, 33, 34, 35, 9,   8,   0,   3,   1,  2,
                                                       5,  7,  4,  6,  255, 255, 255, 255, 255};

namespace {

// Actions that must be bound for a stored keyboard table to be taken.
constexpr int kRequiredPlayer1[] = {0, 1, 2, 3, 4, 8, 9};
constexpr int kRequiredPlayer2[] = {0, 1, 2, 3, 8, 9};

// Key prefix of a pad: the UTF-16LE bytes of its name without the zero bytes, cut to the name's
// length and to 15 bytes.
std::string PadPrefix(const std::u16string& name) {
    std::string bytes;
    for (char16_t unit : name) {
        for (uint8_t byte : {static_cast<uint8_t>(unit & 0xFF), static_cast<uint8_t>(unit >> 8)}) {
            if (byte) bytes.push_back(static_cast<char>(byte));
        }
    }
    bytes.resize(std::min({bytes.size(), name.size(), size_t{15}}));
    return bytes;
}

// Five values of a 19-code table: four codes each in values 1 to 4, three in value 5.
int32_t PackedValue(const KeyCodeTable& codes, int k) {
    uint32_t value = 0;
    if (k < 5) {
        for (int i = 4 * k - 4; i < 4 * k; ++i) value = value << 8 | codes[i];
    } else {
        value = uint32_t{codes[16]} << 16 | uint32_t{codes[17]} << 8 | codes[18];
    }
    return static_cast<int32_t>(value);
}

void Unpack(int32_t packed, int k, KeyCodeTable& codes) {
    const auto value = static_cast<uint32_t>(packed);
    if (k < 5) {
        for (int i = 0; i < 4; ++i) codes[4 * k - 4 + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    } else {
        for (int i = 0; i < 3; ++i) codes[16 + i] = static_cast<uint8_t>(value >> (16 - 8 * i));
    }
}

void StoreTable(SettingMap& map, const std::string& prefix, const KeyCodeTable& codes) {
    for (int k = 1; k <= 5; ++k) map[prefix + std::to_string(k)] = PackedValue(codes, k);
}

// Takes a stored table when its first key is present; a missing later value leaves its codes.
bool LoadTable(const SettingMap& map, const std::string& prefix, KeyCodeTable& codes) {
    if (!map.contains(prefix + "1")) return false;
    for (int k = 1; k <= 5; ++k) {
        if (auto found = map.find(prefix + std::to_string(k)); found != map.end()) Unpack(found->second, k, codes);
    }
    return true;
}

template <size_t N>
bool AllBound(const KeyCodeTable& codes, const int (&actions)[N]) {
    for (int action : actions) {
        if (codes[action] == 0) return false;
    }
    return true;
}

// A key of a stored table: a prefix, then the value's number.
bool IsTableKey(std::string_view name) { return name.size() >= 2 && name.back() >= '1' && name.back() <= '5'; }

// Where the records of the image start when it holds whole records as the writer makes them: the
// check record in front of them (files written before it lack it), then each name terminated and
// zero-padded inside its 20 bytes, in ascending order; nothing when it is damaged. An empty file
// was never written by the game.
std::optional<size_t> WrittenRecordsStart(const std::vector<uint8_t>& image) {
    if (image.empty() || image.size() % SettingRecord::kSize != 0) return std::nullopt;
    const std::span<const uint8_t> whole(image);
    const bool checked = IsRecordsCheck(whole);
    const size_t start = checked ? SettingRecord::kSize : 0;
    const std::span<const uint8_t> records = whole.subspan(start);
    if (checked && !RecordsCheckMatches(whole, records)) return std::nullopt;
    if (records.empty()) return start;
    const RecordsShape shape = InspectRecords(records, IsTableKey);
    if (shape.damaged || shape.checked || shape.count * SettingRecord::kSize != records.size()) return std::nullopt;
    return start;
}

void ClearSlot(BindingSlot& slot) {
    slot.kind = kInputDeviceNone;
    slot.deviceName.clear();
    slot.playerIndex = -1;
    slot.codes.fill(0);
}

}  // namespace

// The scramble every saved file shares.
void ControllerSettings::ScrambleImage(std::vector<uint8_t>& image) { ScrambleSavedFile(image); }

ControllerSettings& ControllerSettings::Instance() {
    // The renderer is made first so that it outlives the hook proxies at exit.
    static Renderer& renderer = Renderer::Instance();
    static ControllerSettings settings;
    static const bool attached = (renderer.AttachHook(settings, kFrameEnd), true);
    (void)attached;
    return settings;
}

void ControllerSettings::OnRendererEvent(uint32_t) {
    switch (operation_) {
        case kIdle:
            break;
        case kLoad:
            LoadStep();
            operation_ = kApply;
            break;
        case kApply:
            operation_ = ApplyStep();
            break;
        case kSave:
            SaveStep();
            operation_ = kFinish;
            break;
        case kFinish:
            FinishStep();
            break;
    }
}

const KeyCodeTable* ControllerSettings::GetKeyTable(int kind, int player) const {
    switch (kind) {
        case kInputDeviceKeyboard:
            return &slots_[player != 0 ? kKeyboardPlayer2 : kKeyboardPlayer1].codes;
        case kInputDeviceJoystickPad:
        case kInputDeviceControllerPad:
            return &slots_[player != 0 ? kPadPlayer2 : kPadPlayer1].codes;
        default:
            return nullptr;
    }
}

void ControllerSettings::GetKeyNames(std::vector<std::string>* names, const KeyCodeTable& codes, int kind) {
    names->assign(kBindableActionCount, std::string());
    for (int i = 0; i < kBindableActionCount; ++i) {
        if (kind == kInputDeviceKeyboard) (*names)[i] = GetKeyboardKeyName(codes[i]);
        if (kind == kInputDeviceJoystickPad || kind == kInputDeviceControllerPad)
            (*names)[i] = GetPadButtonName(codes[i]);
    }
}

void ControllerSettings::SetDefaultKeys() {
    slots_[kKeyboardPlayer1].codes = kKeyboardPlayer1Defaults;
    slots_[kKeyboardPlayer2].codes = kKeyboardPlayer2Defaults;
    slots_[kPadPlayer1].codes = kPadDefaults;
    slots_[kPadPlayer2].codes = kPadDefaults;
}

void ControllerSettings::SetSlotDefaults(int kind, int player) {
    if (kind == kInputDeviceKeyboard) {
        const bool second = player != 0;
        slots_[second ? kKeyboardPlayer2 : kKeyboardPlayer1].codes =
            second ? kKeyboardPlayer2Defaults : kKeyboardPlayer1Defaults;
    } else if (kind == kInputDeviceJoystickPad || kind == kInputDeviceControllerPad) {
        slots_[player != 0 ? kPadPlayer2 : kPadPlayer1].codes = kPadDefaults;
    }
}

void ControllerSettings::OnDeviceConnected(const std::u16string& name, int kind, int player) {
    if (kind == kInputDeviceKeyboard) {
        for (Slot slot : {kKeyboardPlayer1, kKeyboardPlayer2}) {
            slots_[slot].kind = kInputDeviceKeyboard;
            slots_[slot].deviceName = name;
            slots_[slot].playerIndex = slot == kKeyboardPlayer1 ? 0 : 1;
        }
    } else if ((kind == kInputDeviceJoystickPad || kind == kInputDeviceControllerPad) && (player == 0 || player == 1)) {
        BindingSlot& slot = slots_[player == 0 ? kPadPlayer1 : kPadPlayer2];
        slot.kind = kind;
        slot.deviceName = name;
        slot.playerIndex = player;
    }
    const bool booted = script_.sceneManagerBooted && script_.sceneManagerBooted();
    if (loadedOnce_ && booted && player == 0) UpdateMenuIcons();
}

void ControllerSettings::OnDeviceRemoved(const std::u16string&, int kind, int player) {
    if (kind == kInputDeviceKeyboard) {
        ClearSlot(slots_[kKeyboardPlayer1]);
        ClearSlot(slots_[kKeyboardPlayer2]);
    } else if ((kind == kInputDeviceJoystickPad || kind == kInputDeviceControllerPad) && (player == 0 || player == 1)) {
        ClearSlot(slots_[player == 0 ? kPadPlayer1 : kPadPlayer2]);
    }
    const bool booted = script_.sceneManagerBooted && script_.sceneManagerBooted();
    if (booted && slots_[kPadPlayer1].kind == kInputDeviceNone && slots_[kPadPlayer2].kind == kInputDeviceNone) {
        UpdateMenuIcons();
    }
}

void ControllerSettings::SwapPadSlots() {
    BindingSlot& first = slots_[kPadPlayer1];
    BindingSlot& second = slots_[kPadPlayer2];
    std::swap(first.kind, second.kind);
    std::swap(first.deviceName, second.deviceName);
    std::swap(first.codes, second.codes);
    first.playerIndex = 0;
    second.playerIndex = 1;
}

SavedFileStore& ControllerSettings::Files() const {
    static SavedFileStore none;
    return files_ ? *files_ : none;
}

bool ControllerSettings::RequestLoad() { return Request(kLoad); }

bool ControllerSettings::RequestSave() { return Request(kSave); }

bool ControllerSettings::Request(Operation operation) {
    if (busy_ || operation_ != kIdle) return false;
    busy_ = true;
    operation_ = operation;
    buffer_.clear();
    return true;
}

// Reads and unscrambles the file's records into the buffer (without their check record). An
// absent file leaves it empty; so does one that is there but cannot be read (too large, or
// refused), which the saved-file policy marks, and one that is not whole records as the game
// writes them (empty, cut short, or damaged), which the policy sets aside so that the next save
// writes afresh.
void ControllerSettings::LoadStep() {
    buffer_.clear();
    fileSize_ = 0;
    SavedFileStore& files = Files();
    const int64_t size = files.FileSize(kFileName);
    if (size == SavedFileStore::kNoFile) return;
    loadedOnce_ = true;
    bool read = false;
    if (size == 0) {
        files.SetAsideDamaged(kFileName);
        return;
    }
    if (size <= kMaxFileBytes) {
        buffer_.resize(static_cast<size_t>(size));
        read = files.Read(kFileName, std::as_writable_bytes(std::span(buffer_)));
    } else {
        files.MarkUnreadable(kFileName);
    }
    if (read) {
        ScrambleImage(buffer_);
        if (const std::optional<size_t> start = WrittenRecordsStart(buffer_)) {
            fileSize_ = static_cast<int32_t>(size);
            buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(*start));
        } else {
            files.SetAsideDamaged(kFileName);
            buffer_.clear();
        }
        return;
    }
    std::fputs(
        "Occurred Error in ControllerSettings::LoadData()\nSteamRemoteStorage()->FileRead() failed. Quota reached or "
        "file not found.\n",
        stdout);
    buffer_.clear();
}

ControllerSettings::Operation ControllerSettings::ApplyStep() {
    SettingMap map;
    ParseSettingRecords(buffer_.data(), buffer_.size(), &map);
    bool fell_back = false;

    struct KeyboardCheck {
        Slot slot;
        const char* prefix;
        std::span<const int> required;
    };
    const KeyboardCheck keyboards[] = {{kKeyboardPlayer1, "keyboard_p1_", kRequiredPlayer1},
                                       {kKeyboardPlayer2, "keyboard_p2_", kRequiredPlayer2}};
    for (const KeyboardCheck& check : keyboards) {
        BindingSlot& slot = slots_[check.slot];
        if (slot.deviceName.empty()) continue;
        bool usable = LoadTable(map, check.prefix, slot.codes);
        for (int action : check.required) usable = usable && slot.codes[action] != 0;
        if (!usable) {
            SetSlotDefaults(slot.kind, slot.playerIndex);
            fell_back = true;
        }
    }
    for (Slot pad : {kPadPlayer1, kPadPlayer2}) {
        BindingSlot& slot = slots_[pad];
        if (slot.deviceName.empty()) continue;
        const std::string prefix = PadPrefix(slot.deviceName) + (pad == kPadPlayer1 ? "_p1" : "_p2");
        if (!LoadTable(map, prefix, slot.codes)) {
            SetSlotDefaults(slot.kind, slot.playerIndex);
            fell_back = true;
        }
    }
    return fell_back ? kSave : kFinish;
}

// Merges the connected devices' tables into the current file and writes it back; a file that
// is there but cannot be read is left as it is, and the save counts as failed.
void ControllerSettings::SaveStep() {
    operation_ = kLoad;
    LoadStep();
    operation_ = kSave;
    if (FileUnreadable()) {
        lastSaveFailed_ = true;
        return;
    }
    SettingMap map;
    ParseSettingRecords(buffer_.data(), buffer_.size(), &map);

    if (!slots_[kKeyboardPlayer1].deviceName.empty()) {
        StoreTable(map, "keyboard_p1_", slots_[kKeyboardPlayer1].codes);
        StoreTable(map, "keyboard_p2_", slots_[kKeyboardPlayer2].codes);
    }
    for (Slot pad : {kPadPlayer1, kPadPlayer2}) {
        const BindingSlot& slot = slots_[pad];
        if (slot.deviceName.empty()) continue;
        StoreTable(map, PadPrefix(slot.deviceName) + (pad == kPadPlayer1 ? "_p1" : "_p2"), slot.codes);
    }

    std::vector<uint8_t> records;
    BuildSettingRecords(map, &records);
    buffer_ = RecordsCheck(records);
    buffer_.insert(buffer_.end(), records.begin(), records.end());
    fileSize_ = static_cast<int32_t>(buffer_.size());
    ScrambleImage(buffer_);
    // The store writes through a temporary name, so a failed write leaves the old file whole.
    lastSaveFailed_ = !Files().Write(kFileName, std::as_bytes(std::span(buffer_)));
    if (lastSaveFailed_) {
        std::fputs("Occurred Error in ControllerSettings::SaveData()\nThe key-binding file could not be written.\n",
                   stdout);
        buffer_.clear();
        fileSize_ = 0;
    }
}

void ControllerSettings::FinishStep() {
    buffer_.clear();
    busy_ = false;
    fileSize_ = 0;
    operation_ = kIdle;
}

void ControllerSettings::UpdateMenuIcons() {
    if (script_.updateMenuIcons) script_.updateMenuIcons();
}

}  // namespace application
