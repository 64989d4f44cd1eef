// Key bindings: defaults, stored and damaged binding files, pads by name, device slots and failed
// writes.
#include "core/controller_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/saved_file_format.h"
#include "core/setting_record.h"
#include "fake_platform_device.h"
#include "game_key_bindings.h"
#include "shim/online/client.h"
#include "test_folder.h"

namespace application {
namespace {
namespace fs = std::filesystem;

// The event number the tests pass to OnRendererEvent; each call with it carries out one pending
// operation.
constexpr int kFrameEnd = 5;

// A settings store on a fresh account of its own, with the keyboard connected.
class ControllerSettingsTest : public ::testing::Test {
protected:
    // The client must be started and made the default before a test requests a load or save,
    // because the store is never handed a client directly. If an ASSERT here fails, GoogleTest
    // skips the test body but still runs TearDown.
    void SetUp() override {
        root_ = gravnor_test::FreshTestFolder("gravnor-bindings");
        ASSERT_TRUE(client_.start({root_, "player"}).ok);
        shim::online::set_default_client(client_);
        settings_.SetDefaultKeys();
        settings_.OnDeviceConnected(u"keyboard", kInputDeviceKeyboard, 0);
    }
    // The default client is switched to an idle one before client_ stops, so nothing reached
    // through the default refers to a stopped or destroyed client. The idle client is static
    // because it has to outlive this call and the fixture. The folder goes last, once the client
    // no longer uses it.
    void TearDown() override {
        static shim::online::Client idle;
        shim::online::set_default_client(idle);
        client_.stop();
        fs::remove_all(root_);
    }

    // Steps the machine until idle; answers the operations seen at the start of each frame.
    std::vector<int> RunToIdle(ControllerSettings& settings) {
        // The operation is recorded before the event that runs it, so kIdle never appears in the
        // answer. The cap of 10 turns a machine that never reaches idle into a failed comparison
        // instead of an endless loop; the longest sequence expected here has 4 steps.
        std::vector<int> steps;
        while (settings.PendingOperation() != ControllerSettings::kIdle && steps.size() < 10) {
            steps.push_back(settings.PendingOperation());
            settings.OnRendererEvent(kFrameEnd);
        }
        return steps;
    }

    // Answers the bytes exactly as stored, still scrambled. A missing, an unreadable and an empty
    // file all give an empty vector, so a caller that must tell them apart needs another check.
    std::vector<uint8_t> FileImage() {
        std::vector<std::byte> buffer(4096);
        const int32_t n = client_.read_file(ControllerSettings::kFileName, buffer);
        if (n <= 0) return {};
        const auto* bytes = reinterpret_cast<const uint8_t*>(buffer.data());
        return std::vector<uint8_t>(bytes, bytes + n);
    }
    SettingMap FileSettings() {
        std::vector<uint8_t> image = FileImage();
        // Scrambling is its own inverse: the same call that WriteRaw uses to scramble an image
        // restores it here.
        ControllerSettings::ScrambleImage(image);
        SettingMap map;
        ParseSettingRecords(image.data(), image.size(), &map);
        map.erase("");  // the check record
        return map;
    }
    // Writes the records without a check record in front. Tests that load such a file therefore
    // also show that a file lacking the check is accepted, not treated as damaged.
    void WriteFile(const SettingMap& map) {
        std::vector<uint8_t> image;
        BuildSettingRecords(map, &image);
        WriteRaw(image, true);
    }
    // The image is taken by value because scrambling works in place and callers still need their
    // own copy. With scramble false the bytes reach the file as given. A failed ASSERT returns
    // from this helper only; the calling test runs on.
    void WriteRaw(std::vector<uint8_t> image, bool scramble) {
        if (scramble) ControllerSettings::ScrambleImage(image);
        ASSERT_TRUE(client_.write_file(ControllerSettings::kFileName, std::as_bytes(std::span(image))));
    }

