// Values shared by the graphics stand-in's interface: results, formats, pools, states, vertex layouts.
//
// The stand-in keeps the conventions of the Windows graphics device the engine was designed on:
// the upper-left corner is the origin of every surface, depth runs from 0 to 1 after projection,
// pixel centres sit on integer coordinates (draws apply the half-texel offset themselves), colours
// handed to clears and border colours are 0xAARRGGBB, and matrices multiply row vectors.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gfx {

enum class Result {
    kOk,
    kDeviceLost,        // lost and cannot be reset yet
    kDeviceNotReset,    // lost and may now be reset
    kInvalidCall,       // bad argument or call in the wrong state
    kNotAvailable,      // format or feature the device does not offer
    kOutOfVideoMemory,  // the object could not be made
    kDriverInternalError,
};

// Symbolic name and one-line description of a result, for error lines.
const char* ResultName(Result result);
const char* ResultDescription(Result result);

enum class Format : uint8_t {
    kUnknown,
    kA8R8G8B8,  // 32-bit, bytes in memory B, G, R, A
    kX8R8G8B8,  // as A8R8G8B8, alpha reads as 1
    kA8B8G8R8,  // bytes in memory R, G, B, A
    kQ8W8V8U8,  // signed, bytes in memory U, V, W, Q
    kL8,        // luminance: reads as (l, l, l, 1)
    kA8,        // alpha only: reads as (0, 0, 0, a)
    kDxt1,
    kDxt3,
    kDxt5,
    kD16,
    kD24S8,
    kCount,
};

struct FormatInfo {
    const char* name;
    int block_size;   // pixels per block side: 4 for compressed formats, 1 otherwise
    int block_bytes;  // bytes per block (per pixel when block_size is 1)
    bool depth;
    bool stencil;
};
const FormatInfo& DescribeFormat(Format format);
// Bytes from one row of blocks to the next in a level of this width, as a lock reports it.
int RowPitch(Format format, int width);
// Rows of blocks in a level of this height.
int BlockRows(Format format, int height);
// Bytes of a whole level.
size_t LevelBytes(Format format, int width, int height);
// Size of a level of a chain: halved per level, never below 1.
inline int LevelExtent(int extent, int level) { return (extent >> level) > 0 ? extent >> level : 1; }

enum class Pool : uint8_t { kDefault, kManaged, kSystemMemory };

enum Usage : uint32_t {
    kUsageRenderTarget = 1,
    kUsageDepthStencil = 2,
    kUsageDynamic = 4,
    kUsageWriteOnly = 8,
};

enum LockFlags : uint32_t {
    kLockDiscard = 1,
    kLockReadOnly = 2,
    kLockNoOverwrite = 4,
};

enum ClearFlags : uint32_t {
    kClearTarget = 1,
    kClearDepth = 2,
    kClearStencil = 4,
};

struct DisplayMode {
    int width = 0;
    int height = 0;
    int refresh_rate = 0;
    Format format = Format::kUnknown;
};

struct DeviceCaps {
    int max_simultaneous_render_targets = 0;
    int max_simultaneous_textures = 0;
    bool separate_alpha_blend = false;
    bool two_sided_stencil = false;
    bool compressed_textures_native = false;  // false: block-compressed formats are decoded in software
};

enum class ResourceType : uint8_t { kTexture, kSurface };

// How a device presents. A width or height of 0 in windowed mode takes the window's client size.
struct PresentParams {
    int back_buffer_width = 0;
    int back_buffer_height = 0;
    Format back_buffer_format = Format::kUnknown;  // unknown: the desktop's
    int back_buffer_count = 1;
    bool windowed = true;
    int refresh_rate = 0;
    bool wait_for_vsync = true;
};

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

struct Viewport {
    int x = 0, y = 0, width = 0, height = 0;
    float min_z = 0.0f, max_z = 1.0f;
    friend bool operator==(const Viewport&, const Viewport&) = default;
};

