// Which data files are stored scrambled, and the one-byte masks they are XORed with. The data
// packer scrambles with these when it builds the runtime data folder; the data-file opener
// removes them while it reads. Both include this header, so the two can never disagree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/game_settings.h"

namespace application {

static_assert(kKzrMask != kLuaMask);

// The name that decides a file's mask: an image below "ui/" whose name ends "png" counts as a
// "kzr" file; every other path stands as it is.
inline std::string DataFileScrambleName(std::string_view path) {
    std::string name(path);
    if (name.size() >= 3 && name.compare(0, 3, "ui/") == 0 && name.compare(name.size() - 3, 3, "png") == 0)
        name.replace(name.size() - 3, 3, "kzr");
    return name;
}

// The mask of a scramble name (its last three characters, compared exactly), or 0 for a file
// stored as it is.
inline uint8_t DataFileMask(std::string_view scrambleName) {
    struct Kind {
        std::string_view suffix;
        uint8_t mask;
    };
    static constexpr Kind kKinds[] = {{"kzr", kKzrMask}, {"lua", kLuaMask}};
    if (scrambleName.size() < 3) return 0;
    std::string_view suffix = scrambleName.substr(scrambleName.size() - 3);
    for (const Kind& kind : kKinds)
        if (suffix == kind.suffix) return kind.mask;
    return 0;
}

// XORs bytes in place with a mask (scrambling and de-scrambling are the same step), eight
// bytes at a time.
inline void ApplyDataFileMask(uint8_t mask, uint8_t* bytes, size_t count) {
    if (mask == 0) return;
    const uint64_t wide = 0x0101010101010101ull * mask;
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        word ^= wide;
        std::memcpy(bytes + i, &word, 8);
    }
    for (; i < count; ++i) bytes[i] ^= mask;
}

}  // namespace application
