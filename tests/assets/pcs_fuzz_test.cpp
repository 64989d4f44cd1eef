// The reader under a deterministic, seeded mutation loop: truncated, bit-flipped and otherwise
// damaged containers load or fail, never crash. Run under AddressSanitizer and UBSan by the suite.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "assets/pcs_format.h"
#include "pcs/pcs_writer.h"
#include "pcs_fuzz.h"
#include "pcs_test_bytes.h"

namespace {

using namespace application::pcs_tools;
namespace fmt = application::pcs_format;

pcs_fuzz::Outcome Check(const std::string& bytes) { return pcs_fuzz::ParseAndUse(pcs_test::Bytes(bytes)); }

// Seeds that reach every chunk kind: both storages, three formats, all image kinds.
std::vector<std::string> Seeds() {
    auto page = [](size_t size, char fill) {
        std::string texels(size, fill);
        for (size_t i = 0; i < size; i += 3) texels[i] = static_cast<char>(i);
        return texels;
    };
    ContainerSpec first;
    first.textures.push_back({fmt::kFourCcL8, true, 3, 1, {page(64, 'a'), page(64, 'b')}});
    first.textures.push_back({fmt::kFourCcDxt5, false, 2, 0, {page(16, 'c')}});
    first.images.push_back({"NORMAL", {{1, 2, 3, 4, 0, 5}, {-5, 6, 70, 8, 1, 0}}});
    first.images.push_back({"DBLPLT", {{0, 0, 8, 8, 0, 1, 1, 0}}});
    first.images.push_back({"MAPPLT", {}});
    ContainerSpec second;
    second.textures.push_back({fmt::kFourCcDxt1, true, 3, 2, {page(32, 'd')}});
    second.images.push_back({"OTHER", {{9, 9, 2, 2, 0, 15}}});
    return {WriteContainer(first), WriteContainer(second)};
}

TEST(PcsReaderFuzz, EveryTruncationLoadsOrFails) {
    for (const std::string& seed : Seeds()) {
        for (size_t length = 0; length <= seed.size(); ++length)
            ASSERT_EQ(Check(seed.substr(0, length)).broken, "") << "truncated to " << length;
    }
}

// Damages the bytes in one of several ways chosen by the generator.
void Mutate(std::string& bytes, std::mt19937& random) {
    static constexpr uint32_t kWords[] = {0, 1, 2, 7, 8, 13, 14, 24, 32, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    if (bytes.empty()) return;
    const size_t at = random() % bytes.size();
    switch (random() % 5) {
        case 0:  // flip one bit
            bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8)));
            break;
        case 1:  // a byte at an edge value
            bytes[at] = static_cast<char>((random() % 2) ? 0xFF : (random() % 2) ? 0x80 : 0);
            break;
        case 2: {  // a length, count or shift word at an edge value
            const uint32_t word = kWords[random() % std::size(kWords)];
            for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i) bytes[at + i] = static_cast<char>(word >> (8 * i));
            break;
        }
        case 3:  // cut the tail
            bytes.resize(at);
            break;
        default:  // drop or repeat a run of bytes
            if (random() % 2)
                bytes.erase(at, 1 + random() % 16);
            else
                bytes.insert(at, bytes.substr(at, 1 + random() % 16));
            break;
    }
}

TEST(PcsReaderFuzz, DamagedContainersLoadOrFail) {
    std::mt19937 random(20261212);
    const std::vector<std::string> seeds = Seeds();
    int loaded = 0, failed = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string bytes = seeds[round % seeds.size()];
        for (uint32_t steps = 1 + random() % 4; steps > 0; --steps) Mutate(bytes, random);
        const pcs_fuzz::Outcome outcome = Check(bytes);
        ASSERT_EQ(outcome.broken, "") << "round " << round;
        ++(outcome.loaded ? loaded : failed);
    }
    // Both outcomes are exercised, so the loop reaches past the first checks.
    EXPECT_GT(loaded, 500);
    EXPECT_GT(failed, 500);
}

}  // namespace