// Render states and the values they take. Every state is a 32-bit value; the enumerations below
// are the meaningful values of the states named beside them.
enum class RenderState : uint8_t {
    kDepthEnable,               // 0 or 1
    kDepthWriteEnable,          // 0 or 1
    kDepthFunc,                 // Compare
    kAlphaTestEnable,           // 0 or 1
    kAlphaFunc,                 // Compare
    kAlphaRef,                  // 0 to 255
    kAlphaBlendEnable,          // 0 or 1
    kSrcBlend,                  // BlendFactor
    kDestBlend,                 // BlendFactor
    kBlendOp,                   // BlendOp
    kSeparateAlphaBlendEnable,  // 0 or 1: off uses the colour factors for alpha too
    kSrcBlendAlpha,             // BlendFactor
    kDestBlendAlpha,            // BlendFactor
    kBlendOpAlpha,              // BlendOp
    kStencilEnable,             // 0 or 1
    kStencilFunc,               // Compare (clockwise faces, or all faces without two-sided stencil)
    kStencilFail,               // StencilOp
    kStencilDepthFail,          // StencilOp
    kStencilPass,               // StencilOp
    kStencilRef,                // 0 to 255
    kStencilMask,               // read mask
    kStencilWriteMask,
    kTwoSidedStencil,  // 0 or 1
    kCcwStencilFunc,   // Compare (counter-clockwise faces)
    kCcwStencilFail,
    kCcwStencilDepthFail,
    kCcwStencilPass,
    kColorWriteEnable,   // ColorWrite bits
    kCullMode,           // CullMode
    kFillMode,           // FillMode
    kScissorTestEnable,  // 0 or 1
    kLighting,           // kept and reported; the programmable pipeline ignores it
    kCount,
};

enum class Compare : uint32_t { kNever = 1, kLess, kEqual, kLessEqual, kGreater, kNotEqual, kGreaterEqual, kAlways };
enum class BlendFactor : uint32_t {
    kZero = 1,
    kOne,
    kSrcColor,
    kInvSrcColor,
    kSrcAlpha,
    kInvSrcAlpha,
    kDestAlpha,
    kInvDestAlpha,
    kDestColor,
    kInvDestColor,
};
enum class BlendOp : uint32_t { kAdd = 1, kSubtract, kRevSubtract, kMin, kMax };
enum class StencilOp : uint32_t { kKeep = 1, kZero, kReplace, kIncrSat, kDecrSat, kInvert, kIncr, kDecr };
enum class CullMode : uint32_t { kNone = 1, kCw, kCcw };  // which winding on screen is culled
enum class FillMode : uint32_t { kPoint = 1, kWireframe, kSolid };
enum ColorWrite : uint32_t { kWriteRed = 1, kWriteGreen = 2, kWriteBlue = 4, kWriteAlpha = 8 };

enum class SamplerState : uint8_t {
    kAddressU,
    kAddressV,
    kAddressW,
    kMagFilter,
    kMinFilter,
    kMipFilter,
    kBorderColor,
    kCount
};
enum class TextureAddress : uint32_t { kWrap = 1, kMirror, kClamp, kBorder };
enum class TextureFilter : uint32_t { kNone = 0, kPoint, kLinear };

enum class Primitive : uint8_t { kPointList, kLineList, kLineStrip, kTriangleList, kTriangleStrip, kTriangleFan };
// Vertices a draw of this many primitives reads.
constexpr int VertexCount(Primitive primitive, int primitive_count) {
    switch (primitive) {
        case Primitive::kPointList:
            return primitive_count;
        case Primitive::kLineList:
            return primitive_count * 2;
        case Primitive::kLineStrip:
            return primitive_count + 1;
        case Primitive::kTriangleList:
            return primitive_count * 3;
        case Primitive::kTriangleStrip:
        case Primitive::kTriangleFan:
            return primitive_count + 2;
    }
    return 0;
}

// Vertex layouts. A vertex shader reads an element through the input named after its usage:
// iPosition, iNormal, iColor0, iColor1, iPSize, iBlendWeight, iBlendIndices, iTexCoord0 .. iTexCoord7.
enum class DeclType : uint8_t { kFloat1, kFloat2, kFloat3, kFloat4, kUByte4N, kUByte4 };
enum class DeclUsage : uint8_t { kPosition, kNormal, kColor, kPSize, kBlendWeight, kBlendIndices, kTexCoord };
struct VertexElement {
    uint16_t stream = 0;
    uint16_t offset = 0;
    DeclType type = DeclType::kFloat4;
    DeclUsage usage = DeclUsage::kPosition;
    uint8_t usage_index = 0;
};

constexpr int kMaxRenderTargets = 4;
constexpr int kMaxTextureStages = 8;
constexpr int kVertexConstantCount = 256;
constexpr int kPixelConstantCount = 224;

}  // namespace gfx
