// The platform input root: the system keyboard and up to two pads turned into device bits for two
// users, made for the process's input root.
#include "core/input_platform.h"

#include <algorithm>
#include <cstdlib>

#include "base/utf8.h"
#include "core/input_platform_local.h"
#include "core/renderer.h"

namespace application::platform {
namespace {

// Scan codes of the fixed keyboard bits.
constexpr uint8_t kEnterScanCode = 28;
constexpr uint8_t kEscapeScanCode = 1;

// Pad bits that may not be held together: right with left, up with down.
constexpr uint32_t kRightBit = 0x100, kLeftBit = 0x400, kUpBit = 0x200, kDownBit = 0x800;

// Pad thresholds, beyond which an axis counts as pressed.
constexpr int32_t kJoystickAxisThreshold = 512;
constexpr int16_t kControllerTriggerThreshold = 30;
constexpr int16_t kControllerStickDeadZone = 7849;

// Bits the joystick's Z axis sets regardless of the bindings, and their codes.
constexpr uint32_t kZNegativeBit = 0x80;
constexpr uint32_t kZPositiveBit = 0x40;
constexpr int kZNegativeCode = 37;
constexpr int kZPositiveCode = 36;

// The device bit of a pad code: that of the first action bound to it, in action order.
uint32_t PadCodeBit(const KeyCodeTable* table, int code) {
    // Without a table no code yields a bit, yet `PadBits::Press` still records the code as the
    // last one seen.
    if (!table) return 0;
    for (int action = 0; action < kBindableActionCount; ++action) {
        if ((*table)[action] == code) return kBindableActions[action].deviceBit;
    }
    return 0;
}

// Each axis is judged on its own, so a cancelled pair leaves the other axis alone: right, left and
// up held together are 0x700, which comes out as 0x200, up only. A single direction passes through
// unchanged, as do the bits outside the two pairs.
uint32_t CancelOpposites(uint32_t bits) {
    if ((bits & (kRightBit | kLeftBit)) == (kRightBit | kLeftBit)) bits &= ~(kRightBit | kLeftBit);
    if ((bits & (kUpBit | kDownBit)) == (kUpBit | kDownBit)) bits &= ~(kUpBit | kDownBit);
    return bits;
}

// Collects pad bits for the codes held in one read.
struct PadBits {
    const KeyCodeTable* table;
    uint32_t bits = 0;
    int lastCode = -1;
    // The code is kept even when no action is bound to it, so an unbound button still shows up as
    // the last input. A later press in the same read replaces an earlier one, which makes the
    // reading order in the `Poll` methods decide which code is reported.
    void Press(int code) {
        bits |= PadCodeBit(table, code);
        lastCode = code;
    }
};

// Hat sectors of 45 degrees, centred on each of the eight directions, in hundredths of a degree.
struct HatSector {
    // The range is half-open: `from` belongs to the sector and `to` to the next one. An angle
    // therefore matches at most one row, and a value of 36000 or more matches none, which leaves
    // the hat without a direction.
    uint32_t from;
    uint32_t to;
    // A zero in the second place means there is no second code; the reading loop skips it. Pad
    // code 0 can therefore not be given from this table.
    uint8_t codes[2];
};
// Up takes two rows because its sector wraps around zero: 35000 falls in the first and 1000 in the
// second. An angle of 5000 falls in the third row and presses both up and right.
constexpr HatSector kHatSectors[] = {
    {33750, 36000, {kPadCodeUp, 0}},
    {0, 2250, {kPadCodeUp, 0}},
    {2250, 6750, {kPadCodeUp, kPadCodeRight}},
    {6750, 11250, {kPadCodeRight, 0}},
    {11250, 15750, {kPadCodeRight, kPadCodeDown}},
    {15750, 20250, {kPadCodeDown, 0}},
    {20250, 24750, {kPadCodeLeft, kPadCodeDown}},
    {24750, 29250, {kPadCodeLeft, 0}},
    {29250, 33750, {kPadCodeLeft, kPadCodeUp}},
};

// Controller buttons in reading order and their pad codes.
struct ControllerButtonCode {
    uint16_t button;
    uint8_t code;
};
// Since the last code pressed wins, the order here matters when several buttons are held: A with
// Start reports 9, not 1. Codes 6 and 7 are not in the table because they come from the analogue
// triggers, which `Poll` compares with a threshold.
constexpr ControllerButtonCode kControllerButtonCodes[] = {
    {shim::input::kPadRight, kPadCodeRight},
    {shim::input::kPadUp, kPadCodeUp},
    {shim::input::kPadLeft, kPadCodeLeft},
    {shim::input::kPadDown, kPadCodeDown},
    {shim::input::kPadB, 2},
    {shim::input::kPadY, 3},
    {shim::input::kPadX, 0},
    {shim::input::kPadA, 1},
    {shim::input::kPadLeftShoulder, 4},
    {shim::input::kPadRightShoulder, 5},
    {shim::input::kPadStart, 9},
    {shim::input::kPadBack, 8},
    {shim::input::kPadLeftThumb, 10},
    {shim::input::kPadRightThumb, 11},
};

// The system keyboard (kind 1). Both users have one, reading the same keys with their own table.
class InputDeviceDInputKeyboard : public InputDevice {
public:
    InputDeviceDInputKeyboard(int playerIndex, ControllerSettings& bindings, const AcquirePoster& poster)
        : InputDevice(u"keyboard", playerIndex), bindings_(bindings), poster_(poster) {
        // Registration is paired with the call in the destructor, which passes the same name and
        // kind along with the player index held at that time.
        bindings_.OnDeviceConnected(name_, kInputDeviceKeyboard, playerIndex_);
    }
    ~InputDeviceDInputKeyboard() override {
        keyboard_.Unacquire();
        bindings_.OnDeviceRemoved(name_, kInputDeviceKeyboard, playerIndex_);
    }

