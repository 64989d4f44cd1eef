// The video tests' world: the process-wide renderer on the fake device (its dynamic textures are
// byte arrays with padded rows), subtitle files in memory behind the file-contents cache, a text
// drawer and a translator that record what the subtitles ask of them, a data folder of the test's
// own for the video files, and the video front reset to the stand-in's manual clock. A scripted
// stand-in stream lets a test set what the stand-in answers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "assets/file_contents.h"
#include "core/renderer.h"
#include "engine_steps.h"
#include "fake_platform_device.h"
#include "mediagen/mediagen.h"
#include "memory_opener.h"
#include "save/owner_setting.h"
#include "sound/wwise_integrator.h"
#include "test_folder.h"
#include "ui/gfx_text_drawer.h"
#include "ui/translator.h"
#include "video/video_player.h"

namespace video_test {

// One caption the subtitles queued.
struct QueuedCaption {
    std::string text, face;
    float x, y, size;
    uint32_t argb;
    int alignment;
    uikit::TextEffect filter;
};

class RecordingTextDrawer final : public application::GFX_TextDrawer::Entity {
public:
    void DrawTextWithFontFace(std::string_view text, std::string_view face, float x, float y, float size, uint32_t argb,
                              const uikit::TextEffect& filter, int alignment) override {
        captions.push_back({std::string(text), std::string(face), x, y, size, argb, alignment, filter});
    }
    std::vector<QueuedCaption> captions;
};

// Answers "text of <path>" for every path, and keeps the paths asked.
class RecordingTranslator final : public application::Translator {
public:
    bool IsReady() const override { return true; }
    std::optional<std::string> TranslatedTextFromPath(std::string_view path) override {
        paths.emplace_back(path);
        return "text of " + std::string(path);
    }
    std::vector<std::string> paths;
};

// A stand-in stream whose answers the test sets: running at once, a frame of the given size once
// it has one, the events queued, and the calls it got.
class ScriptedStream final : public vid::Player {
public:
    ScriptedStream(uint32_t width, uint32_t height) : width_(width), height_(height) {}

    vid::Info info() override { return {width_, height_, 1.0, false, 10.0}; }
    vid::Result run() override { return Note("run", vid::State::running); }
    vid::Result pause() override { return Note("pause", vid::State::paused); }
    vid::Result stop() override { return Note("stop", vid::State::stopped); }
    vid::Result state(vid::State* out) override {
        *out = state_;
        return pending ? vid::Result::pending : vid::Result::ok;
    }
    vid::Result set_position(double) override { return vid::Result::ok; }
    double position() override { return positionSeconds; }
    vid::Result next_event(vid::Event* out) override {
        if (events.empty()) return vid::Result::empty;
        *out = events.front();
        events.pop_front();
        return vid::Result::ok;
    }
    vid::Result set_volume(int32_t centiDb) override {
        volumes.push_back(centiDb);
        return vid::Result::ok;
    }
    int32_t volume() override { return volumes.empty() ? 0 : volumes.back(); }
    size_t frame_bytes() override { return frame.size(); }
    vid::Result copy_frame(void* dst, size_t capacity, vid::FrameStamp*) override {
        if (frame.empty()) return vid::Result::no_frame;
        if (capacity < frame.size()) return vid::Result::too_small;
        std::memcpy(dst, frame.data(), frame.size());
        return vid::Result::ok;
    }
    void close() override { calls.push_back("close"); }

    // A frame of the stream's size: luma, then red chroma, then blue chroma, each one value.
    void SetFrame(uint8_t y, uint8_t v, uint8_t u) {
        const size_t luma = size_t{width_} * height_, chroma = luma / 4;
        frame.assign(luma, y);
        frame.insert(frame.end(), chroma, v);
        frame.insert(frame.end(), chroma, u);
    }

    bool pending = false;
    double positionSeconds = 0.0;
    std::deque<vid::Event> events;
    std::vector<int32_t> volumes;
    std::vector<uint8_t> frame;
    std::vector<std::string> calls;

private:
    vid::Result Note(const char* call, vid::State state) {
        calls.emplace_back(call);
        state_ = state;
        return vid::Result::ok;
    }

