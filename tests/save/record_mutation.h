// Damage for the settings-record fuzz tests: one step of damage to an image of 24-byte records,
// chosen by the generator, among the first `used` bytes (the records, not the filler).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "core/setting_record.h"

namespace gravnor_test {

// A record's value set to one of `edgeWords`, a bit flipped, a name's terminator lost, the tail
// cut, or a run of bytes dropped or repeated (shifting the records after it).
inline void MutateSettingRecords(std::vector<uint8_t>& bytes, std::mt19937& random, std::span<const uint32_t> edgeWords,
                                 size_t used) {
    using application::SettingRecord;
    const size_t span = std::min(bytes.size(), used);
    if (span == 0) return;
    const size_t records = span / SettingRecord::kSize;
    const size_t at = random() % span;
    switch (random() % 5) {
        case 0: {  // a record's value at an edge
            if (records == 0) break;
            const size_t value = (random() % records) * SettingRecord::kSize + SettingRecord::kNameBytes;
            const uint32_t word = edgeWords[random() % edgeWords.size()];
            for (size_t i = 0; i < 4; ++i) bytes[value + i] = static_cast<uint8_t>(word >> (8 * i));
            break;
        }
        case 1:  // one bit of a name or a value
            bytes[at] = static_cast<uint8_t>(bytes[at] ^ (1 << (random() % 8)));
            break;
        case 2:  // a name loses its terminator
            bytes[at] = 'x';
            break;
        case 3:  // cut the tail
            bytes.resize(at);
            break;
        default:  // drop or repeat a run of bytes, shifting the records after it
            if (random() % 2)
                bytes.erase(
                    bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + 1 + random() % 30)));
            else
                bytes.insert(
                    bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(),
                    bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), size_t{1} + random() % 30)));
            break;
    }
}

}  // namespace gravnor_test
