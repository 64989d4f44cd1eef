// Pictures kept as text for the image tests: the mean colour of each square tile, so that a moved
// sprite, a wrong colour or a lost pass shows while the rasteriser's rounding does not. A kept
// picture's file holds comment lines, "tiles COLUMNS ROWS SIZE", then the tiles' colours
// (RRGGBB), rows of tiles from the top.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "gfx/image.h"
#include "test_folder.h"

namespace gravnor_test {

// The mean colours of the picture's tiles of `tile` x `tile` pixels, rows of tiles from the top,
// as 0xRRGGBB.
inline std::vector<uint32_t> TileMeans(const gfx::Image& image, int tile) {
    const int area = tile * tile;
    std::vector<uint32_t> means;
    for (int ty = 0; ty < image.height / tile; ++ty) {
        for (int tx = 0; tx < image.width / tile; ++tx) {
            uint32_t mean = 0;
            for (int shift = 0; shift < 24; shift += 8) {
                int sum = 0;
                for (int y = ty * tile; y < (ty + 1) * tile; ++y)
                    for (int x = tx * tile; x < (tx + 1) * tile; ++x) sum += static_cast<int>(image.At(x, y) >> shift & 255);
                mean |= static_cast<uint32_t>((sum + area / 2) / area) << shift;
            }
            means.push_back(mean);
        }
    }
    return means;
}

// The kept picture's text, under the comment `what` (one line, without its "# ").
inline std::string TilesText(const std::string& what, const gfx::Image& image, int tile) {
    std::ostringstream text;
    text << "# " << what << " at " << image.width << " x " << image.height << ", as the mean colour (RRGGBB) of each\n# "
         << tile << " x " << tile << " tile, rows of tiles from the top.\ntiles " << image.width / tile << ' '
         << image.height / tile << ' ' << tile << '\n';
    const std::vector<uint32_t> means = TileMeans(image, tile);
    const size_t columns = static_cast<size_t>(image.width / tile);
    for (size_t i = 0; i < means.size(); ++i) {
        char colour[8];
        std::snprintf(colour, sizeof(colour), "%06x", means[i]);
        text << colour << ((i + 1) % columns == 0 ? '\n' : ' ');
    }
    return text.str();
}

// The tiles' colours of a kept picture; empty when the file is missing, not a tile table or of
// another tile size.
inline std::vector<uint32_t> ReadTiles(const std::filesystem::path& path, int tile) {
    std::istringstream text(ReadWholeFile(path));
    std::string word;
    while (text >> word && word != "tiles") text.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
    int columns = 0, rows = 0, size = 0;
    if (!(text >> columns >> rows >> size) || size != tile) return {};
    std::vector<uint32_t> means;
    while (text >> word) means.push_back(static_cast<uint32_t>(std::stoul(word, nullptr, 16)));
    if (means.size() != static_cast<size_t>(columns) * rows) return {};
    return means;
}

// The tiles whose mean colour differs from the kept picture's by more than `tolerance` in a
// component; every tile when the sizes differ.
inline int DifferingTiles(const std::vector<uint32_t>& seen, const std::vector<uint32_t>& kept, int tolerance) {
    if (seen.size() != kept.size()) return static_cast<int>(std::max(seen.size(), kept.size()));
    int differing = 0;
    for (size_t i = 0; i < seen.size(); ++i) {
        for (int shift = 0; shift < 24; shift += 8) {
            const int a = static_cast<int>(seen[i] >> shift & 255);
            const int b = static_cast<int>(kept[i] >> shift & 255);
            if (std::abs(a - b) > tolerance) {
                ++differing;
                break;
            }
        }
    }
    return differing;
}

}  // namespace gravnor_test
