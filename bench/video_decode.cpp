// Playing a 720p wmv2 video from the video generator through the video stand-in (its decode
// thread, then copy_frame of every frame on the caller's side, stepping the manual clock a frame
// at a time) against a plain libavformat/libavcodec decode loop over the same file. The last of
// those runs both in turn and reports their frame rates and player / plain (the goal: at least
// 0.85). BM_PlayerUpdate720p plays the same file through the engine's video player, made by the
// video front as the video node makes it, on the tests' fake device: the clock is stepped a frame
// at a time outside the timing, and only the player's per-frame update (the copy of the frame
// into its three plane textures) is timed; `update_ms` is its mean per frame (the goal: at most
// 0.5 ms).
#include <benchmark/benchmark.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "assets/file_contents.h"
#include "core/renderer.h"
#include "engine_steps.h"
#include "fake_platform_device.h"
#include "memory_opener.h"
#include "sound/wwise_integrator.h"
#include "vid/test.h"
#include "vid/vid.h"
#include "video/video_player.h"
#include "videogen/videogen.h"

namespace {

namespace fs = std::filesystem;

// The video, declared as the demo's data declares its own.
constexpr const char* kSource = "video bench size=1280x720 fps=30 seconds=4 pattern=stripes audio=none\n";
constexpr int kFps = 30;

// The video's name, as the video front names the video it plays next.
constexpr const char* kVideoName = "bench";
// The longest wait for the player to start (the stand-in prerolls on its own thread).
constexpr int kStartWaitMs = 5000;

// The file, made once for the whole run as video/<name>.wmv below a data folder of the run's own.
struct Setup {
    fs::path folder = fs::temp_directory_path() / ("gravnor_video_bench_" + std::to_string(getpid()));
    fs::path path = folder / application::VideoPlayerFactory::VideoPath(kVideoName);
    Setup() {
        const application::videogen::Source source{"bench.video", kSource};
        std::vector<application::videogen::OutputFile> files;
        std::string error;
        if (!application::videogen::Generate({&source, 1}, files, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            std::abort();
        }
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(files[0].bytes.data()),
                   static_cast<std::streamsize>(files[0].bytes.size()));
    }
    ~Setup() { fs::remove_all(folder); }
};

Setup& TheSetup() {
    static Setup setup;
    return setup;
}

// Every frame decoded by a plain loop on this thread; answers the frames.
int PlainDecode() {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, TheSetup().path.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0)
        std::abort();
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const AVCodec* codec = avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, format->streams[index]->codecpar);
    context->thread_count = 1;
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    int frames = 0;
    const auto drain = [&] {
        while (avcodec_receive_frame(context, frame) >= 0) {
            benchmark::DoNotOptimize(frame->data[0][0]);
            ++frames;
        }
    };
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(context, packet) >= 0) drain();
        av_packet_unref(packet);
    }
    avcodec_send_packet(context, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return frames;
}

// Every frame through the player: one clock step and one copy a frame until complete.
int PlayerDecode() {
    vid::Player* player = nullptr;
    vid::OpenOptions options;
    options.audio = false;
    options.clock = vid::Clock::manual;
    if (vid::open(TheSetup().path.c_str(), options, &player) != vid::Result::ok) std::abort();
    vid::State state;
    while (player->state(&state) == vid::Result::pending) std::this_thread::yield();
    player->run();
    std::vector<uint8_t> planes;
    int frames = 0;
    uint64_t last = 0;
    for (vid::Event event;;) {
        planes.resize(player->frame_bytes());
        vid::FrameStamp stamp;
        if (player->copy_frame(planes.data(), planes.size(), &stamp) == vid::Result::ok && stamp.serial != last) {
            last = stamp.serial;
            ++frames;
        }
        if (player->next_event(&event) == vid::Result::ok) break;
        vid::test::advance(player, 1.0 / kFps);
    }
    player->close();
    return frames;
}