    uint32_t width_, height_;
    vid::State state_ = vid::State::stopped;
};

// The stepped fixture video: 10 frames at 10 frames a second, frame k with luma 16 + 20 k, blue
// chroma 64 and red chroma 192, without sound; written as video/<name>.wmv below the folder.
inline constexpr uint32_t kStepFrames = 10;
inline constexpr uint32_t kStepFps = 10;
inline constexpr uint8_t kStepU = 64;
inline constexpr uint8_t kStepV = 192;
// wmv2 is lossy: plane values compare within this.
inline constexpr int kStepTolerance = 4;
inline int StepLuma(uint32_t frame) { return 16 + 20 * static_cast<int>(frame); }

// A longer video repeats the steps.
inline void WriteStepsVideo(const std::filesystem::path& folder, const std::string& name, uint32_t width,
                            uint32_t height, uint32_t frames = kStepFrames) {
    namespace mg = application::mediagen;
    mg::WmvVideo video{width, height, kStepFps, frames, [](uint32_t k, mg::Picture& p) {
                           std::fill(p.y.begin(), p.y.end(), static_cast<uint8_t>(StepLuma(k % kStepFrames)));
                           std::fill(p.u.begin(), p.u.end(), kStepU);
                           std::fill(p.v.begin(), p.v.end(), kStepV);
                       }};
    std::vector<uint8_t> file;
    std::string why;
    ASSERT_TRUE(mg::EncodeWmv(&video, nullptr, file, why)) << why;
    std::filesystem::create_directories(folder / "video");
    std::ofstream(folder / "video" / (name + ".wmv"), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
}

// A front whose players run on a scripted stream of the test's.
class ScriptedFactory final : public application::VideoPlayerFactoryImplBase {
public:
    explicit ScriptedFactory(ScriptedStream& stream) : stream_(stream) {}
    application::VideoPlayerPtr Create(const std::string&,
                                       std::unique_ptr<application::MovieSubtitles> subtitles) override {
        return application::VideoPlayerPtr(new application::VideoPlayer_Impl(&stream_, std::move(subtitles)),
                                           vorlin::kAdoptRef);
    }

private:
    ScriptedStream& stream_;
};

class VideoFixture : public ::testing::Test {
protected:
    void SetUp() override {
        auto [front, fake] = gravnor_test::MakeFakeDevice();
        ASSERT_NE(fake, nullptr);
        fake_ = fake;
        application::Renderer::Instance().SetDevice(std::move(front));
        application::FileContentsCache::Instance().SetFileOpener(files_);
        application::GFX_TextDrawer::Entity::Install(&drawer_);
        application::Translator::Install(&translator_);
        folder_ = gravnor_test::FreshTestFolder("video");
        application::WwiseIntegrator::Instance().LowLevelIO().SetBaseFolder(folder_.string() + "/");
        application::VideoPlayerFactory& front_ = application::VideoPlayerFactory::Instance();
        front_.SetImplementation(
            std::make_unique<application::VideoPlayerFactory_Impl>(vid::OpenOptions{false, vid::Clock::manual}));
        front_.SetName("");
        application::OwnerSetting::Instance().SetLanguage(kEnglish);
        testing::internal::CaptureStderr();
    }
    void TearDown() override {
        gravnor_test::RunQueuedJobs();
        log_ += testing::internal::GetCapturedStderr();
        application::VideoPlayerFactory::Instance().SetImplementation(
            std::make_unique<application::VideoPlayerFactory_Impl>());
        application::Translator::Install(nullptr);
        application::GFX_TextDrawer::Entity::Install(nullptr);
        application::FileContentsCache::Instance().SetFileOpener(nullptr);
        application::Renderer::Instance().SetDevice(nullptr);
        std::filesystem::remove_all(folder_);
    }

    // The log written since the last call.
    std::string TakeLog() {
        log_ += testing::internal::GetCapturedStderr();
        testing::internal::CaptureStderr();
        return std::exchange(log_, {});
    }
    // How many times the text occurs in the log so far.
    int LogCount(const std::string& text) {
        const std::string log = TakeLog();
        int count = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
        return count;
    }

    // The planes as bytes, rows packed.
    static std::string PlaneBytes(const application::VideoPlanes& planes, application::VideoPlane plane) {
        auto* texture = dynamic_cast<gravnor_test::MemoryTexture*>(planes[plane].Get());
        return texture ? texture->Page() : std::string();
    }
    static std::array<uint32_t, 2> PlaneSize(const application::VideoPlanes& planes, application::VideoPlane plane) {
        return {planes[plane]->GetWidth(), planes[plane]->GetHeight()};
    }

    static constexpr int32_t kEnglish = 1;

    gravnor_test::FakePlatformDevice* fake_ = nullptr;
    uikit::Ref<gravnor_test::MemoryOpener> files_ = uikit::make_ref<gravnor_test::MemoryOpener>();
    RecordingTextDrawer drawer_;
    RecordingTranslator translator_;
    std::filesystem::path folder_;
    std::string log_;
};

}  // namespace video_test
