// The media readers under their fuzzing steps, seeded and deterministic: the seeds read cleanly,
// and damaged copies of them (bytes changed, cut short, runs overwritten) read or are refused with
// their reason, never crash. Run under AddressSanitizer and UBSan by the suite; the real search is
// the fuzzers' (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "media_fuzz.h"

namespace {

struct MediaCase {
    const char* name;  // the corpus folder
    media_fuzz::Step step;
    int rounds;  // seeded mutations
};

const MediaCase kMedia[] = {
    {"png_image", media_fuzz::PngImage, 600},
    {"jpeg_image", media_fuzz::JpegImage, 1500},
    {"ogg_vorbis", media_fuzz::OggVorbis, 150},
    {"voice_wav", media_fuzz::VoiceWav, 1500},
    {"key_bindings", media_fuzz::KeyBindings, 1500},
    {"subtitles", media_fuzz::Subtitles, 1500},
    {"font_file", media_fuzz::FontFile, 60},
    {"video_file", media_fuzz::VideoFile, 60},
    {"gfx_runtime", media_fuzz::GfxRuntime, 300},
    {"service_messages", media_fuzz::ServiceMessages, 300},
    {"service_rows", media_fuzz::ServiceRows, 300},
};

media_fuzz::Outcome RunStep(media_fuzz::Step step, const std::string& bytes) {
    return step({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

// One damage of the bytes: a few changed, the end cut off, or a run overwritten.
std::string Damaged(std::string bytes, std::mt19937& random) {
    if (bytes.empty()) return bytes;
    const auto at = [&] { return std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(random); };
    switch (random() % 3) {
        case 0:
            for (int i = 0, n = 1 + int(random() % 8); i < n; ++i) bytes[at()] = static_cast<char>(random());
            break;
        case 1: bytes.resize(at()); break;
        default: {
            const size_t from = at();
            const size_t length = std::min<size_t>(bytes.size() - from, 1 + random() % 64);
            for (size_t i = 0; i < length; ++i) bytes[from + i] = static_cast<char>(random() % 4 == 0 ? 0xFF : random());
        }
    }
    return bytes;
}

TEST(MediaFuzz, TheSeedsReadCleanly) {
    for (const MediaCase& media : kMedia) {
        const std::vector<reader_fuzz::Seed> seeds = media_fuzz::MediaSeeds(media.name);
        ASSERT_FALSE(seeds.empty()) << media.name;
        for (const reader_fuzz::Seed& seed : seeds) {
            const media_fuzz::Outcome outcome = RunStep(media.step, seed.bytes);
            EXPECT_TRUE(outcome.loaded) << media.name << ": " << seed.name;
            EXPECT_EQ(outcome.broken, "") << media.name << ": " << seed.name;
        }
    }
}

TEST(MediaFuzz, DamagedCopiesReadOrAreRefusedWithTheirReason) {
    for (const MediaCase& media : kMedia) {
        const std::vector<reader_fuzz::Seed> seeds = media_fuzz::MediaSeeds(media.name);
        ASSERT_FALSE(seeds.empty()) << media.name;
        std::mt19937 random(92);
        int refused = 0;
        for (int round = 0; round < media.rounds; ++round) {
            const std::string bytes = Damaged(seeds[round % seeds.size()].bytes, random);
            const media_fuzz::Outcome outcome = RunStep(media.step, bytes);
            ASSERT_EQ(outcome.broken, "") << media.name << " round " << round;
            refused += outcome.loaded ? 0 : 1;
        }
        EXPECT_GT(refused, 0) << media.name << ": no damage was ever refused";
    }
}

// Inputs the fuzzers found faults with: each is refused, in one piece.
TEST(MediaFuzz, TheFuzzersFindsAreRefused) {
    // A board row of the records file whose name holds a line break and whose sort is damaged:
    // table 1 (boards), then id, name, sort and display, each a kind byte and its value.
    const std::string boardRow = {1,                                          // the boards table
                                  0, 5,   0, 0, 0, 0, 0, 0, 0,                // id 5
                                  2, 3,   0, 'a', '\n', 'b',                  // name "a\nb"
                                  0, 9,   0, 0, 0, 0, 0, 0, 0,                // sort 9
                                  0, 1,   0, 0, 0, 0, 0, 0, 0};               // display 1
    const struct {
        const char* what;
        media_fuzz::Step step;
        std::string bytes;
    } kFinds[] = {
        {"a font file that is not a font (the face that never opened was dropped under the font lock)",
         media_fuzz::FontFile, "not a font"},
        {"an empty font file", media_fuzz::FontFile, ""},
        {"a board name with a line break in a damaged row (the report stays one line)", media_fuzz::ServiceRows,
         boardRow},
    };
    for (const auto& find : kFinds) {
        const media_fuzz::Outcome outcome = RunStep(find.step, find.bytes);
        EXPECT_FALSE(outcome.loaded) << find.what;
        EXPECT_EQ(outcome.broken, "") << find.what;
    }
}

}  // namespace
