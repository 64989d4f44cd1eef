// The opening as a player sees and hears it: the built game as a child process (headless, an
// account folder of its own) on SDL's `disk` audio driver, closed while the opening plays (its
// caption is up from 0.5 s to 5.5 s): the frame the graphics stand-in saves at the close shows the
// colour stripes over the top two thirds and the caption's light text in the black band below, and
// the output holds the video's melody.
//
// The video's clock follows its sound, so the test holds the sound: the disk driver writes into a
// pipe the test reads, and the reader stops a few seconds into the melody until the game has saved
// its last frame. However slowly a busy machine runs the game's frames, the video stands still
// with its caption up when the frame is saved.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "gfx/image.h"
#include "test_folder.h"
#include "pixel_colour.h"

namespace {
namespace fs = std::filesystem;

constexpr int kChildTimeoutMs = 180000;
// 10 s at 60 frames a second: the boot, then the opening up to its held sound, and on.
constexpr const char* kFrames = "600";
// The sound output: 48 kHz stereo float samples.
constexpr size_t kOutputFramesPerSecond = 48000;
constexpr size_t kOutputChannels = 2;
// Where the sound is held: the middle of the caption's time, counted from the melody's first
// sound (the opening's start; nothing sounds before it).
constexpr double kHeldAtSeconds = 3.0;
// A sample louder than this is sound, not the silence before the opening.
constexpr float kSilence = 1e-4f;
// The screen, and the rows of the picture's stripes and of the band below them.
constexpr int kScreenWidth = 1280;
constexpr int kStripeRow = 240;
constexpr int kBandTop = 480;
// The caption's box (data/video/opening_*.lua places it at 160, 580 in 36-point text).
constexpr int kCaptionLeft = 160, kCaptionTop = 580, kCaptionRight = 1000, kCaptionBottom = 640;

// The game's sound output through a pipe the test reads: it flows until kHeldAtSeconds into the
// first sound, then stands still until `release` exists, then flows to its end.
class HeldSound {
public:
    HeldSound(const fs::path& pipe, fs::path release) : release_(std::move(release)) {
        if (::mkfifo(pipe.c_str(), 0600) == 0) fd_ = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd_ >= 0) reader_ = std::thread([this] { Read(); });
    }
    ~HeldSound() { Finish(); }

    bool Open() const { return fd_ >= 0; }
    // Once the game has ended: reads the rest and answers every sample read.
    const std::vector<float>& Finish() {
        ended_ = true;
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return samples_;
    }

private:
    // Bytes the reader may take now: all until the first sound and after the release, none at the
    // hold.
    size_t Allowed() {
        if (!released_ && (ended_ || fs::exists(release_))) released_ = true;
        if (!sounded_ || released_) return kChunk;
        const size_t holdAt = heldFrom_ + kHeldSamples;
        return std::min(kChunk, (holdAt - std::min(holdAt, samples_.size())) * sizeof(float));
    }

    // Reads what is allowed until the game has ended and its sound is all read.
    void Read() {
        std::vector<char> bytes;  // read, not yet a whole sample
        for (;;) {
            const size_t allowed = Allowed();
            if (allowed == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kLookMs));
                continue;
            }
            pollfd readable{fd_, POLLIN, 0};
            if (::poll(&readable, 1, kLookMs) <= 0) {
                if (ended_) return;
                continue;
            }
            char buffer[kChunk];
            const ssize_t n = ::read(fd_, buffer, allowed);
            if (n <= 0) {
                // No writer: not open yet, or closed at the game's end.
                if (ended_) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(kLookMs));
                continue;
            }
            bytes.insert(bytes.end(), buffer, buffer + n);
            const size_t first = samples_.size(), whole = bytes.size() / sizeof(float);
            samples_.resize(first + whole);
            std::memcpy(samples_.data() + first, bytes.data(), whole * sizeof(float));
            bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(whole * sizeof(float)));
            for (size_t i = first; !sounded_ && i < samples_.size(); ++i)
                if (std::fabs(samples_[i]) > kSilence) {
                    sounded_ = true;
                    heldFrom_ = i;
                }
        }
    }

    static constexpr size_t kHeldSamples = static_cast<size_t>(kHeldAtSeconds * kOutputFramesPerSecond) * kOutputChannels;
    static constexpr size_t kChunk = 4096;
    static constexpr int kLookMs = 10;
    fs::path release_;
    int fd_ = -1;
    std::thread reader_;
    std::atomic<bool> ended_{false};
    std::vector<float> samples_;  // read whole
    bool sounded_ = false;        // the first sound has come
    size_t heldFrom_ = 0;         // its sample
    bool released_ = false;       // the release exists, or the game has ended
};

TEST(Opening, ShowsItsStripesAndCaptionWithItsMelody) {
    const fs::path home = gravnor_test::FreshTestFolder("gravnor-opening");
    const fs::path audio = home / "audio.raw";
    const fs::path shot = home / "opening.png";
    const fs::path data = fs::path(GRAVNOR_EXECUTABLE).parent_path() / "data";
    HeldSound sound(audio, shot);
    ASSERT_TRUE(sound.Open()) << "no pipe for the sound at " << audio;
    const gravnor_test::ChildRun run = gravnor_test::RunChild(
        GRAVNOR_EXECUTABLE, {GRAVNOR_EXECUTABLE, "-w", "-d", data.string() + "/"},
        gravnor_test::ChildEnvironment(home, {"SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio.string(),
                                              std::string("GRAVNOR_GFX_CLOSE_AFTER_FRAMES=") + kFrames,
                                              "GRAVNOR_GFX_SCREENSHOT=" + shot.string()}),
        home, kChildTimeoutMs);
    const std::vector<float>& samples = sound.Finish();
    ASSERT_FALSE(run.hung) << run.output;
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const std::string png = gravnor_test::ReadWholeFile(shot);
    gfx::DecodedImage decoded;
    std::string error;
    ASSERT_TRUE(gfx::DecodePng(std::vector<uint8_t>(png.begin(), png.end()), &decoded, &error)) << error;
    const gfx::Image& picture = decoded.image;
    ASSERT_EQ(picture.width, kScreenWidth);

    // The stripes: several fully saturated colours along one row.
    std::set<int> colours;
    for (int x = 0; x < kScreenWidth; x += 20) {
        const gravnor_test::Rgb c = gravnor_test::RgbOf(picture.At(x, kStripeRow));
        if (std::max({c[0], c[1], c[2]}) > 200) colours.insert((c[0] > 128) << 2 | (c[1] > 128) << 1 | (c[2] > 128));
    }
    EXPECT_GE(colours.size(), 5u) << "the colour stripes";

    // The band: black, but for the caption's light text.
    int light = 0;
    for (int y = kCaptionTop; y < kCaptionBottom; ++y)
        for (int x = kCaptionLeft; x < kCaptionRight; ++x) {
            const gravnor_test::Rgb c = gravnor_test::RgbOf(picture.At(x, y));
            light += std::min({c[0], c[1], c[2]}) > 180;
        }
    EXPECT_GT(light, 500) << "the caption's text";
    for (int x = 0; x < kScreenWidth; x += 40) {
        const gravnor_test::Rgb c = gravnor_test::RgbOf(picture.At(x, kBandTop + 20));
        EXPECT_LT(std::max({c[0], c[1], c[2]}), 24) << "the band is black at " << x;
    }

    // The melody reached the output.
    float loudest = 0.0f;
    for (float sample : samples) loudest = std::max(loudest, std::fabs(sample));
    EXPECT_GT(loudest, 0.05f) << "the opening's melody";
    fs::remove_all(home);
}

}  // namespace
