// The progress file under a deterministic, seeded mutation loop: damaged images (values at their
// edges, broken names, cut or shifted records) apply without a crash, and what they leave in the
// record saves to an image that applies and saves back to itself. Run under AddressSanitizer and
// UBSan by the suite.
#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

#include "core/setting_record.h"
#include "progress_fuzz.h"
#include "record_mutation.h"
#include "save/game_progress.h"

namespace application::progress_fuzz_test {
namespace {

using Bytes = std::vector<uint8_t>;

// The default record's image, one far from the defaults, and a short one of a few keys.
std::vector<Bytes> Seeds() {
    GameProgress progress([] { return uint64_t{0}; });
    Bytes plain = progress.BuildImage();
    progress.InsertScoreRanking({{37, 36, 35}, 99'999'999});
    progress.InsertTimeAttackRanking({31, 1});
    progress.storyChapter.fill(2);
    progress.galleryInvitation.fill(1);
    progress.points = 0xFFFFFFFF'FFFFFFFF;
    progress.onlineFighters[37].points = 0xFFFFFFFF;
    progress.onlineFighters[37].actionCounts.fill(99'999'999);
    progress.playTime = 35'999'999;
    Bytes full = progress.BuildImage();
    Bytes few;
    BuildSettingRecords(
        {{"OnCharPoint_3_1", -1}, {"ScoreRankAid_9_2", 77}, {"StoryMode_7", -1}, {"TimeRankScore_0", 0}}, &few);
    return {plain, full, few};
}

// Values at the edges of the record's ranges.
constexpr uint32_t kEdgeWords[] = {0,          1,          2,          3,          9,          10,
                                   31,         37,         38,         40,         99'999'999, 100'000'000,
                                   35'999'999, 36'000'000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFF030102};

TEST(ProgressFuzz, DamagedImagesApplyAndSaveStably) {
    const std::vector<Bytes> seeds = Seeds();
    for (const Bytes& seed : seeds) ASSERT_EQ("", progress_fuzz::ApplySaveApply(seed));
    ASSERT_EQ("", progress_fuzz::ApplySaveApply({})) << "an empty image";
    Bytes large(GameProgress::kImageBytes * 2, 0xAB);
    ASSERT_EQ("", progress_fuzz::ApplySaveApply(large)) << "an image longer than the file";
    std::mt19937 random(20261215);
    for (int round = 0; round < 120; ++round) {
        Bytes bytes = seeds[static_cast<size_t>(round) % seeds.size()];
        const size_t used = 1'688 * SettingRecord::kSize;
        for (uint32_t steps = 1 + random() % 6; steps > 0; --steps)
            gravnor_test::MutateSettingRecords(bytes, random, kEdgeWords, used);
        ASSERT_EQ("", progress_fuzz::ApplySaveApply(bytes)) << "round " << round;
    }
}

}  // namespace
}  // namespace application::progress_fuzz_test