    fs::path root_;
    shim::online::Client client_;
    ControllerSettings settings_;
    // Built from settings_, so it must be declared after it: members are constructed in
    // declaration order and destroyed in reverse.
    gravnor_test::GameKeyBindingFiles files_{settings_};
};

// The two sequences a load can take. A save step is added when the apply step had to supply
// bindings that the file did not hold; otherwise the file is left untouched.
const std::vector<int> kLoadOnly = {ControllerSettings::kLoad, ControllerSettings::kApply, ControllerSettings::kFinish};
const std::vector<int> kLoadAndSave = {ControllerSettings::kLoad, ControllerSettings::kApply, ControllerSettings::kSave,
                                       ControllerSettings::kFinish};

TEST_F(ControllerSettingsTest, NoFileGivesDefaultsWrittenAfterTheirFramesAndASecondRunReadsThem) {
    // SetUp already put the defaults in place, so they are wiped here; finding them again after
    // the apply step proves that this step restored them.
    settings_.SlotAt(ControllerSettings::kKeyboardPlayer1).codes.fill(0);
    ASSERT_TRUE(settings_.RequestLoad());
    settings_.OnRendererEvent(kFrameEnd);  // load: nothing found
    settings_.OnRendererEvent(kFrameEnd);  // apply: defaults
    EXPECT_TRUE(FileImage().empty());
    EXPECT_EQ(settings_.SlotAt(ControllerSettings::kKeyboardPlayer1).codes,
              ControllerSettings::kKeyboardPlayer1Defaults);
    settings_.OnRendererEvent(kFrameEnd);  // save
    // Ten values of 24 bytes, five for each keyboard player, make 240; the check record brings the
    // file to 264 bytes.
    EXPECT_EQ(FileImage().size(), 240u + SettingRecord::kSize) << "four tables and their check record";
    // Saving does not release the store. It stays busy until the finish step has run, one frame
    // later.
    EXPECT_TRUE(settings_.Busy());
    settings_.OnRendererEvent(kFrameEnd);  // finish
    EXPECT_FALSE(settings_.Busy());
    // Falling back to defaults does not count as having loaded; the second store below, which
    // finds a file, answers true.
    EXPECT_FALSE(settings_.LoadedOnce());

    const SettingMap stored = FileSettings();
    EXPECT_EQ(stored.size(), 10u);
    EXPECT_EQ(stored.begin()->first, "keyboard_p1_1");
    EXPECT_EQ(stored.rbegin()->first, "keyboard_p2_5");
    // Each value packs four key codes, the first in the highest byte, so value 1 holds codes 0 to
    // 3 and value 5 holds codes 16 to 19. The cast is needed because the top byte 0xC8 sets the
    // sign bit of a 32-bit integer.
    EXPECT_EQ(static_cast<uint32_t>(stored.at("keyboard_p1_1")), 0xC8D0CBCDu);
    EXPECT_EQ(stored.at("keyboard_p1_2"), 0x1C0E0809);
    EXPECT_EQ(stored.at("keyboard_p1_3"), 0x0A0B1617);
    EXPECT_EQ(stored.at("keyboard_p1_4"), 0x18190000);
    EXPECT_EQ(stored.at("keyboard_p1_5"), 0);

    const std::vector<uint8_t> written = FileImage();
    // A separate store on the same account, so what it knows of the first one comes through the
    // file. A complete file must be read without being rewritten, hence kLoadOnly and the
    // unchanged bytes at the end.
    ControllerSettings second;
    const gravnor_test::GameKeyBindingFiles secondFiles(second);
    second.OnDeviceConnected(u"keyboard", kInputDeviceKeyboard, 0);
    ASSERT_TRUE(second.RequestLoad());
    EXPECT_EQ(RunToIdle(second), kLoadOnly);
    EXPECT_TRUE(second.LoadedOnce());
    EXPECT_EQ(second.SlotAt(ControllerSettings::kKeyboardPlayer2).codes, ControllerSettings::kKeyboardPlayer2Defaults);
    EXPECT_EQ(FileImage(), written);
}

TEST_F(ControllerSettingsTest, StoredBindingsAreTakenUnlessARequiredKeyIsUnbound) {
    WriteFile({{"keyboard_p1_1", 0x11121314},
               {"keyboard_p1_2", 0x1C0E0809},
               {"keyboard_p1_3", 0x0A0B1617},
               {"keyboard_p2_1", 0x21222324},
               {"keyboard_p2_2", 0x00000000},
               {"keyboard_p2_3", 0x0A0B1617}});
    ASSERT_TRUE(settings_.RequestLoad());
    EXPECT_EQ(RunToIdle(settings_), kLoadOnly);  // player 2 needs no start key
    // 0x11121314 unpacks to codes 0x11, 0x12, 0x13 and 0x14 at indexes 0 to 3.
    const KeyCodeTable& p1 = settings_.SlotAt(ControllerSettings::kKeyboardPlayer1).codes;
    EXPECT_EQ(p1[0], 0x11);
    EXPECT_EQ(p1[3], 0x14);
    EXPECT_EQ(p1[16], 0);  // value 5 missing: left as it was
    // The stored 0x00000000 is honoured for player 2: index 4, the start key, stays unbound and no
    // defaults replace it.
    EXPECT_EQ(settings_.SlotAt(ControllerSettings::kKeyboardPlayer2).codes[4], 0);

    // Start unbound for player 1: its defaults come back and are saved.
    WriteFile({{"keyboard_p1_1", 0x11121314},
               {"keyboard_p1_2", 0x000E0809},
               {"keyboard_p1_3", 0x0A0B1617},
               {"keyboard_p2_1", 0x21222324},
               {"keyboard_p2_3", 0x0A0B1617}});
    ASSERT_TRUE(settings_.RequestLoad());
    EXPECT_EQ(RunToIdle(settings_), kLoadAndSave);
    // One unbound required key resets the whole table: code 0 is no longer the stored 0x11. In
    // 0x000E0809 only the top byte, index 4, is zero, which is what separates this file from the
    // accepted one.
    EXPECT_EQ(settings_.SlotAt(ControllerSettings::kKeyboardPlayer1).codes,
              ControllerSettings::kKeyboardPlayer1Defaults);
    EXPECT_EQ(FileSettings().at("keyboard_p1_2"), 0x1C0E0809);
    // The tables are judged separately, so player 2 keeps its stored keys although player 1 was
    // reset.
    EXPECT_EQ(FileSettings().at("keyboard_p2_1"), 0x21222324);
}

// A file that reads but is not whole records is kept as NAME.damaged (then -2, -3), and a fresh
// one is written; the player is told both paths and how to go back.
TEST_F(ControllerSettingsTest, DamagedFilesAreSetAsideAndAFreshFileWritten) {
    // 100 bytes is not a multiple of the 24-byte record (4 are left over), and the image is
    // written unscrambled, so unscrambling it on load yields nothing meaningful either.
    std::vector<uint8_t> garbage(100);
    for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 37 + 11);
    std::vector<uint8_t> truncated;
    BuildSettingRecords({{"keyboard_p1_1", 0x11121314}, {"keyboard_p1_2", 0x1C0E0809}, {"stale_p11", 1}}, &truncated);
    // Three records take 72 bytes; cutting to 60 leaves two and a half.
    truncated.resize(60);
    // One bit flipped in a value of a file with its check record.
    std::vector<uint8_t> flipped;
    BuildSettingRecords({{"keyboard_p1_1", 1}, {"keyboard_p1_2", 2}, {"keyboard_p1_3", 3}, {"keyboard_p1_4", 4},
                         {"keyboard_p1_5", 5}},
                        &flipped);
    // The check is computed before the bit is flipped, so it still vouches for the original bytes,
    // and it is placed in front of the records it covers.
    const std::vector<uint8_t> flippedCheck = RecordsCheck(flipped);
    flipped.insert(flipped.begin(), flippedCheck.begin(), flippedCheck.end());
    // The offset skips the check record and the name of the first record after it, landing on the
    // second byte of that record's value. Length and names stay valid, so only the check can
    // reveal the change.
    flipped[SettingRecord::kSize + SettingRecord::kNameBytes + 1] ^= 0x10;
    // Cut at a record boundary: whole records, but not those the check vouches for.
    std::vector<uint8_t> cut;
    BuildSettingRecords({{"keyboard_p1_1", 1}, {"keyboard_p1_2", 2}, {"keyboard_p1_3", 3}, {"keyboard_p1_4", 4},
                         {"keyboard_p1_5", 5}},
                        &cut);
    const std::vector<uint8_t> check = RecordsCheck(cut);
    cut.insert(cut.begin(), check.begin(), check.end());
    // Leaves 72 bytes: the check record and the first two of five values.
    cut.resize(3 * SettingRecord::kSize);
    const struct {
        std::vector<uint8_t> image;
        bool scramble;
        std::string kept;
    } kCases[] = {{std::vector<uint8_t>(23, 'x'), true, "gravnor/input.config.damaged"},
                  {garbage, false, "gravnor/input.config.damaged-2"},
                  {truncated, true, "gravnor/input.config.damaged-3"},
                  {{}, true, "gravnor/input.config.damaged-4"},
                  {flipped, true, "gravnor/input.config.damaged-5"},
                  {cut, true, "gravnor/input.config.damaged-6"}};
    // The cases share one account and must run in this order: each kept copy stays on disk, which
    // pushes the next one to the following number.
    for (const auto& c : kCases) {
        WriteRaw(c.image, c.scramble);
        // Taken as stored, after scrambling, because the kept copy must match the file on disk
        // byte for byte.
        const std::vector<uint8_t> stored = FileImage();
        // Filling the table with 7 makes sure the defaults found afterwards were set by this load
        // and not left from the previous case.
        settings_.SlotAt(ControllerSettings::kKeyboardPlayer1).codes.fill(7);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(settings_.RequestLoad());
        EXPECT_EQ(RunToIdle(settings_), kLoadAndSave);
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_EQ(settings_.SlotAt(ControllerSettings::kKeyboardPlayer1).codes,
                  ControllerSettings::kKeyboardPlayer1Defaults);
        EXPECT_EQ(FileImage().size(), 240u + SettingRecord::kSize) << "four tables and their check record";
        EXPECT_EQ(FileSettings().count("keyboard_p1_1"), 1u);

        // The spare byte gives the read a non-empty buffer even for the empty image, and leaves
        // room for a kept copy that is longer than the original to show up in the count.
        std::vector<uint8_t> kept(stored.size() + 1);
        EXPECT_EQ(client_.read_file(c.kept, std::as_writable_bytes(std::span(kept))),
                  static_cast<int32_t>(stored.size()));
        kept.resize(stored.size());
        EXPECT_EQ(kept, stored) << c.kept;
        const std::string original = client_.file_path(ControllerSettings::kFileName).string();
        const std::string copy = client_.file_path(c.kept).string();
        EXPECT_NE(told.find(original + " is damaged; it is kept as " + copy), std::string::npos) << told;
        EXPECT_NE(told.find("quit the game and rename " + copy + " back to " + original), std::string::npos) << told;
    }
}

// A file that is there but cannot be read, because it is larger than any the game writes, its
// size is past 32 bits or it may not be read, is never saved over: the defaults serve,
// the player is told once where it is, and saving comes back once the file is moved away.
TEST_F(ControllerSettingsTest, AnUnreadableFileIsNeverSavedOver) {
    std::vector<uint8_t> large;
    SettingMap many;
    // Dividing by the record size of 24, rounding down and adding one always passes the limit: for
    // a limit of 100 it would give 5 records, 120 bytes.
    for (int i = 0; i < ControllerSettings::kMaxFileBytes / 24 + 1; ++i) many["pad" + std::to_string(i) + "_p11"] = i;
    BuildSettingRecords(many, &large);
    const fs::path path = client_.file_path(ControllerSettings::kFileName);
    const struct {
        const char* what;
        std::function<void()> make;
        uintmax_t size;
        bool asUser = false;  // root reads every file
    } kCases[] = {
        {"larger than any written", [&] { WriteRaw(large, true); }, large.size()},
        {"past 4 GiB",
         [&] {
             // Seeking to 4 GiB + 239 and writing one byte gives a size of 4 GiB + 240. Cut to 32
             // bits that would read as 240, exactly ten whole records, so a size check done in 32
             // bits would accept the file.
             fs::remove(path);
             std::ofstream(path, std::ios::binary).seekp((int64_t{4} << 30) + 239).put('x');
         },
         (uintmax_t{4} << 30) + 240},
        {"without read permission",
         [&] {
             // The huge file from the case before is removed first, then one 24-byte record is
             // written. Setting owner_write alone replaces all other permissions, so reading is
             // refused while writing would still be allowed.
             fs::remove(path);
             WriteFile({{"keyboard_p1_1", 0x11121314}});
             fs::permissions(path, fs::perms::owner_write);
         },
         24, true},
    };
    for (const auto& c : kCases) {
        if (c.asUser && ::geteuid() == 0) continue;
        c.make();
        ASSERT_EQ(fs::file_size(path), c.size) << c.what;
        // A new store for each case, so that the unreadable state and the message told once start
        // afresh.
        ControllerSettings settings;
        const gravnor_test::GameKeyBindingFiles settingsFiles(settings);
        settings.OnDeviceConnected(u"keyboard", kInputDeviceKeyboard, 0);
        testing::internal::CaptureStderr();
        ASSERT_TRUE(settings.RequestLoad());
        // The save step still takes its turn in the sequence, but it must leave the file alone;
        // the explicit request that follows must be refused in the same way, without a second
        // message.
        EXPECT_EQ(RunToIdle(settings), kLoadAndSave) << c.what;
        ASSERT_TRUE(settings.RequestSave());
        RunToIdle(settings);
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_EQ(settings.SlotAt(ControllerSettings::kKeyboardPlayer1).codes,
                  ControllerSettings::kKeyboardPlayer1Defaults);
        EXPECT_TRUE(settings.FileUnreadable()) << c.what;
        EXPECT_TRUE(settings.LastSaveFailed()) << c.what;
        // Only the size is compared, since the contents may not be readable.
        EXPECT_EQ(fs::file_size(path), c.size) << c.what;
        EXPECT_NE(told.find(path.string() + " cannot be read"), std::string::npos) << told;
        // The first and last occurrence coincide only if there is one. Both would also be equal
        // with no occurrence at all, which the line before rules out.
        EXPECT_EQ(told.find("cannot be read"), told.rfind("cannot be read")) << "told once: " << told;
    }

    fs::remove(path);
    ControllerSettings settings;
    const gravnor_test::GameKeyBindingFiles settingsFiles(settings);
    settings.OnDeviceConnected(u"keyboard", kInputDeviceKeyboard, 0);
    // Saves without loading first: with the file gone, a new store has nothing to protect and
    // writes normally.
    ASSERT_TRUE(settings.RequestSave());
    RunToIdle(settings);
    EXPECT_FALSE(settings.LastSaveFailed());
    EXPECT_EQ(FileImage().size(), 240u + SettingRecord::kSize);
}

TEST_F(ControllerSettingsTest, PadsAreStoredUnderTheirNamesAndOtherPadsAreCarriedOver) {
    WriteFile({{"Other Pad_p11", 0x01020304}});
    settings_.OnDeviceConnected(u"xinput", kInputDeviceControllerPad, 0);
    // The device name is cut to 15 characters in the record names, giving "A Very Long Pro",
    // before the player and value digits are appended.
    settings_.OnDeviceConnected(u"A Very Long Product Name", kInputDeviceJoystickPad, 1);
    ASSERT_TRUE(settings_.RequestLoad());
    // Neither connected pad has stored values, so their defaults are filled in and saved, together
    // with the record of the pad that is not connected.
    EXPECT_EQ(RunToIdle(settings_), kLoadAndSave);
    const SettingMap stored = FileSettings();
    for (int k = 1; k <= 5; ++k) {
        EXPECT_TRUE(stored.contains("xinput_p1" + std::to_string(k)));
        EXPECT_TRUE(stored.contains("A Very Long Pro_p2" + std::to_string(k)));
    }
    EXPECT_EQ(stored.at("xinput_p11"), 0x20212223);
    // Code 16 is 0 and codes 17 to 19 are 0xFF.
    EXPECT_EQ(stored.at("xinput_p15"), 0xFFFFFF);
    EXPECT_EQ(stored.at("Other Pad_p11"), 0x01020304);
    // Ten keyboard values, five for each of the two connected pads and the one carried over.
    EXPECT_EQ(stored.size(), 21u);
}

TEST_F(ControllerSettingsTest, RequestsAreRefusedWhileBusy) {
    ASSERT_TRUE(settings_.RequestLoad());
    EXPECT_FALSE(settings_.RequestSave());
    EXPECT_FALSE(settings_.RequestLoad());
    // A refused request must not replace or queue behind the operation already pending.
    EXPECT_EQ(settings_.PendingOperation(), ControllerSettings::kLoad);
    RunToIdle(settings_);
    ASSERT_TRUE(settings_.RequestSave());
    EXPECT_EQ(RunToIdle(settings_), (std::vector<int>{ControllerSettings::kSave, ControllerSettings::kFinish}));
    EXPECT_FALSE(settings_.LastSaveFailed());
}

TEST_F(ControllerSettingsTest, FailedWriteIsReportedAndKeepsTheOldFile) {
    WriteFile({{"keyboard_p1_1", 0x11121314}, {"keyboard_p1_2", 0x1C0E0809}});
    const std::vector<uint8_t> before = FileImage();
    // The good file has to be written before this path is blocked. A plain file put at the
    // temporary path makes the next write fail, and the stored bindings must come through that
    // failure unchanged.
    const fs::path temporary = root_ / "accounts" / "player" / "storage.tmp";
    fs::remove_all(temporary);
    std::ofstream(temporary) << "in the way";
    ASSERT_TRUE(settings_.RequestSave());
    RunToIdle(settings_);
    EXPECT_TRUE(settings_.LastSaveFailed());
    EXPECT_EQ(FileImage(), before);
}

TEST_F(ControllerSettingsTest, DeviceSlotsFollowArrivalRemovalAndSwap) {
    settings_.OnDeviceConnected(u"xinput", kInputDeviceControllerPad, 0);
    settings_.OnDeviceConnected(u"Stick", kInputDeviceJoystickPad, 1);
    // A marker code, so that the table can be recognised after the swap.
    settings_.SlotAt(ControllerSettings::kPadPlayer2).codes[0] = 7;
    EXPECT_EQ(settings_.GetKeyTable(kInputDeviceJoystickPad, 1),
              &settings_.SlotAt(ControllerSettings::kPadPlayer2).codes);
    // For keyboards an index beyond the second player still gives player 2's table, while an
    // unknown device kind gives null.
    EXPECT_EQ(settings_.GetKeyTable(kInputDeviceKeyboard, 5),
              &settings_.SlotAt(ControllerSettings::kKeyboardPlayer2).codes);
    EXPECT_EQ(settings_.GetKeyTable(0, 0), nullptr);

    settings_.OnDeviceRemoved(u"xinput", kInputDeviceControllerPad, 0);
    // With the first pad gone, the swap moves the second pad's name, kind and codes into the first
    // slot and renumbers it as player 0; the slot it left becomes empty.
    settings_.SwapPadSlots();
    const BindingSlot& first = settings_.SlotAt(ControllerSettings::kPadPlayer1);
    EXPECT_EQ(first.kind, kInputDeviceJoystickPad);
    EXPECT_EQ(first.deviceName, u"Stick");
    EXPECT_EQ(first.playerIndex, 0);
    EXPECT_EQ(first.codes[0], 7);
    EXPECT_EQ(settings_.SlotAt(ControllerSettings::kPadPlayer2).kind, kInputDeviceNone);

    // Both players share one keyboard, so removing it clears both keyboard slots.
    settings_.OnDeviceRemoved(u"keyboard", kInputDeviceKeyboard, 0);
    EXPECT_EQ(settings_.SlotAt(ControllerSettings::kKeyboardPlayer2).playerIndex, -1);
    EXPECT_TRUE(settings_.SlotAt(ControllerSettings::kKeyboardPlayer1).deviceName.empty());

    std::vector<std::string> names;
    ControllerSettings::GetKeyNames(&names, ControllerSettings::kPadDefaults, kInputDeviceControllerPad);
    EXPECT_EQ(names[0], "Up");
    EXPECT_EQ(names[6], "Button 1");
    EXPECT_EQ(names[18], "");
    // An unknown device kind gives a blank name for each bindable action, replacing the names left
    // in the vector by the call above.
    ControllerSettings::GetKeyNames(&names, ControllerSettings::kKeyboardPlayer1Defaults, 9);
    EXPECT_EQ(names, std::vector<std::string>(kBindableActionCount));
}

// Kept at namespace scope so that the callback can count without capturing anything.
int menu_icon_updates = 0;

// Once the bindings were loaded and the scene manager booted, a connected or removed pad of the
// first player updates the menu icons.
TEST_F(ControllerSettingsTest, PadChangesUpdateTheMenuIconsOnceLoaded) {
    menu_icon_updates = 0;
    // The first callback answers that the scene manager has booted, so before the load only the
    // missing bindings hold the update back.
    settings_.SetScriptAccess({[] { return true; }, [] { ++menu_icon_updates; }});
    settings_.OnDeviceConnected(u"xinput", kInputDeviceControllerPad, 0);
    EXPECT_EQ(menu_icon_updates, 0);  // not loaded yet
    WriteFile({{"keyboard_p1_1", 0x11121314}, {"keyboard_p1_2", 0x1C0E0809}});
    settings_.RequestLoad();
    RunToIdle(settings_);
    settings_.OnDeviceConnected(u"xinput", kInputDeviceControllerPad, 0);
    settings_.OnDeviceConnected(u"Stick", kInputDeviceJoystickPad, 1);
    // Only the xinput connection after the load counts: the one before it came too early, and the
    // Stick belongs to the second player.
    EXPECT_EQ(menu_icon_updates, 1);
}

}  // namespace
}  // namespace application