    int Kind() const override { return kInputDeviceKeyboard; }
    bool IsConnected() const override { return connected_; }
    void Acquire() override {
        if (keyboard_.Acquire()) acquired_ = connected_ = true;
    }

    void Poll() override {
        switch (keyboard_.Read(keyStates_)) {
            case shim::input::ReadResult::not_acquired:
                // The read gave nothing, so the bits and last code stay as the previous successful
                // read left them. Acquiring is handed to the poster, and the keys are read again
                // at a later poll.
                PostAcquire(poster_);
                return;
            case shim::input::ReadResult::input_lost:
                connected_ = false;
                // The old handle is dropped for a fresh one, and the cleared flag lets
                // `RemoveDisconnected` discard the whole device. Should the device still be here
                // when a later `Acquire` succeeds, that call marks it connected again.
                keyboard_ = shim::input::Keyboard();
                acquired_ = false;
                return;
            case shim::input::ReadResult::failed:
                return;
            case shim::input::ReadResult::ok:
                break;
        }
        // The reset happens only after a good read, so -1 means that none of the bound keys is
        // held. Keys outside the binding table do not change it.
        lastCode_ = -1;
        uint32_t bits = 0;
        if (const KeyCodeTable* table = bindings_.GetKeyTable(kInputDeviceKeyboard, playerIndex_)) {
            for (int action = 0; action < kBindableActionCount; ++action) {
                const uint8_t code = (*table)[action];
                // Unlike `PadCodeBit`, this loop does not stop at the first match: a key bound to
                // two actions sets both device bits. With several bound keys held, the last one in
                // action order becomes the last code.
                if (keyStates_[code] & 0x80) {
                    bits |= kBindableActions[action].deviceBit;
                    lastCode_ = code;
                }
            }
        }
        // Enter and Escape are read outside the table, so they work whatever the bindings say and
        // even when there is no table. They leave `lastCode_` alone unless the same key is also
        // bound to an action.
        if (keyStates_[kEnterScanCode] & 0x80) bits |= kDeviceBitEnter;
        if (keyStates_[kEscapeScanCode] & 0x80) bits |= kDeviceBitEscape;
        bits_ = bits;
    }

private:
    ControllerSettings& bindings_;
    AcquirePoster poster_;
    shim::input::Keyboard keyboard_;
    bool connected_ = true;
};

// A joystick without a controller mapping (kind 2), read raw through its bindings.
class InputDeviceDInputPad : public InputDevice {
public:
    InputDeviceDInputPad(const shim::input::DeviceEntry& entry, int playerIndex, ControllerSettings& bindings,
                         const AcquirePoster& poster)
        : InputDevice(vorlin::Utf8ToUtf16(entry.name), playerIndex), entry_(entry), bindings_(bindings), poster_(poster) {
        // A pad gone before it could be opened reports not connected and is pruned on removal.
        connected_ = joystick_.Open(entry.instance);
        // This runs even when opening failed, so the removal call in the destructor has a matching
        // arrival in either case.
        bindings_.OnDeviceConnected(name_, kInputDeviceJoystickPad, playerIndex_);
    }
    ~InputDeviceDInputPad() override {
        joystick_.Unacquire();
        bindings_.OnDeviceRemoved(name_, kInputDeviceJoystickPad, playerIndex_);
        // A leaving first pad passes its binding slot on to the second. The swap comes after the
        // removal call, which still needs the old index. A pad whose index `PlacePad` has set to
        // -1 skips the swap.
        if (playerIndex_ == 0) bindings_.SwapPadSlots();
    }

