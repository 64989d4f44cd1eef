// Where the present puts the back buffer in a window of any size: scaled with its aspect kept,
// centred between black bars.
#include <gtest/gtest.h>

#include "backend.h"

namespace gfx::detail {
namespace {

// The expected values are whole pixels, so they pin the rounding of the scaled side and of the
// halved bars as well as the aspect.
TEST(PresentTest, TheLetterboxKeepsThePicturesAspectInAnyWindow) {
    struct Case {
        const char* what;
        int window_width, window_height;
        PresentRect expected;
    };
    // Each rectangle is x, y, width, height. In the square window the height is 1000 * 720 / 1280
    // = 562.5, rounded to 563, and the 437 spare rows put 218 above and 219 below.
    const Case cases[] = {
        {"the picture's own size", 1280, 720, {0, 0, 1280, 720}},
        {"a full-HD display: scaled up, no bars", 1920, 1080, {0, 0, 1920, 1080}},
        {"a 5:4 display: bars above and below", 1280, 1024, {0, 152, 1280, 720}},
        {"a square window: rounded height", 1000, 1000, {0, 218, 1000, 563}},
        {"a wide display: bars left and right", 2560, 1080, {320, 0, 1920, 1080}},
        {"a narrow strip of a window", 1280, 100, {551, 0, 178, 100}},
        {"an odd spare pixel goes below", 640, 361, {0, 0, 640, 360}},
        {"a window one pixel wide", 1, 1000, {0, 499, 1, 1}},
        {"a window without area", 0, 720, {0, 0, 0, 720}},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, each failure
    // labelled by its text.
    for (const Case& c : cases)
        EXPECT_EQ(LetterboxRect(1280, 720, c.window_width, c.window_height), c.expected) << c.what;
    // A zero width gives no aspect to keep.
    EXPECT_EQ(LetterboxRect(0, 720, 800, 600), (PresentRect{0, 0, 800, 600})) << "an empty picture fills the window";
    EXPECT_EQ(LetterboxRect(1920, 1080, 1920, 1080), (PresentRect{0, 0, 1920, 1080}))
        << "a full-screen back buffer goes one to one";
}

}  // namespace
}  // namespace gfx::detail