void BM_PlainDecode(benchmark::State& state) {
    int frames = 0;
    for (auto _ : state) frames += PlainDecode();
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainDecode)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlayerDecodeCopy(benchmark::State& state) {
    int frames = 0;
    for (auto _ : state) frames += PlayerDecode();
    state.counters["frames/s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlayerDecodeCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both in turn; reports each one's frames per second and player / plain.
void BM_PlayerVsPlain(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    double plain_seconds = 0, player_seconds = 0;
    int plain_frames = 0, player_frames = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        plain_frames += PlainDecode();
        const auto t1 = Clock::now();
        player_frames += PlayerDecode();
        const auto t2 = Clock::now();
        plain_seconds += std::chrono::duration<double>(t1 - t0).count();
        player_seconds += std::chrono::duration<double>(t2 - t1).count();
    }
    if (player_frames != plain_frames) state.SkipWithError("the player showed a different number of frames");
    state.counters["plain_fps"] = plain_frames / plain_seconds;
    state.counters["player_fps"] = player_frames / player_seconds;
    state.counters["ratio"] = (player_frames / player_seconds) / (plain_frames / plain_seconds);
}
BENCHMARK(BM_PlayerVsPlain)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The engine's side of the player bench: the process-wide renderer on the fake device, an empty
// file opener (the video has no subtitle file), the data folder holding the video, and the video
// front on the stand-in's manual clock without sound. Undone at the end.
class PlayerWorld {
public:
    PlayerWorld() {
        auto [front, fake] = gravnor_test::MakeFakeDevice();
        application::Renderer::Instance().SetDevice(std::move(front));
        application::FileContentsCache::Instance().SetFileOpener(files_);
        application::WwiseIntegrator::Instance().LowLevelIO().SetBaseFolder(TheSetup().folder.string() + "/");
        application::VideoPlayerFactory& videos = application::VideoPlayerFactory::Instance();
        videos.SetImplementation(
            std::make_unique<application::VideoPlayerFactory_Impl>(vid::OpenOptions{false, vid::Clock::manual}));
        videos.SetName(kVideoName);
    }
    ~PlayerWorld() {
        gravnor_test::RunQueuedJobs();
        application::VideoPlayerFactory::Instance().SetImplementation(
            std::make_unique<application::VideoPlayerFactory_Impl>());
        application::FileContentsCache::Instance().SetFileOpener(nullptr);
        application::Renderer::Instance().SetDevice(nullptr);
    }

    // A new player of the video, updated until it has started; null when it did not.
    application::VideoPlayerPtr StartPlayer(application::VideoPlanes& planes) {
        application::VideoPlayerPtr player = application::VideoPlayerFactory::Instance().CreatePlayer();
        if (!player || !player->IsGood()) return {};
        gravnor_test::RunQueuedJobs();  // the subtitle file is missing: playback starts at once
        for (int waited = 0; waited < kStartWaitMs && !player->IsReady(); ++waited) {
            player->Update(planes);
            if (!player->IsReady()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return player->IsReady() ? player : application::VideoPlayerPtr();
    }

private:
    uikit::Ref<gravnor_test::MemoryOpener> files_ = uikit::make_ref<gravnor_test::MemoryOpener>();
};

// One frame per iteration: the clock stepped a frame (the decode thread caught up) untimed, then
// the player's update timed; at the end of the video a new player starts, untimed.
void BM_PlayerUpdate720p(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    PlayerWorld world;
    application::VideoPlanes planes;
    application::VideoPlayerPtr player = world.StartPlayer(planes);
    if (!player) {
        state.SkipWithError("the player did not start");
        return;
    }
    double update_seconds = 0;
    for (auto _ : state) {
        vid::test::advance(static_cast<application::VideoPlayer_Impl&>(*player).Stream(), 1.0 / kFps);
        const auto start = Clock::now();
        player->Update(planes);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        update_seconds += seconds;
        if (!player->IsEnd()) continue;
        player.Reset();  // the front makes no second player while the first is alive
        player = world.StartPlayer(planes);
        if (!player) {
            state.SkipWithError("the player did not start again");
            break;
        }
    }
    // A picture of stripes, never the black one shown while there is no frame.
    const auto* luma = dynamic_cast<const gravnor_test::MemoryTexture*>(planes[application::kLumaPlane].Get());
    if (!luma || luma->Page().find_first_not_of(static_cast<char>(application::VideoPlayer_Impl::kBlackLuma)) ==
                     std::string::npos)
        state.SkipWithError("the planes showed no frame");
    state.counters["update_ms"] = benchmark::Counter(update_seconds * 1e3, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PlayerUpdate720p)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

// The video is made before any timing starts.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vid::set_log([](int, const char*) {});
    av_log_set_level(AV_LOG_ERROR);  // the encoder's notes on the generated video
    TheSetup();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
