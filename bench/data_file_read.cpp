// Reading a 64 MiB data file through the data-file opener (stream manager, resolver, IO hook)
// against plain read() of the same file, in 32 KiB pieces as the loaders read. The last
// benchmark runs both in turn and reports their ratio (the goal: at least 0.7).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "sound/wwise_low_level_io.h"
#include "assets/data_files.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kFileBytes = 64u << 20;
constexpr int32_t kPiece = 32 << 10;

// The data folder, the stream manager and an opener, made once for the whole run.
struct Setup {
    fs::path root = fs::temp_directory_path() / ("gravnor_bench_" + std::to_string(getpid()));
    application::WwiseLowLevelIO io;
    uikit::Ref<application::GFxFileOpenerAkStream> opener;

    Setup() {
        fs::create_directories(root);
        std::vector<char> bytes(kFileBytes);
        std::mt19937 rng(1);
        for (auto& b : bytes) b = static_cast<char>(rng());
        for (const char* name : {"blob.bin", "blob.lua"})
            std::ofstream(root / name, std::ios::binary)
                .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        snd::memory_start(20);
        snd::create_stream_manager(snd::default_stream_manager_settings());
        io.SetBaseFolder(root.string());
        if (!application::StartDevice(io, application::MakeDeviceSettings())) std::abort();
        opener = application::GFxFileOpenerAkStream::Create(48);
    }
    ~Setup() {
        application::StopDevice(io);
        snd::destroy_stream_manager();
        fs::remove_all(root);
    }
};

Setup& TheSetup() {
    static Setup setup;
    return setup;
}

size_t ReadPlain() {
    int fd = ::open((TheSetup().root / "blob.bin").c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> buffer(kPiece);
    size_t total = 0;
    for (ssize_t n; (n = ::read(fd, buffer.data(), kPiece)) > 0;) total += static_cast<size_t>(n);
    ::close(fd);
    benchmark::DoNotOptimize(buffer.data());
    return total;
}

size_t ReadOpener(const char* name) {
    uikit::Ref<uikit::File> file = TheSetup().opener->open(name);
    std::vector<char> buffer(kPiece);
    size_t total = 0;
    for (int32_t n; (n = file->read(buffer.data(), kPiece)) > 0;) total += static_cast<size_t>(n);
    benchmark::DoNotOptimize(buffer.data());
    return total;
}

void CheckWhole(benchmark::State& state, size_t got) {
    if (got != kFileBytes) state.SkipWithError("short read");
}

void BM_PlainRead(benchmark::State& state) {
    for (auto _ : state) CheckWhole(state, ReadPlain());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenerRead(benchmark::State& state) {
    for (auto _ : state) CheckWhole(state, ReadOpener("blob.bin"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_OpenerRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// A scrambled ("lua") file: the same road plus de-scrambling.
void BM_OpenerReadScrambled(benchmark::State& state) {
    for (auto _ : state) CheckWhole(state, ReadOpener("blob.lua"));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}
BENCHMARK(BM_OpenerReadScrambled)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both reads in turn; reports each one's MiB/s and opener / plain.
void BM_OpenerVsPlain(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    double plainSeconds = 0, openerSeconds = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        CheckWhole(state, ReadPlain());
        auto t1 = Clock::now();
        CheckWhole(state, ReadOpener("blob.bin"));
        auto t2 = Clock::now();
        plainSeconds += std::chrono::duration<double>(t1 - t0).count();
        openerSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double mib = static_cast<double>(state.iterations()) * kFileBytes / (1 << 20);
    state.counters["plain_MiB/s"] = mib / plainSeconds;
    state.counters["opener_MiB/s"] = mib / openerSeconds;
    state.counters["ratio"] = plainSeconds / openerSeconds;
}
BENCHMARK(BM_OpenerVsPlain)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

// The 128 MiB of files are written before any timing starts.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TheSetup();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
