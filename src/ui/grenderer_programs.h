// The UI renderer back-end's fixed programs and render states: five vertex programs with their
// vertex layouts, fourteen pixel programs, the blend word of each kit blend mode, and the
// depth-stencil words and write masks of stencil masking. The programs are GLSL 3.30 in the
// graphics stand-in's form (vertex constants vc[], pixel constants pc[], samplers s0..s7, vertex
// inputs named by usage), kept in the executable and created when a device is attached.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/platform/device_base.h"

namespace application {
namespace ui_programs {

inline constexpr int kVertexProgramCount = 5;
inline constexpr int kPixelProgramCount = 14;
inline constexpr int kLayoutCount = 4;

// ---- Vertex layouts ----

// Engine vertex-element types and usages the layouts are made of.
inline constexpr uint8_t kElementFloat2 = 2;
inline constexpr uint8_t kElementUByte4N = 4;
inline constexpr uint8_t kUsagePosition = 0;
inline constexpr uint8_t kUsageColour0 = 2;
inline constexpr uint8_t kUsageColour1 = 3;
inline constexpr uint8_t kUsageTexCoord0 = 7;

// One layout of one stream: its elements and the bytes per vertex.
struct VertexLayout {
    const vorlin::VertexElement* begin;
    const vorlin::VertexElement* end;
    uint32_t stride;
};

// Layout 1 to 4: 1 position; 2 position, texture coordinate, colour; 3 position, colour;
// 4 position, colour, factor colour.
const VertexLayout& LayoutOf(int layout);

// ---- Programs ----

// The text of vertex program 1 to 5 and the layout it is created with.
std::string_view VertexProgramText(int number);
int VertexProgramLayout(int number);
// The text of pixel program 1 to 14.
std::string_view PixelProgramText(int number);

// The pixel programs by use; the second of each pair draws under the multiply and darken modes,
// its result pulled toward white by its alpha.
inline constexpr int kPixelSolid = 1;
inline constexpr int kPixelBitmapFill = 2;
inline constexpr int kPixelGlyphs = 4;
inline constexpr int kPixelBitmaps = 5;
inline constexpr int kPixelGouraudFactor = 7;
inline constexpr int kPixelGouraudOneColour = 8;
inline constexpr int kPixelGouraudOneTexture = 9;
inline constexpr int kPixelGouraudTwoTextures = 10;
// Bitmap fills and bitmaps move by one program under multiply and darken, Gouraud fills by four.
inline constexpr int kTowardWhiteStepBitmap = 1;
inline constexpr int kTowardWhiteStepGouraud = 4;

// The vertex programs by use.
inline constexpr int kVertexPosition = 1;
inline constexpr int kVertexBitmaps = 2;
inline constexpr int kVertexColour = 3;
inline constexpr int kVertexFactor = 4;
inline constexpr int kVertexTwoTextures = 5;

// Registers: vertex c0-c1 the combined matrix, c4-c5 and c6-c7 the texture generation of the
// first and second fill texture; pixel c0 the solid colour, c2 the colour-transform multipliers
// and c3 its addends (divided by 255).
inline constexpr uint32_t kVertexMatrixRegister = 0;
inline constexpr uint32_t kVertexTexGen0Register = 4;
inline constexpr uint32_t kVertexTexGen1Register = 6;
inline constexpr uint32_t kPixelSolidRegister = 0;
inline constexpr uint32_t kPixelCxformRegister = 2;

// ---- Blend states ----

// Engine blend factor and operation ids.
enum BlendFactor : uint8_t {
    kFactorOne = 0,
    kFactorZero = 1,
    kFactorSrcColour = 2,
    kFactorSrcAlpha = 3,
    kFactorInvSrcColour = 4,
    kFactorInvSrcAlpha = 5,
    kFactorDestColour = 6,
    kFactorDestAlpha = 7,
    kFactorInvDestColour = 8,
    kFactorInvDestAlpha = 9,
};
enum BlendOp : uint8_t { kOpAdd = 0, kOpSubtract = 1, kOpRevSubtract = 2, kOpMin = 3, kOpMax = 4 };

// Source, destination and operation for colour, then for alpha.
struct BlendState {
    BlendFactor colourSrc, colourDest;
    BlendOp colourOp;
    BlendFactor alphaSrc, alphaDest;
    BlendOp alphaOp;
};

// The engine's blend word of a state.
constexpr uint32_t EncodeBlendWord(const BlendState& s) {
    auto field = [](uint32_t value, vorlin::BlendWordField f) { return (value & ((1u << f.bits) - 1)) << f.shift; };
    return field(s.colourSrc, vorlin::kBlendSrcColour) | field(s.colourDest, vorlin::kBlendDestColour) |
           field(s.colourOp, vorlin::kBlendOpColour) | field(s.alphaSrc, vorlin::kBlendSrcAlpha) |
           field(s.alphaDest, vorlin::kBlendDestAlpha) | field(s.alphaOp, vorlin::kBlendOpAlpha);
}

// Kit blend modes 0 to 14 have a row each; 15 and above use row 0.
inline constexpr int kBlendModeCount = 15;
inline constexpr int kBlendMultiply = 3;
inline constexpr int kBlendDarken = 6;
// The state of a kit blend mode, and of drawing with blending off.
const BlendState& BlendStateOf(int mode);
const BlendState& OpaqueBlendState();
// The blend word of a kit blend mode, and the one that switches blending off.
uint32_t BlendWordOf(int mode);
inline constexpr uint32_t kOpaqueBlendWord =
    EncodeBlendWord({kFactorOne, kFactorZero, kOpAdd, kFactorOne, kFactorZero, kOpAdd});

// Whether programs and colours are pulled toward white under the mode (multiply and darken).
constexpr bool PullsTowardWhite(int mode) { return mode == kBlendMultiply || mode == kBlendDarken; }

// ---- Stencil states ----

// Engine compare and stencil-operation ids.
enum StencilCompare : uint8_t { kCompareAlways = 0, kCompareEqual = 2 };
enum StencilOp : uint8_t { kStencilKeep = 0, kStencilReplace = 2, kStencilIncrSat = 3, kStencilDecrSat = 4 };

// The first depth-state word of a stencil test: the same compare and pass operation on both
// faces, stencil-fail and depth-fail keep, depth and alpha tests off.
constexpr uint32_t EncodeStencilWord(StencilCompare compare, StencilOp pass) {
    constexpr int kFaceShift = 12;
    const uint32_t face =
        uint32_t{compare} << 6 | uint32_t{kStencilKeep} << 9 | uint32_t{kStencilKeep} << 12 | uint32_t{pass} << 15;
    return face | (face << kFaceShift);
}
// The second word: the reference and the read mask.
inline constexpr uint32_t kStencilReadMask = 0xFF;
constexpr uint32_t StencilSecondWord(uint32_t reference) { return (reference & 0xFF) | kStencilReadMask << 8; }

inline constexpr vorlin::DepthState kEverythingOff{0, 0};
// Submitting a mask: clear and replace with 1, increment a nested level, decrement on leaving one.
inline constexpr uint32_t kStencilSubmitFirst = EncodeStencilWord(kCompareAlways, kStencilReplace);
inline constexpr uint32_t kStencilSubmitNest = EncodeStencilWord(kCompareEqual, kStencilIncrSat);
inline constexpr uint32_t kStencilSubmitUnnest = EncodeStencilWord(kCompareEqual, kStencilDecrSat);
// Drawing inside the mask.
inline constexpr uint32_t kStencilInside = EncodeStencilWord(kCompareEqual, kStencilKeep);

// Write masks: all colour channels without depth writes while drawing, nothing while submitting.
inline constexpr uint32_t kWriteColour = 0xF;
inline constexpr uint32_t kWriteNothing = 0;

}  // namespace ui_programs
}  // namespace application
