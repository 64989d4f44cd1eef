// Settings-record files: the writer's order and padding, the reader's markers and limits, the round
// trip.
#include "core/setting_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace application {
namespace {

// One raw record: the name bytes as given (up to 20, no terminator added) and the value.
std::vector<uint8_t> Record(const std::string& name, int32_t value) {
    // Starting from zeros pads short names. A 20-character name fills the whole field and leaves
    // no terminator, which the reader test relies on.
    std::vector<uint8_t> bytes(SettingRecord::kSize, 0);
    std::memcpy(bytes.data(), name.data(), std::min(name.size(), SettingRecord::kNameBytes));
    // The value follows the name, low byte first: 255 becomes FF 00 00 00. The cast to unsigned
    // makes the shifts work on the plain bit pattern, so -1 gives four FF bytes.
    for (int i = 0; i < 4; ++i) bytes[20 + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
    return bytes;
}

std::vector<uint8_t> Build(const SettingMap& map) {
    std::vector<uint8_t> out;
    BuildSettingRecords(map, &out);
    return out;
}

SettingMap Parse(const std::vector<uint8_t>& bytes) {
    SettingMap map;
    ParseSettingRecords(bytes.data(), bytes.size(), &map);
    return map;
}

TEST(SettingRecords, WriterSortsZeroPadsAndSkipsMarkersAndLongNames) {
    EXPECT_TRUE(Build({}).empty());
    // The entries are given out of order, and the expected bytes are the record for "a" followed
    // by the one for "b".
    EXPECT_EQ(Build({{"b", 2}, {"a", 1}}), [] {
        auto bytes = Record("a", 1);
        auto second = Record("b", 2);
        bytes.insert(bytes.end(), second.begin(), second.end());
        return bytes;
    }());
    // The writer drops a marker only when the whole name and the value 255 both match, so TERM
    // with 7 and TERMINAL with 255 are written. Nineteen characters still leave room for the
    // terminator; twenty don't.
    const struct {
        std::string name;
        int32_t value;
        bool written;
    } kCases[] = {
        {"TERM", 255, false},
        {"ZZZZZ_TERM", 255, false},
        {"TERM", 7, true},
        {"TERMINAL", 255, true},
        {"ZZZZ", 255, true},
        {std::string(19, 'n'), 1, true},
        {std::string(20, 'n'), 1, false},
        {"", 3, true},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(Build({{c.name, c.value}}).size(), c.written ? SettingRecord::kSize : 0u) << c.name;
    }
    EXPECT_EQ(Build({{"v", -1}}), Record("v", -1));
    EXPECT_EQ(Record("v", -1)[20], 0xFF);
}

TEST(SettingRecords, ReaderSkipsMarkersByPrefixAndKeepsTheFirstOfAName) {
    // The reader is broader than the writer: with the value 255 a matching prefix is enough, so
    // TERMINAL is skipped here although the writer emits it. With 254 it is read.
    const struct {
        std::string name;
        int32_t value;
        bool read;
    } kCases[] = {
        {"TERM", 255, false},
        {"ZZZZZ_TERM", 255, false},
        {"TERMINAL", 255, false},
        {"ZZZZ_other", 255, false},
        {"TERMINAL", 254, true},
        {"keyboard_p1_1", 255, true},
        {"", 9, true},
    };
    for (const auto& c : kCases) {
        const SettingMap map = Parse(Record(c.name, c.value));
        EXPECT_EQ(map.contains(c.name), c.read) << c.name;
        if (c.read) {
            EXPECT_EQ(map.at(c.name), c.value);
        }
    }

    auto bytes = Record("same", 1);
    const auto second = Record("same", 2);
    bytes.insert(bytes.end(), second.begin(), second.end());
    EXPECT_EQ(Parse(bytes).at("same"), 1);

    // An entry already in the map counts as the first of its name, so 7 survives both records.
    SettingMap preset{{"same", 7}};
    ParseSettingRecords(bytes.data(), bytes.size(), &preset);
    EXPECT_EQ(preset.at("same"), 7);
}

TEST(SettingRecords, ReaderTakesWholeRecordsOnlyAndRefusesUnterminatedNames) {
    auto bytes = Record("one", 1);
    // One 24-byte record plus 16 stray bytes: the incomplete tail is ignored.
    bytes.resize(40, 0x41);
    EXPECT_EQ(Parse(bytes), (SettingMap{{"one", 1}}));
    EXPECT_TRUE(Parse(std::vector<uint8_t>(23, 'x')).empty());
    EXPECT_TRUE(Parse({}).empty());
    // Passes simply by returning, even though the size claims two records.
    ParseSettingRecords(nullptr, 48, nullptr);

    // Twenty name bytes with no terminator must not turn into a different, shorter name.
    EXPECT_TRUE(Parse(Record(std::string(20, 'k'), 5)).empty());
    // Bytes after the terminator do not change the name.
    auto trailing = Record("abc", 4);
    // Byte 10 is still inside the name field but beyond the zero at byte 3.
    trailing[10] = 'z';
    EXPECT_EQ(Parse(trailing), (SettingMap{{"abc", 4}}));
}

TEST(SettingRecords, RoundTripKeepsEveryWritableEntry) {
    // Chosen for sign and high bytes: the first value has its top bit set and so is negative, and
    // the last name starts with a byte above 127.
    const SettingMap map{{"keyboard_p1_1", static_cast<int32_t>(0xC8D0CBCD)}, {"x", 0}, {"\xFFhigh", -5}};
    EXPECT_EQ(Parse(Build(map)), map);
}

}  // namespace
}  // namespace application