namespace application {
namespace {

// The process-wide store steps at the renderer's frame end, one step per frame.
TEST(ControllerSettingsInstance, StepsOnceAtEachFrameEnd) {
    const fs::path root = gravnor_test::FreshTestFolder("gravnor-bindings-frames");
    shim::online::Client client;
    ASSERT_TRUE(client.start({root, "player"}).ok);
    shim::online::set_default_client(client);

    // The renderer needs a device before it can render frames, and it is RenderFrame, not a direct
    // OnRendererEvent call, that drives the store here.
    Renderer& renderer = Renderer::Instance();
    renderer.SetDevice(gravnor_test::MakeFakeDevice().first);
    ControllerSettings& settings = ControllerSettings::Instance();
    const gravnor_test::GameKeyBindingFiles files(settings);
    settings.SetDefaultKeys();
    ASSERT_TRUE(settings.RequestLoad());
    std::vector<int> steps;
    for (int frame = 0; frame < 6; ++frame) {
        // Sampled before each frame, so an entry names the operation that frame will run. Six
        // frames cover the three steps and show that the store then stays idle.
        steps.push_back(settings.PendingOperation());
        renderer.RenderFrame();
    }
    // The folder is fresh, yet no save step is expected: unlike the fixture, this test connects no
    // device.
    EXPECT_EQ(steps,
              (std::vector<int>{ControllerSettings::kLoad, ControllerSettings::kApply, ControllerSettings::kFinish,
                                ControllerSettings::kIdle, ControllerSettings::kIdle, ControllerSettings::kIdle}));

    // The renderer stops first so that no further frame end can step the store, then the default
    // client is replaced before the local one stops and its folder is removed.
    renderer.Shutdown();
    static shim::online::Client idle;
    shim::online::set_default_client(idle);
    client.stop();
    fs::remove_all(root);
}

}  // namespace
}  // namespace application
