// Tables of formats, results, primitives and vertex element types.
#include <array>

#include "gfx/types.h"

namespace gfx {
namespace {

// Describes formats and results by table and works out the memory layout of a level from the
// format's row. Both tables are indexed by the numeric value of their enum, so their rows must
// stay in the enum's order. RowPitch and BlockRows round up to whole blocks, and LevelBytes
// multiplies the two.
constexpr std::array<FormatInfo, static_cast<size_t>(Format::kCount)> kFormats = {{
    {"UNKNOWN", 1, 0, false, false},
    {"A8R8G8B8", 1, 4, false, false},
    {"X8R8G8B8", 1, 4, false, false},
    {"A8B8G8R8", 1, 4, false, false},
    {"Q8W8V8U8", 1, 4, false, false},
    {"L8", 1, 1, false, false},
    {"A8", 1, 1, false, false},
    {"DXT1", 4, 8, false, false},
    {"DXT3", 4, 16, false, false},
    {"DXT5", 4, 16, false, false},
    {"D16", 1, 2, true, false},
    {"D24S8", 1, 4, true, true},
}};

struct ResultText {
    const char* name;
    const char* description;
};

constexpr std::array<ResultText, 7> kResults = {{
    {"OK", "The call succeeded."},
    {"DEVICE_LOST", "The device has been lost but cannot be reset at this time."},
    {"DEVICE_NOT_RESET", "The device has been lost but can be reset at this time."},
    {"INVALID_CALL", "The method call is invalid: a parameter may be wrong or the device is in the wrong state."},
    {"NOT_AVAILABLE", "This device does not support the queried technique."},
    {"OUT_OF_VIDEO_MEMORY", "There is not enough display memory to perform the operation."},
    {"DRIVER_INTERNAL_ERROR", "The graphics driver reported an internal error."},
}};

}  // namespace

// The result's value must be below 7, as it indexes the table directly.
const char* ResultName(Result result) { return kResults[static_cast<size_t>(result)].name; }
const char* ResultDescription(Result result) { return kResults[static_cast<size_t>(result)].description; }

const FormatInfo& DescribeFormat(Format format) {
    size_t index = static_cast<size_t>(format);
    // A value past the table gets row 0, whose zero bytes per block make its pitch and level size
    // 0.
    return kFormats[index < kFormats.size() ? index : 0];
}

int RowPitch(Format format, int width) {
    const FormatInfo& info = DescribeFormat(format);
    // A DXT1 row 5 pixels wide takes (5 + 3) / 4 = 2 blocks, 16 bytes; with a block size of 1 this
    // is simply width times bytes per pixel.
    return (width + info.block_size - 1) / info.block_size * info.block_bytes;
}

int BlockRows(Format format, int height) {
    int block = DescribeFormat(format).block_size;
    return (height + block - 1) / block;
}

size_t LevelBytes(Format format, int width, int height) {
    // The cast comes first so that the product is formed in size_t rather than int.
    return static_cast<size_t>(RowPitch(format, width)) * BlockRows(format, height);
}

}  // namespace gfx
