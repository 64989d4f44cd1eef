// The video generator's parser and painters: each `video` line becomes pictures painted frame by
// frame and synthesised sound, written as a Windows Media file.
#include "videogen/videogen.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "mediagen/mediagen.h"

namespace application::videogen {

namespace {

constexpr uint32_t kMaxFps = 120;
// ParseVideo's message spells out this limit as 0..600 by hand, so change both together.
constexpr double kMaxSeconds = 600.0;
// Fixed for every video; a seed that changed from run to run would break the rule that the same
// sources give the same bytes.
constexpr uint32_t kSeed = 1;

// One colour in limited-range BT.601 YUV.
struct Yuv {
    uint8_t y, u, v;
};

// The eight colour bars: white, yellow, cyan, green, magenta, red, blue, black.
constexpr Yuv kBars[8] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                          {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};
constexpr Yuv kBlack = {16, 128, 128};
constexpr Yuv kGrey = {126, 128, 128};
constexpr Yuv kWhite = {235, 128, 128};

// The digits of the block counter, 3 x 5 blocks each, a row of three bits per line.
constexpr uint8_t kDigits[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},
                                    {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1},
                                    {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};
// A counter block's side as a part of the picture's height, and the digits shown.
constexpr uint32_t kBlockDivisor = 40;
// The counter shows the frame index modulo 10000: frame 10000 reads 0000 again, which takes 84
// seconds at 120 frames a second.
constexpr uint32_t kCounterDigits = 4;
// The bars move a picture's width in this many seconds.
constexpr double kSweepSeconds = 4.0;

// Fills a rectangle (clipped to the picture); chroma by the pixels' 2 x 2 cells.
void Fill(mediagen::Picture& p, int64_t x0, int64_t y0, int64_t x1, int64_t y1, Yuv colour) {
    x0 = std::max<int64_t>(x0, 0), y0 = std::max<int64_t>(y0, 0);
    x1 = std::min<int64_t>(x1, p.width), y1 = std::min<int64_t>(y1, p.height);
    for (int64_t y = y0; y < y1; ++y)
        std::fill_n(p.y.begin() + y * p.width + x0, std::max<int64_t>(x1 - x0, 0), colour.y);
    // Cells are rounded outwards, so an odd edge also recolours the chroma of the neighbouring
    // pixel: x 3..6 touches cells 1 and 2, and cell 1 covers pixel 2 as well. Where two rectangles
    // share a cell, the later one wins.
    for (int64_t y = y0 / 2; y < (y1 + 1) / 2; ++y)
        for (int64_t x = x0 / 2; x < (x1 + 1) / 2; ++x) {
            p.u[y * p.ChromaWidth() + x] = colour.u;
            p.v[y * p.ChromaWidth() + x] = colour.v;
        }
}

// The eight bars across rows [top, bottom), moved `shift` pixels to the right (wrapping).
void Bars(mediagen::Picture& p, uint32_t top, uint32_t bottom, uint32_t shift) {
    const int64_t width = std::max<uint32_t>(p.width / 8, 1);
    // The pattern repeats after eight whole bars, not after the picture's width: at 100 pixels a
    // bar is 12 wide and the period 96.
    const int64_t offset = shift % (width * 8);
    // Bars -8..-1 fill what the offset uncovers on the left, and bar 8 the strip the division
    // leaves over, such as pixels 96..99 of 100 at offset 0. Adding 8 keeps the colour index from
    // going negative: bar -1 takes colour 7.
    for (int64_t bar = -8; bar <= 8; ++bar)
        Fill(p, bar * width + offset, top, (bar + 1) * width + offset, bottom, kBars[(bar + 8) % 8]);
}

// The frame number in white blocks on a black box at (x, y).
void Counter(mediagen::Picture& p, uint32_t index, uint32_t x, uint32_t y) {
    const uint32_t block = std::max<uint32_t>(p.height / kBlockDivisor, 1);
    // Each digit takes three blocks and a gap, plus one block of margin: 17 x 7 blocks, or 204 x
    // 84 pixels at height 480, where a block is 12.
    Fill(p, x, y, x + block * (4 * kCounterDigits + 1), y + block * 7, kBlack);
    uint32_t value = index;
    // Digits are drawn from the last to the first, as value % 10 yields the lowest one; leading
    // zeros stay, so 123 reads 0123.
    for (uint32_t d = kCounterDigits; d-- > 0; value /= 10)
        for (uint32_t row = 0; row < 5; ++row)
            for (uint32_t column = 0; column < 3; ++column)
                if (kDigits[value % 10][row] >> (2 - column) & 1) {
                    const uint32_t bx = x + block * (1 + 4 * d + column), by = y + block * (1 + row);
                    Fill(p, bx, by, bx + block, by + block, kWhite);
                }
}

// Once ParseVideo returns it, the sizes and times are in range and the pattern is a key of
// kPatterns; the audio text is not checked until Make.
struct Video {
    std::string name;
    uint32_t width = 0, height = 0, fps = 0;
    double seconds = 0.0;
    std::string pattern;
    std::string audio;
};

// The painter of a pattern.
using Painter = void (*)(const Video&, uint32_t index, mediagen::Picture&);
// Painters keep no state between frames; all motion comes from the index. A new pattern must also
// be added to the list in ParseVideo's message.
const std::map<std::string, Painter, std::less<>> kPatterns = {
    {"bars",
     [](const Video& v, uint32_t index, mediagen::Picture& p) {
         // At width 640 and 30 frames a second, frame 30 gives 640 * 30 / 120 = 160 pixels, two
         // bars. The product stays within 32 bits: at most 72000 frames times 4096.
         Bars(p, 0, p.height, static_cast<uint32_t>(index * v.width / (kSweepSeconds * v.fps)));
     }},
    {"counter",
     [](const Video&, uint32_t index, mediagen::Picture& p) {
         Fill(p, 0, 0, p.width, p.height, kGrey);
         Counter(p, index, p.width / 8, p.height / 8);
     }},
    {"stripes",
     [](const Video& v, uint32_t index, mediagen::Picture& p) {
         const uint32_t band = p.height * 2 / 3;
         Bars(p, 0, band, static_cast<uint32_t>(index * v.width / (kSweepSeconds * v.fps)));
         Fill(p, 0, band, p.width, p.height, kBlack);
         // Painted last, since the bars would otherwise cover it.
         Counter(p, index, p.height / kBlockDivisor, p.height / kBlockDivisor);
     }},
};

// A line's error.
struct Failure {
    // Thrown while parsing or making a video and caught in Generate, which puts the source and
    // line in front.
    std::string message;
};

// A whole number in [min, max].
uint32_t Whole(std::string_view key, std::string_view text, uint32_t min, uint32_t max) {
    uint32_t value = 0;
    const auto [at, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up, so "30fps" fails, as do an empty text, a sign and a number
    // too large for 32 bits.
    if (ec != std::errc{} || at != text.data() + text.size() || value < min || value > max)
        throw Failure{std::string(key) + " must be a whole number in " + std::to_string(min) + ".." +
                      std::to_string(max)};
    return value;
}

// Parses one `video` line's words after the keyword.
Video ParseVideo(std::istringstream& words) {
    Video v;
    // Refusing '=' catches a forgotten name, where "size=640x360" would otherwise be taken for it.
    if (!(words >> v.name) || v.name.find('=') != std::string::npos) throw Failure{"a video needs a name"};
    std::map<std::string, std::string, std::less<>> options;
    for (std::string word; words >> word;) {
        const size_t eq = word.find('=');
        if (eq == std::string::npos || !options.emplace(word.substr(0, eq), word.substr(eq + 1)).second)
            throw Failure{"bad or repeated option '" + word + "'"};
    }
    // Takes the option out of the map, so that whatever remains after the last call is unknown.
    const auto need = [&](const char* key) {
        const auto found = options.find(key);
        if (found == options.end()) throw Failure{std::string("missing ") + key + "="};
        std::string value = found->second;
        options.erase(found);
        return value;
    };
    const std::string size = need("size");
    const size_t x = size.find('x');
    if (x == std::string::npos) throw Failure{"size must be <w>x<h>"};
    v.width = Whole("width", std::string_view(size).substr(0, x), 2, 4096);
    v.height = Whole("height", std::string_view(size).substr(x + 1), 2, 4096);
    v.fps = Whole("fps", need("fps"), 1, kMaxFps);
    const std::string seconds = need("seconds");
    const auto [at, ec] = std::from_chars(seconds.data(), seconds.data() + seconds.size(), v.seconds);
    // Written as a negated range so that "nan", which from_chars accepts, is refused too.
    if (ec != std::errc{} || at != seconds.data() + seconds.size() || !(v.seconds > 0.0 && v.seconds <= kMaxSeconds))
        throw Failure{"seconds must be in 0..600"};
    v.pattern = need("pattern");
    if (!kPatterns.count(v.pattern)) throw Failure{"unknown pattern '" + v.pattern + "' (bars, counter, stripes)"};
    v.audio = need("audio");
    if (!options.empty()) throw Failure{"unknown option '" + options.begin()->first + "'"};
    return v;
}

// The file of one video.
std::vector<uint8_t> Make(const Video& v) {
    // Rounded to the nearest frame but at least one: 0.01 seconds at 30 gives 0.3, hence 1. The
    // sound keeps the exact seconds, so the two lengths can differ slightly.
    mediagen::WmvVideo video{
        v.width, v.height, v.fps, static_cast<uint32_t>(std::max<long>(std::lround(v.seconds * v.fps), 1)),
        [&v](uint32_t index, mediagen::Picture& p) { kPatterns.find(v.pattern)->second(v, index, p); }};
    std::string why;
    mediagen::Pcm pcm;
    if (v.audio != "none") {
        mediagen::Recipe recipe;
        if (!mediagen::ParseRecipe(v.audio, recipe, why)) throw Failure{"audio: " + why};
        pcm = mediagen::Synthesize(recipe, v.seconds, mediagen::kWmvAudioRate, mediagen::kWmvAudioChannels, kSeed);
    }
    std::vector<uint8_t> bytes;
    if (!mediagen::EncodeWmv(&video, v.audio == "none" ? nullptr : &pcm, bytes, why)) throw Failure{why};
    return bytes;
}

}  // namespace

// Appends to `files` as it goes, so after a failure the earlier videos are still in there; the
// caller must check the result before writing.
bool Generate(std::span<const Source> sources, std::vector<OutputFile>& files, std::string& error) {
    // Shared by all sources, because equal names in two of them would give the same output path.
    std::set<std::string> names;
    for (const Source& source : sources) {
        std::istringstream lines(source.text);
        int number = 0;
        for (std::string line; std::getline(lines, line);) {
            ++number;
            // Cuts at the first '#' even inside a word, so no option value can contain one.
            if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
            std::istringstream words(line);
            std::string keyword;
            if (!(words >> keyword)) continue;
            try {
                if (keyword != "video") throw Failure{"unknown declaration '" + keyword + "'"};
                const Video video = ParseVideo(words);
                if (!names.insert(video.name).second) throw Failure{"video '" + video.name + "' declared twice"};
                files.push_back({"video/" + video.name + ".wmv", Make(video)});
            } catch (const Failure& failure) {
                error = source.name + ":" + std::to_string(number) + ": " + failure.message;
                return false;
            }
        }
    }
    return true;
}

}  // namespace application::videogen