    int Kind() const override { return kInputDeviceJoystickPad; }
    bool IsConnected() const override { return connected_; }
    int32_t Instance() const { return entry_.instance; }
    void Acquire() override {
        if (joystick_.Acquire()) acquired_ = connected_ = true;
    }

    void Poll() override {
        shim::input::JoystickState state;
        switch (joystick_.Read(state)) {
            case shim::input::ReadResult::not_acquired:
                PostAcquire(poster_);
                return;
            case shim::input::ReadResult::input_lost:
                // No acquire is posted here, unlike in the case above. The cleared flag makes the
                // pad a candidate for `RemoveDisconnected` and lets `PlacePad` reuse its slot.
                connected_ = false;
                joystick_.Unacquire();
                return;
            case shim::input::ReadResult::failed:
                return;
            case shim::input::ReadResult::ok:
                break;
        }
        PadBits pad{bindings_.GetKeyTable(kInputDeviceJoystickPad, playerIndex_)};
        const int32_t x = state.axes[0], y = state.axes[1], z = state.axes[2];
        // The comparison is strict: -512 is still at rest and -513 presses left. On this device a
        // negative y means up, the reverse of the controller's stick.
        if (x < -kJoystickAxisThreshold) pad.Press(kPadCodeLeft);
        if (x > kJoystickAxisThreshold) pad.Press(kPadCodeRight);
        if (y < -kJoystickAxisThreshold) pad.Press(kPadCodeUp);
        if (y > kJoystickAxisThreshold) pad.Press(kPadCodeDown);
        // The hat adds to the stick rather than replacing it. Stick and hat pointing the same way
        // set the same bit twice, which changes nothing; pointing opposite ways they cancel out
        // below.
        for (const HatSector& sector : kHatSectors) {
            if (state.hat < sector.from || state.hat >= sector.to) continue;
            for (uint8_t code : sector.codes) {
                if (code) pad.Press(code);
            }
        }
        for (int button = 0; button < static_cast<int>(state.buttons.size()); ++button) {
            // For a raw joystick the button's index is itself the pad code, so no translation
            // table is needed.
            if (state.buttons[button] & 0x80) pad.Press(button);
        }
        // The Z axis bypasses the binding table, so its bits appear even without one. It is read
        // after the buttons, so its code replaces theirs: z at -600 with button 3 held reports 37.
        if (z < -kJoystickAxisThreshold) {
            pad.bits |= kZNegativeBit;
            pad.lastCode = kZNegativeCode;
        }
        if (z > kJoystickAxisThreshold) {
            pad.bits |= kZPositiveBit;
            pad.lastCode = kZPositiveCode;
        }
        // Opposites are cancelled only once all sources have been merged, so left from the stick
        // and right from the hat are caught too. The last code is not affected and may name a
        // direction that was cancelled.
        bits_ = CancelOpposites(pad.bits);
        lastCode_ = pad.lastCode;
    }

private:
    shim::input::DeviceEntry entry_;
    ControllerSettings& bindings_;
    AcquirePoster poster_;
    shim::input::Joystick joystick_;
    bool connected_ = true;
};

// A game controller in one of the four controller slots (kind 3).
class InputDeviceXInputPad : public InputDevice {
public:
    InputDeviceXInputPad(int user_index, int playerIndex, ControllerSettings& bindings)
        : InputDevice(u"xinput", playerIndex), userIndex_(user_index), bindings_(bindings) {
        // Controllers are read by slot and have no acquire step. Marking them acquired from the
        // start keeps them from holding back the ready flag in `InputNodeImpl::Poll`.
        acquired_ = true;
        bindings_.OnDeviceConnected(name_, kInputDeviceControllerPad, playerIndex_);
    }
    ~InputDeviceXInputPad() override {
        bindings_.OnDeviceRemoved(name_, kInputDeviceControllerPad, playerIndex_);
        if (playerIndex_ == 0) bindings_.SwapPadSlots();
    }

