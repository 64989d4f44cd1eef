// Loading a 32 MiB .pcs container: the reader's parse plus inflating every page into texture
// memory, against plain zlib inflating the same pages in the same run. The counter "ratio" is
// plain inflate time over load time; the goal is at least 0.8. The first benchmark copies into
// plain memory; the second fills the device textures of a texture set the way the game does
// (its worker thread inflating into pages locked by the render thread, here the benchmark's
// thread running the posted render-thread calls every millisecond on the graphics stand-in's
// recording back end).
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "assets/pcs_container.h"
#include "assets/pcs_file_data.h"
#include "core/renderer.h"
#include "engine/platform/device_factory.h"
#include "gfx/gfx.h"
#include "pcs/pcs_writer.h"

namespace {

using application::pcsdata_detail::TexTable;
namespace tools = application::pcs_tools;
namespace fmt = application::pcs_format;

constexpr uint32_t kSideLog2 = 10;  // 1 MiB L8 pages
constexpr size_t kPageSize = size_t{1} << (2 * kSideLog2);
constexpr size_t kContainerSize = size_t{32} << 20;
// How often the stand-in render thread runs the posted calls; it sleeps in between, as the game's
// render thread does between frames, and leaves the cores to the worker.
constexpr std::chrono::milliseconds kRenderThreadPass{1};

// A page like sprite art: smooth shapes with some texel noise, compressing to about half.
std::string SpritePage(std::mt19937& random) {
    std::string page(kPageSize, '\0');
    const uint32_t side = 1u << kSideLog2;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x)
            page[size_t{y} * side + x] = static_cast<char>((((x ^ y) >> 5) & 0xF0) | (random() & 0x0F));
    return page;
}

// The container (pages deflated at level 1, as the game compresses raw pages) and the offsets
// of its page streams, for the plain inflate to read from the same bytes.
struct Fixture {
    std::string container;
    std::vector<std::pair<size_t, size_t>> streams;  // offset, byte count
};

const Fixture& TheFixture() {
    static const Fixture fixture = [] {
        std::mt19937 random(32);
        tools::TextureSpec texture{fmt::kFourCcL8, true, kSideLog2, 4, {}, 1};
        size_t size = 0;
        while (size < kContainerSize) {
            texture.pages.push_back(SpritePage(random));
            size += tools::Deflate(texture.pages.back(), 1).size() + 4;
        }
        Fixture made;
        made.container = tools::WriteContainer({{texture}, {}});
        size_t at = 16 + 16 + fmt::kTextureHeaderSize;  // two chunk headers, the texture's fields
        for (size_t p = 0; p < texture.pages.size(); ++p) {
            uint32_t count;
            std::memcpy(&count, made.container.data() + at, 4);
            made.streams.emplace_back(at + 4, count);
            at += 4 + count;
        }
        return made;
    }();
    return fixture;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_PcsLoadAgainstPlainInflate(benchmark::State& state) {
    const Fixture& fixture = TheFixture();
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(fixture.container.data()),
                                         fixture.container.size());
    std::vector<uint8_t> buffer(kPageSize), textureMemory(kPageSize);
    double loadTotal = 0, plainTotal = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const application::PcsParseResult result = application::ParsePcsFile(bytes);
        for (const auto& record : result.textures->records) {
            for (size_t p = 0; p < record.pages.size(); ++p) {
                TexTable::UnpackPage(record, p, buffer);
                std::memcpy(textureMemory.data(), buffer.data(), kPageSize);
            }
        }
        benchmark::DoNotOptimize(textureMemory.data());
        const double load = Seconds(start);

        start = std::chrono::steady_clock::now();
        for (const auto& [offset, count] : fixture.streams) {
            uLongf size = kPageSize;
            uncompress(buffer.data(), &size, reinterpret_cast<const Bytef*>(fixture.container.data() + offset), count);
        }
        benchmark::DoNotOptimize(buffer.data());
        const double plain = Seconds(start);

        state.SetIterationTime(load);
        loadTotal += load;
        plainTotal += plain;
    }
    state.counters["container_MiB"] = static_cast<double>(fixture.container.size()) / (1 << 20);
    state.counters["pages"] = static_cast<double>(fixture.streams.size());
    state.counters["load_ms"] = 1000 * loadTotal / static_cast<double>(state.iterations());
    state.counters["plain_inflate_ms"] = 1000 * plainTotal / static_cast<double>(state.iterations());
    state.counters["ratio"] = plainTotal / loadTotal;
}
BENCHMARK(BM_PcsLoadAgainstPlainInflate)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Plain inflate of every page of the fixture, in seconds.
double PlainInflate(const Fixture& fixture, std::vector<uint8_t>& buffer) {
    const auto start = std::chrono::steady_clock::now();
    for (const auto& [offset, count] : fixture.streams) {
        uLongf size = kPageSize;
        uncompress(buffer.data(), &size, reinterpret_cast<const Bytef*>(fixture.container.data() + offset), count);
    }
    benchmark::DoNotOptimize(buffer.data());
    return Seconds(start);
}

void BM_PcsTextureSetFillAgainstPlainInflate(benchmark::State& state) {
    const Fixture& fixture = TheFixture();
    vorlin::platform::WindowSettings settings;
    settings.screenTargetWidth = settings.clientWidth = 64;
    settings.screenTargetHeight = settings.clientHeight = 64;
    settings.startWindowed = true;
    gfx::SystemOptions options;
    options.backend = gfx::Backend::kRecording;
    vorlin::platform::DeviceFactoryImpl factory(settings, options);
    auto front = std::make_unique<vorlin::VrDevice>(factory);
    if (!front->Platform()) {
        state.SkipWithError("no recording device");
        return;
    }
    application::Renderer& renderer = application::Renderer::Instance();
    renderer.SetDevice(std::move(front));
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(fixture.container.data()),
                                         fixture.container.size());
    std::vector<uint8_t> buffer(kPageSize);
    double loadTotal = 0, plainTotal = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        application::PcsParseResult parsed = application::ParsePcsFile(bytes);
        vorlin::VrRefCountablePtr<application::PCSFileData> file(
            new application::PCSFileData(parsed.textures, parsed.images), vorlin::kAdoptRef);
        auto set = file->AcquireTextureSet();
        while (set->GetFillStatus() != application::pcsdata_detail::kFillDone) {
            renderer.RunQueuedCalls();
            std::this_thread::sleep_for(kRenderThreadPass);
        }
        const double load = Seconds(start);
        set.Reset();
        renderer.RunQueuedCalls();  // the textures are released

        const double plain = PlainInflate(fixture, buffer);
        state.SetIterationTime(load);
        loadTotal += load;
        plainTotal += plain;
    }
    renderer.SetDevice(nullptr);
    state.counters["load_ms"] = 1000 * loadTotal / static_cast<double>(state.iterations());
    state.counters["plain_inflate_ms"] = 1000 * plainTotal / static_cast<double>(state.iterations());
    state.counters["ratio"] = plainTotal / loadTotal;
}
BENCHMARK(BM_PcsTextureSetFillAgainstPlainInflate)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
