// Parsing and validation of a large `.gfx` movie text, as the UI kit's loader reads a movie: a
// generated movie of about 3.3 MB (a thousand symbols of shapes, texts, nested uses and keyed
// timelines, and a root using them), parsed whole per iteration on one core. Goal: 20 MB/s or
// more (`mb_per_s`).
//   build/bench/gfx_parse_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "gfx_model.h"

namespace {

namespace gfx = uikit::gfx;

constexpr int kSymbols = 1000;
constexpr int kFrames = 120;
constexpr int kRootUses = 40;
constexpr int kRowsPerSymbol = 8;  // four children and three keys each

// One symbol's lines: shapes of every kind, a text, a use of the previous symbol, keys, labels.
void AppendSymbol(std::string& text, int s) {
    char line[512];
    auto put = [&](const char* format, auto... args) {
        std::snprintf(line, sizeof line, format, args...);
        text += line;
    };
    put("symbol sym%d frames %d loop %d\n", s, kFrames, s % 2);
    for (int i = 0; i < kRowsPerSymbol; ++i) {
        put("  rect back%d %d.5 %d 120 24 fill #203040CC line #FFFFFF radius 4 alpha 0.85\n", i, i * 10, i * 30);
        put("  ellipse dot%d %d -%d.25 6 6 fill #FFFF0080 blend add\n", i, i * 20, i);
        put("  poly arrow%d 0 %d fill #FFFFFF pts 0 -4 8 0 0 4 -2 0\n", i, i * 30);
        put("  text label%d 8 %d 200 20 font \"Body\" size 14 color #FFFFFF align center single \"Item %d of "
            "\\\"sym%d\\\"\"\n",
            i, i * 30, i, s);
        put("  key 0 back%d x %d.5\n  key 60 back%d x %d ease inout\n  key %d back%d alpha 0.25 ease out\n", i, i * 10,
            i, i * 10 + 40, kFrames - 1, i);
    }
    put("  line rule 0 200 #FF0000 pts 0 0 120 0 120 2 0 2\n");
    put("  gradient shade 0 0 200 180 #000040 #4060A0 vertical\n");
    if (s > 0 && s % 8 != 0) put("  use inner sym%d 4 4 scale 0.5 rot 15 tint #FFEEDDFF\n", s - 1);
    put("  label lit 30\n  stop %d\n  on 60 item_lit -- a comment\nend\n", kFrames - 1);
}

std::string GenerateMovie() {
    std::string text = "gfx 1\nstage 1280 720 fps 60 bg #102030\n";
    text += "font \"Body\" family \"DejaVu Sans\" scale 1.25\n";
    text += "image logo file \"img/logo.png\"\nimage portrait url \"live://portrait\"\nexport logo \"Logo\"\n";
    for (int s = 0; s < kSymbols; ++s) AppendSymbol(text, s);
    text += "root frames 600\n";
    for (int u = 0; u < kRootUses; ++u)
        text += "  use item" + std::to_string(u) + " sym" + std::to_string(u * 8 + 7) + " 0 " + std::to_string(u * 16) +
                "\n";
    text += "  bitmap picture logo 16 16 w 64 h 32\nend\nscript\nfunction item_lit(clip) end\n";
    return text;
}

void BM_ParseLargeMovie(benchmark::State& state) {
    const std::string text = GenerateMovie();
    gfx::MovieModel model;
    gfx::Error error;
    if (!gfx::ParseMovie(text, model, error)) {
        state.SkipWithError(("generated movie rejected: " + std::to_string(error.line) + ": " + error.message).c_str());
        return;
    }
    for (auto _ : state) {
        bool ok = gfx::ParseMovie(text, model, error);
        benchmark::DoNotOptimize(ok);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["movie_mb"] = static_cast<double>(text.size()) / 1e6;
    state.counters["mb_per_s"] =
        benchmark::Counter(static_cast<double>(text.size()) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ParseLargeMovie)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
