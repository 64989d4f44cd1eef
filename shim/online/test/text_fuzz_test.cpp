// The online text-file readers under a deterministic, seeded mutation loop over the crafted corpus
// (corpus/<reader>/, shared with the libFuzzer targets): damaged files are read or refused with a
// message, never crash, and what is read keeps the reader's promises. Run under AddressSanitizer and
// UBSan by the suite.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "text_fuzz.h"

namespace {
namespace fs = std::filesystem;

using StepFunction = text_fuzz::Outcome (*)(std::span<const uint8_t>);

std::vector<std::string> Seeds(const std::string& reader) {
    std::vector<std::string> seeds;
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(TEXT_CORPUS) / reader)) {
        std::ifstream in(entry.path(), std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return seeds;
}

text_fuzz::Outcome Step(StepFunction step, const std::string& text) {
    return step({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// Damages the text in one of several ways chosen by the generator, favouring the bytes that the
// readers split and quote on.
void Mutate(std::string& text, std::mt19937& random) {
    static constexpr char kTokens[] = {'\n', ' ', '"', '#', '\r', '\t', '\0', '\x7f', '\xc3', 'a', '0', '-'};
    const size_t at = text.empty() ? 0 : random() % text.size();
    switch (random() % 6) {
        case 0:  // flip one bit
            if (!text.empty()) text[at] = static_cast<char>(text[at] ^ (1 << (random() % 8)));
            break;
        case 1:  // a separator or edge byte in place of one
            if (!text.empty()) text[at] = kTokens[random() % std::size(kTokens)];
            break;
        case 2:  // a separator or edge byte put in
            text.insert(at, 1, kTokens[random() % std::size(kTokens)]);
            break;
        case 3:  // cut the tail
            text.resize(at);
            break;
        case 4:  // repeat a run, often a whole line
            text.insert(at, text.substr(at, 1 + random() % 64));
            break;
        default:  // drop a run
            text.erase(at, 1 + random() % 16);
            break;
    }
}

TEST(OnlineTextFuzz, DamagedFilesAreReadOrRefusedKeepingTheirPromises) {
    struct Reader {
        const char* name;
        StepFunction step;
    };
    for (const Reader& reader :
         {Reader{"account", text_fuzz::AccountFile}, Reader{"friends", text_fuzz::FriendsFile},
          Reader{"boards", text_fuzz::BoardDefsFile}, Reader{"records", text_fuzz::RecordsFile}}) {
        const std::vector<std::string> seeds = Seeds(reader.name);
        ASSERT_FALSE(seeds.empty()) << reader.name;
        for (const std::string& seed : seeds) {
            const text_fuzz::Outcome outcome = Step(reader.step, seed);
            ASSERT_TRUE(outcome.accepted) << reader.name << " seed is refused";
            ASSERT_EQ(outcome.broken, "") << reader.name;
            for (size_t length = 0; length < seed.size(); ++length)
                ASSERT_EQ(Step(reader.step, seed.substr(0, length)).broken, "") << reader.name << " cut to " << length;
        }
        std::mt19937 random(20260059);
        int accepted = 0, refused = 0;
        for (int round = 0; round < 20000; ++round) {
            std::string text = seeds[round % seeds.size()];
            for (uint32_t steps = 1 + random() % 4; steps > 0; --steps) Mutate(text, random);
            const text_fuzz::Outcome outcome = Step(reader.step, text);
            ASSERT_EQ(outcome.broken, "") << reader.name << " round " << round;
            ++(outcome.accepted ? accepted : refused);
        }
        // Both answers are reached, so the mutations get past the header.
        EXPECT_GT(accepted, 10) << reader.name;
        EXPECT_GT(refused, 10) << reader.name;
    }
}

}  // namespace