    int Kind() const override { return kInputDeviceControllerPad; }
    int UserIndex() const { return userIndex_; }
    // The slot is asked afresh instead of returning `connected_`, so placing and pruning pads see
    // a controller that has gone even before its next poll. The field only lets `Poll` notice a
    // reconnection.
    bool IsConnected() const override {
        shim::input::ControllerState state;
        return shim::input::GetControllerState(userIndex_, &state);
    }
    void StartVibration(int pattern) override {
        // The pattern is a switch and not a strength: 1 and 5 both drive the two motors at 0xFFFF,
        // and 0 silences them just as `StopVibration` does.
        const uint16_t strength = pattern ? 0xFFFF : 0;
        shim::input::SetControllerRumble(userIndex_, strength, strength, pattern ? 0xFFFF : 0);
    }
    void StopVibration() override { shim::input::SetControllerRumble(userIndex_, 0, 0, 0); }

    void Poll() override {
        shim::input::ControllerState state;
        if (!shim::input::GetControllerState(userIndex_, &state)) {
            connected_ = false;
            // Clearing the bits releases whatever was held when the controller went away;
            // otherwise a held direction would stay pressed. `lastCode_` keeps its old value.
            bits_ = 0;
            return;
        }
        // The first good read after a loss puts the thresholds back to their defaults.
        if (!connected_) {
            connected_ = true;
            triggerThreshold_ = kControllerTriggerThreshold;
            deadZoneX_ = deadZoneY_ = kControllerStickDeadZone;
        }
        PadBits pad{bindings_.GetKeyTable(kInputDeviceControllerPad, playerIndex_)};
        for (const ControllerButtonCode& button : kControllerButtonCodes) {
            if (state.buttons & button.button) pad.Press(button.code);
        }
        // `std::abs` works on the promoted `int`, so the extreme -32768 gives 32768 and does not
        // overflow. The test is strict: 7849 is at rest and 7850 counts. Each axis is tested
        // separately, so a diagonal presses two codes.
        if (std::abs(state.left_x) > deadZoneX_) pad.Press(state.left_x < 0 ? kPadCodeLeft : kPadCodeRight);
        if (std::abs(state.left_y) > deadZoneY_) pad.Press(state.left_y < 0 ? kPadCodeDown : kPadCodeUp);
        // The triggers come last in the reading order, so a pulled trigger takes over the last
        // code from any button or stick direction, and the right one wins over the left.
        if (state.left_trigger > triggerThreshold_) pad.Press(6);
        if (state.right_trigger > triggerThreshold_) pad.Press(7);
        bits_ = CancelOpposites(pad.bits);
        lastCode_ = pad.lastCode;
    }

private:
    int userIndex_;
    ControllerSettings& bindings_;
    int16_t triggerThreshold_ = kControllerTriggerThreshold;
    int16_t deadZoneX_ = kControllerStickDeadZone;
    int16_t deadZoneY_ = kControllerStickDeadZone;
    bool connected_ = true;
};

}  // namespace

void InputDeviceAcquire::Call() {
    // The call may run well after it was posted. The device's destructor clears the shared record,
    // so a device destroyed in between is found as null here and the call does nothing.
    if (InputDevice* device = record_->Device()) device->Acquire();
}

InputDevice::InputDevice(std::u16string name, int playerIndex)
    : playerIndex_(playerIndex), name_(std::move(name)), weak_(new DeviceWeakRecord(this), vorlin::kAdoptRef) {}

InputDevice::~InputDevice() { weak_->Clear(); }

// With a poster the acquire is handed over, and when it runs is the poster's choice. With an empty
// one it runs inside the current `Poll`, which still returns without reading again, so fresh input
// arrives at the next poll at the earliest.
void InputDevice::PostAcquire(const AcquirePoster& poster) {
    auto call = std::make_unique<InputDeviceAcquire>(weak_.Get());
    if (poster) {
        poster(std::move(call));
    } else {
        call->Call();
    }
}

InputNodeImpl::InputNodeImpl(ControllerSettings& bindings, AcquirePoster poster)
    : bindings_(bindings), poster_(std::move(poster)) {
    Enumerate();
}

InputNodeImpl::~InputNodeImpl() {
    pads_.clear();
    keyboard2_.Reset();
    keyboard1_.Reset();
}

InputDevice* InputNodeImpl::Pad(int index) const {
    // The sign is checked before the cast to `size_t`, where a negative index would turn into a
    // huge one. Callers rely on null for a slot without a pad.
    return index >= 0 && static_cast<size_t>(index) < pads_.size() ? pads_[index].Get() : nullptr;
}

uint32_t InputNodeImpl::Buttons(int localIndex) const {
    const InputDevice* pad = Pad(localIndex);
    uint32_t bits = pad ? pad->Bits() : 0;
    // A held key hides the pad for the frame; the two are not combined.
    if (BothKeyboards()) {
        // Each user has an own keyboard object over the same physical keys, told apart by the
        // binding table. Any non-zero word counts, Enter and Escape included: a pad holding 0x100
        // while the keyboard gives 0x200 yields 0x200 alone.
        const uint32_t keys = (localIndex == 0 ? keyboard1_ : keyboard2_)->Bits();
        if (keys) bits = keys;
    }
    return bits;
}

bool InputNodeImpl::IsConnected(int localIndex) const {
    // A pad in the user's slot answers alone, even if it is disconnected and a keyboard is
    // present. The keyboards are asked only when the slot is empty.
    if (const InputDevice* pad = Pad(localIndex)) return pad->IsConnected();
    if (localIndex == 0) return keyboard1_ && keyboard1_->IsConnected();
    if (localIndex == 1) return keyboard2_ && keyboard2_->IsConnected();
    return false;
}

int InputNodeImpl::DeviceKind(int localIndex) const {
    const InputDevice* pad = Pad(localIndex);
    if (!pad) return kInputDeviceKeyboard;
    // This is the same test as in `Buttons`, so the reported kind names the source of the current
    // bits. It can change from frame to frame as the user moves between keyboard and pad; with no
    // key held the pad is named. Change the two methods together.
    if (BothKeyboards() && (localIndex == 0 ? keyboard1_ : keyboard2_)->Bits()) return kInputDeviceKeyboard;
    return pad->Kind();
}

int InputNodeImpl::LastInputCode(int localIndex, int kind) const {
    if (kind == kInputDeviceKeyboard) {
        // Keyboard codes are not split by user: the index is ignored and the larger code wins. As
        // an idle keyboard holds -1, a held key on either side shows through: 30 and -1 give 30.
        return BothKeyboards() ? std::max(keyboard1_->LastCode(), keyboard2_->LastCode()) : 0;
    }
    const InputDevice* pad = Pad(localIndex);
    return pad ? pad->LastCode() : 0;
}

const uint8_t* InputNodeImpl::KeyStates(int localIndex, int kind) const {
    // Both keyboard objects read the same physical keys, so the second one's states serve for
    // either user.
    if (kind == kInputDeviceKeyboard) return BothKeyboards() ? keyboard2_->KeyStates() : nullptr;
    const InputDevice* pad = Pad(localIndex);
    return pad ? pad->KeyStates() : nullptr;
}

void InputNodeImpl::Poll() {
    // Ready once every connected pad has been acquired: a pad that has gone does not hold the
    // game at its start-up wait.
    bool all_acquired = true;
    for (const InputDeviceRef& pad : pads_) {
        pad->Poll();
        all_acquired = all_acquired && (pad->Acquired() || !pad->IsConnected());
    }
    // The flag is only ever raised here, so a pad plugged in later and not yet acquired does not
    // take readiness back. With no pads the loop leaves `all_acquired` true and the first poll is
    // enough.
    if (all_acquired) ready_ = true;
    if (keyboard1_) keyboard1_->Poll();
    if (keyboard2_) keyboard2_->Poll();
    // This must follow the device polls, because it copies the results of `Buttons` into the
    // users. Run earlier, it would give them the previous frame's input.
    PollUsers();
}

void InputNodeImpl::Enumerate() {
    // The scan is repeated on each device arrival, so it has to tolerate devices it already knows:
    // the null checks keep existing keyboards, and `AddJoystickPad` returns early for a listed
    // instance. One keyboard entry is enough to make both keyboard objects.
    for (const shim::input::DeviceEntry& entry : shim::input::ListDevices()) {
        // Game controllers are read through their slots, never also as raw joysticks.
        if (entry.is_controller) continue;
        if (entry.device_class == shim::input::DeviceClass::keyboard) {
            if (!keyboard1_)
                keyboard1_ = InputDeviceRef(new InputDeviceDInputKeyboard(0, bindings_, poster_), vorlin::kAdoptRef);
            if (!keyboard2_)
                keyboard2_ = InputDeviceRef(new InputDeviceDInputKeyboard(1, bindings_, poster_), vorlin::kAdoptRef);
        } else {
            AddJoystickPad(entry);
        }
    }
    // Controllers come after the whole list, so raw joysticks have first call on the free pad
    // slots during a scan.
    AddControllerPads();
}

// The first disconnected pad's place is reused before the list grows, so the remaining pads keep
// their player numbers. `make` receives the position in the list, which becomes the new pad's
// player index. False means that the list is full and no pad in it is disconnected; `make` has
// then not been called.
bool InputNodeImpl::PlacePad(const std::function<InputDeviceRef(int playerIndex)>& make) {
    for (size_t i = 0; i < pads_.size(); ++i) {
        if (!pads_[i]->IsConnected()) {
            // The leaving pad gives its binding slot to the newcomer: with no player index it
            // neither clears that slot after the newcomer took it nor swaps the pad slots.
            pads_[i]->SetPlayerIndex(-1);
            // The old pad is released before `make` runs, so its removal reaches the bindings
            // ahead of the newcomer's arrival. A plain assignment would reverse the two.
            pads_[i].Reset();
            pads_[i] = make(static_cast<int>(i));
            return true;
        }
    }
    if (pads_.size() >= kMaxPads) return false;
    pads_.push_back(make(static_cast<int>(pads_.size())));
    return true;
}

void InputNodeImpl::AddJoystickPad(const shim::input::DeviceEntry& entry) {
    bool listed = false;
    std::vector<int32_t> connected_instances;
    for (auto it = pads_.begin(); it != pads_.end();) {
        // The kind decides whether the cast is valid: only `InputDeviceDInputPad` reports this
        // kind. Controllers give null and are passed over.
        auto* pad = (*it)->Kind() == kInputDeviceJoystickPad ? static_cast<InputDeviceDInputPad*>(it->Get()) : nullptr;
        if (!pad) {
            ++it;
            continue;
        }
        if (pad->Instance() == entry.instance) listed = true;
        // A second pad for an instance that already has a connected one earlier in the list is
        // dropped. With two entries for instance 3, the first is kept if connected and the second
        // erased. `erase` returns the following element, so the iterator is not advanced again.
        if (std::find(connected_instances.begin(), connected_instances.end(), pad->Instance()) !=
            connected_instances.end()) {
            it = pads_.erase(it);
            continue;
        }
        if (pad->IsConnected()) connected_instances.push_back(pad->Instance());
        ++it;
    }
    if (listed) return;
    PlacePad([&](int player) {
        return InputDeviceRef(new InputDeviceDInputPad(entry, player, bindings_, poster_), vorlin::kAdoptRef);
    });
}

void InputNodeImpl::AddControllerPads() {
    size_t count = pads_.size();
    if (count >= kMaxPads) return;
    int last = -1;
    for (int user = 0; user < shim::input::kControllerSlots && count < kMaxPads; ++user) {
        bool handled = false;
        for (size_t i = 0; i < pads_.size() && !handled; ++i) {
            if (pads_[i]->Kind() != kInputDeviceControllerPad) continue;
            const int pad_user = static_cast<InputDeviceXInputPad*>(pads_[i].Get())->UserIndex();
            if (static_cast<int>(i) == user && pad_user == last) {
                pads_.erase(pads_.begin() + static_cast<ptrdiff_t>(i));
                handled = true;
            } else if (pad_user == user && pads_[i]->IsConnected()) {
                // This controller already has a working pad, so nothing is made for it.
                last = user;
                handled = true;
            }
        }
        if (handled) continue;
        shim::input::ControllerState state;
        // Slots are tried in ascending order and empty ones skipped, so when room is short the
        // lower-numbered of the new controllers get in.
        if (!shim::input::GetControllerState(user, &state)) continue;
        if (PlacePad([&](int player) {
                return InputDeviceRef(new InputDeviceXInputPad(user, player, bindings_), vorlin::kAdoptRef);
            })) {
            ++count;
            last = user;
        }
    }
}

void InputNodeImpl::RemoveDisconnected() {
    // Losing either keyboard object is enough to change the answers that depend on
    // `BothKeyboards`. `Enumerate` makes the missing one again when a keyboard is listed.
    if (keyboard1_ && !keyboard1_->IsConnected()) keyboard1_.Reset();
    if (keyboard2_ && !keyboard2_->IsConnected()) keyboard2_.Reset();
    // One at a time, so a leaving first pad hands its slot to the second before renumbering.
    for (size_t i = 0; i < pads_.size();) {
        if (pads_[i]->IsConnected()) {
            ++i;
            continue;
        }
        // The erased pad still has its old index while its destructor runs. When pad 0 leaves, the
        // destructor swaps the binding slots, and only then does the loop below turn pad 1 into
        // pad 0. Renumbering first would separate the remaining pad from its bindings. `i` stays
        // put because the next pad has moved into its place.
        pads_.erase(pads_.begin() + static_cast<ptrdiff_t>(i));
        for (size_t j = 0; j < pads_.size(); ++j) pads_[j]->SetPlayerIndex(static_cast<int>(j));
    }
}

InputRootImpl::InputRootImpl(ControllerSettings& bindings, AcquirePoster poster) : bindings_(bindings) {
    if (!shim::input::Start()) {
        // `node_` stays null in this state, and the methods below test for that before they use
        // it.
        state_ = kInputRootUnavailable;
        return;
    }
    node_ =
        vorlin::VrRefCountablePtr<InputNodeImpl>(new InputNodeImpl(bindings_, std::move(poster)), vorlin::kAdoptRef);
}

InputRootImpl::~InputRootImpl() {
    // The node goes first because its devices' destructors still release their handles through the
    // input library. `Stop` is called only when `Start` succeeded.
    node_.Reset();
    if (state_ != kInputRootUnavailable) shim::input::Stop();
}

InputNodeRef InputRootImpl::GetNode(int index) { return index == 0 ? InputNodeRef(node_.Get()) : InputNodeRef(); }

void InputRootImpl::Poll() {
    if (state_ == kInputRootUnavailable || !node_) return;
    shim::input::Update();
    node_->Poll();
    // The state is derived anew from the node at each poll, so the root counts as not ready until
    // the node's first complete acquisition.
    state_ = node_->Ready() ? kInputRootReady : kInputRootNotReady;
}

void InputRootImpl::OnDeviceArrival() {
    if (!node_) return;
    node_->Enumerate();
    // A new device may need bindings that are stored but not yet applied to it, so they are
    // requested again. Before the first load there is nothing to repeat.
    if (bindings_.LoadedOnce()) bindings_.RequestLoad();
}

void InputRootImpl::OnDeviceRemoval() {
    if (node_) node_->RemoveDisconnected();
}

InputDeviceChanges TakeInputDeviceChanges() {
    const shim::input::DeviceChanges changes = shim::input::TakeDeviceChanges();
    // Counts shrink to flags because the handlers rescan everything: two pads arriving together
    // need only one `Enumerate`.
    return {changes.arrived > 0, changes.removed > 0};
}

}  // namespace application::platform

namespace application {

std::unique_ptr<InputRootBase> MakePlatformInputRoot() {
    return std::make_unique<platform::InputRootImpl>(
        ControllerSettings::Instance(), [](std::unique_ptr<platform::InputDeviceAcquire> acquire) {
            // Re-acquiring a device touches the input tree: it runs on the render thread.
            struct AcquireCall final : RendererCallable {
                explicit AcquireCall(std::unique_ptr<platform::InputDeviceAcquire> a) : acquire(std::move(a)) {}
                // The renderer's device is not needed for this work, so the argument is ignored.
                void Call(vorlin::VrDevice*) override { acquire->Call(); }
                std::unique_ptr<platform::InputDeviceAcquire> acquire;
            };
            Renderer::Instance().Post(std::make_unique<AcquireCall>(std::move(acquire)));
        });
}

}  // namespace application
