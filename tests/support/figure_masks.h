// Figures of a screen told apart by their shape, whatever their colours and wherever they stand: a
// figure's mask is the pixels of a box of the picture that differ from the backdrop (the commonest
// colour of their row of the box) by more than a threshold in some colour component, cut to the
// rectangle round them; two masks, laid corner on corner, differ by the share of their union that
// only one of them covers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "gfx/image.h"

namespace gravnor_test {

// A box of a picture's pixels, right and bottom left out.
struct PixelBox {
    int left, top, right, bottom;
};

// The pixels a figure covers, rows from the top, in the rectangle round them.
struct FigureMask {
    int width = 0, height = 0;
    std::vector<bool> covered;

    bool At(int x, int y) const {
        return x < width && y < height && covered[static_cast<size_t>(y) * static_cast<size_t>(width) + x];
    }
    // The figure turned to face the other way.
    FigureMask Mirrored() const {
        FigureMask mirrored = *this;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) mirrored.covered[static_cast<size_t>(y * width + x)] = At(width - 1 - x, y);
        return mirrored;
    }
};

// How far a colour component strays from the backdrop in a pixel that a figure covers: little, so
// that a dark cloth over a dark backdrop still counts.
inline constexpr int kFigureThreshold = 4;
// The shares of their union by which two fighters' figures differ at least, and one fighter's
// figure in two colours at most. The demo fighters' closest, Aro and Brakka at the select, differ by
// about a quarter; one body drawn in each fighter's colours by a twentieth or less (0.07 at the
// victory's smaller figures).
inline constexpr double kShapesApart = 0.15;
inline constexpr double kSameShape = 0.02;

// The pixels of the box that differ from the commonest colour of their row of the box by more than
// kFigureThreshold (a backdrop shaded from top to bottom is no figure), in the rectangle round them.
inline FigureMask MaskOf(const gfx::Image& picture, const PixelBox& box) {
    std::vector<std::pair<int, int>> lit;
    for (int y = box.top; y < box.bottom; ++y) {
        std::unordered_map<uint32_t, int> counts;
        for (int x = box.left; x < box.right; ++x) ++counts[picture.At(x, y) & 0xFFFFFF];
        const uint32_t backdrop = std::max_element(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
                                      return a.second < b.second;
                                  })->first;
        for (int x = box.left; x < box.right; ++x) {
            int strayed = 0;
            for (int shift = 0; shift < 24; shift += 8)
                strayed = std::max(strayed, std::abs(static_cast<int>(picture.At(x, y) >> shift & 255) -
                                                     static_cast<int>(backdrop >> shift & 255)));
            if (strayed > kFigureThreshold) lit.emplace_back(x, y);
        }
    }
    FigureMask mask;
    if (lit.empty()) return mask;
    int left = box.right, top = box.bottom, right = box.left, bottom = box.top;
    for (const auto& [x, y] : lit) {
        left = std::min(left, x), right = std::max(right, x + 1);
        top = std::min(top, y), bottom = std::max(bottom, y + 1);
    }
    mask.width = right - left;
    mask.height = bottom - top;
    mask.covered.assign(static_cast<size_t>(mask.width * mask.height), false);
    for (const auto& [x, y] : lit) mask.covered[static_cast<size_t>((y - top) * mask.width + x - left)] = true;
    return mask;
}

// The share of the pixels either mask covers that only one of them covers, the masks' top left
// corners laid on each other: 0 for the same shape, 1 for shapes that never overlap; 0 for two
// empty masks.
inline double MaskDifference(const FigureMask& a, const FigureMask& b) {
    int either = 0, onlyOne = 0;
    for (int y = 0; y < std::max(a.height, b.height); ++y) {
        for (int x = 0; x < std::max(a.width, b.width); ++x) {
            either += a.At(x, y) || b.At(x, y) ? 1 : 0;
            onlyOne += a.At(x, y) != b.At(x, y) ? 1 : 0;
        }
    }
    return either == 0 ? 0.0 : static_cast<double>(onlyOne) / either;
}

// The demo's fighters by id, as the character select's cells list them from the first.
inline constexpr const char* kDemoFighterNames[] = {"Aro", "Brakka", "Siv"};

// A figure's mask under its name.
using NamedMask = std::pair<std::string, FigureMask>;

// The two masks, one fighter's figure in two colours, differ by less than kSameShape.
inline void ExpectSameShape(const FigureMask& a, const FigureMask& b, const std::string& what) {
    EXPECT_LT(MaskDifference(a, b), kSameShape) << what << " changes shape";
}

// Each two of the figures differ in shape by more than kShapesApart.
inline void ExpectShapesApart(const std::vector<NamedMask>& figures) {
    for (size_t i = 0; i < figures.size(); ++i)
        for (size_t j = i + 1; j < figures.size(); ++j)
            EXPECT_GT(MaskDifference(figures[i].second, figures[j].second), kShapesApart)
                << figures[i].first << " and " << figures[j].first << " have the same shape";
}

}  // namespace gravnor_test
