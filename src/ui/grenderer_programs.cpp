// The UI renderer back-end's programs as GLSL text, their vertex layouts, and the blend table.
// Every vertex program places the position (x, y, 0, 1) by the combined matrix rows vc[0] and
// vc[1] and writes the same five outputs: the position, colours 0 and 1, texture coordinates 0
// and 1. The pixel programs share helpers: the colour transform (x * pc[2] + pc[3]), the discard
// of pixels whose tested alpha is below 4/255, and the pull toward white of the variants drawn
// under the multiply and darken modes.
#include "ui/grenderer_programs.h"

#include <array>
#include <string>

namespace application {
namespace ui_programs {
namespace {

using vorlin::VertexElement;

constexpr VertexElement kLayout1[] = {{0, kElementFloat2, kUsagePosition, 0}};
constexpr VertexElement kLayout2[] = {{0, kElementFloat2, kUsagePosition, 0},
                                      {8, kElementFloat2, kUsageTexCoord0, 0},
                                      {16, kElementUByte4N, kUsageColour0, 0}};
constexpr VertexElement kLayout3[] = {{0, kElementFloat2, kUsagePosition, 0}, {8, kElementUByte4N, kUsageColour0, 0}};
constexpr VertexElement kLayout4[] = {{0, kElementFloat2, kUsagePosition, 0},
                                      {8, kElementUByte4N, kUsageColour0, 0},
                                      {12, kElementUByte4N, kUsageColour1, 0}};

const VertexLayout kLayouts[kLayoutCount] = {
    {std::begin(kLayout1), std::end(kLayout1), 8},
    {std::begin(kLayout2), std::end(kLayout2), 20},
    {std::begin(kLayout3), std::end(kLayout3), 12},
    {std::begin(kLayout4), std::end(kLayout4), 16},
};

constexpr std::string_view kVertexPrologue = R"(#version 330 core
uniform vec4 vc[256];
in vec4 iPosition;
out vec4 vColour0;
out vec4 vColour1;
out vec2 vTexCoord0;
out vec2 vTexCoord1;
// Writes the placed position; answers the position as the programs read it.
vec4 place() {
    vec4 p = vec4(iPosition.xy, 0.0, 1.0);
    gl_Position = vec4(dot(vc[0], p), dot(vc[1], p), 0.0, 1.0);
    return p;
}
// Texture generation by the rows vc[r] and vc[r + 1].
vec2 texgen(vec4 p, int r) { return vec2(dot(vc[r], p), dot(vc[r + 1], p)); }
)";

struct VertexProgram {
    int layout;
    std::string_view body;
};

constexpr VertexProgram kVertexPrograms[kVertexProgramCount] = {
    {1, R"(
void main() {
    vec4 p = place();
    vColour0 = vec4(1.0);
    vColour1 = vec4(0.0);
    vTexCoord0 = texgen(p, 4);
    vTexCoord1 = vTexCoord0;
}
)"},
    {2, R"(
in vec4 iTexCoord0;
in vec4 iColor0;
void main() {
    place();
    vColour0 = iColor0;
    vColour1 = vec4(0.0);
    vTexCoord0 = iTexCoord0.xy;
    vTexCoord1 = iTexCoord0.xy;
}
)"},
    {3, R"(
in vec4 iColor0;
void main() {
    vec4 p = place();
    vColour0 = iColor0;
    vColour1 = vec4(0.0);
    vTexCoord0 = texgen(p, 4);
    vTexCoord1 = vTexCoord0;
}
)"},
    {4, R"(
in vec4 iColor0;
in vec4 iColor1;
void main() {
    vec4 p = place();
    vColour0 = iColor0;
    vColour1 = iColor1;
    vTexCoord0 = texgen(p, 4);
    vTexCoord1 = vTexCoord0;
}
)"},
    {4, R"(
in vec4 iColor0;
in vec4 iColor1;
void main() {
    vec4 p = place();
    vColour0 = iColor0;
    vColour1 = iColor1;
    vTexCoord0 = texgen(p, 4);
    vTexCoord1 = texgen(p, 6);
}
)"},
};

constexpr std::string_view kPixelPrologue = R"(#version 330 core
uniform vec4 pc[224];
uniform sampler2D s0;
uniform sampler2D s1;
in vec4 vColour0;
in vec4 vColour1;
in vec2 vTexCoord0;
in vec2 vTexCoord1;
out vec4 oC0;
vec4 cxform(vec4 c) { return c * pc[2] + pc[3]; }
// Each channel, alpha included, moves toward 1 as the alpha falls.
vec4 towardWhite(vec4 c) { return c.a * (c - vec4(1.0)) + vec4(1.0); }
// Pixels whose tested alpha is below 4/255 are not written.
void discardBelow(float a) { if (a < 4.0 / 255.0) discard; }
vec4 t0() { return texture(s0, vTexCoord0); }
vec4 t1() { return texture(s1, vTexCoord1); }
// The Gouraud colours: the colour with its alpha scaled by the factor's, a texture mixed in by the
// factor's blue, and two textures mixed the same way.
vec4 factored() { vec4 c = cxform(vColour0); return vec4(c.rgb, c.a * vColour1.a); }
vec4 mixedOne() { vec4 c = cxform(mix(vColour0, t0(), vColour1.b)); return vec4(c.rgb, c.a * vColour1.a); }
vec4 mixedTwo() { return cxform(mix(t1(), t0(), vColour1.b)); }
)";

// Programs 2 and 5, and 3 and 6, are the same text; each is created on its own.
constexpr std::string_view kPixelBodies[kPixelProgramCount] = {
    // 1: the solid colour.
    "void main() { vec4 c = pc[0]; discardBelow(c.a); oC0 = c; }\n",
    // 2: a bitmap fill.
    "void main() { vec4 c = cxform(t0()); discardBelow(c.a); oC0 = c; }\n",
    // 3: a bitmap fill toward white.
    "void main() { oC0 = towardWhite(cxform(t0())); }\n",
    // 4: glyphs: the vertex colour, its alpha scaled by the texel's.
    "void main() { vec4 c = cxform(vColour0); c.a *= t0().a; discardBelow(c.a); oC0 = c; }\n",
    // 5: a bitmap.
    "void main() { vec4 c = cxform(t0()); discardBelow(c.a); oC0 = c; }\n",
    // 6: a bitmap toward white.
    "void main() { oC0 = towardWhite(cxform(t0())); }\n",
    // 7: a Gouraud fill with a factor colour.
    "void main() { vec4 c = factored(); discardBelow(c.a); oC0 = c; }\n",
    // 8: a Gouraud fill of one colour, premultiplied.
    "void main() { vec4 c = cxform(vColour0); discardBelow(c.a); oC0 = vec4(c.rgb * c.a, c.a); }\n",
    // 9: a Gouraud fill with one texture.
    "void main() { vec4 c = mixedOne(); discardBelow(c.a); oC0 = c; }\n",
    // 10: a Gouraud fill with two textures.
    "void main() { vec4 c = mixedTwo(); discardBelow(c.a); oC0 = c; }\n",
    // 11 to 14: 7 to 10 toward white, with no discard.
    "void main() { oC0 = towardWhite(factored()); }\n",
    "void main() { vec4 c = towardWhite(cxform(vColour0)); oC0 = vec4(c.rgb * c.a, c.a); }\n",
    "void main() { oC0 = towardWhite(mixedOne()); }\n",
    "void main() { oC0 = towardWhite(mixedTwo()); }\n",
};

// The whole texts, put together once.
struct ProgramTexts {
    std::array<std::string, kVertexProgramCount> vertex;
    std::array<std::string, kPixelProgramCount> pixel;

    ProgramTexts() {
        for (int i = 0; i < kVertexProgramCount; ++i)
            vertex[i] = std::string(kVertexPrologue) + std::string(kVertexPrograms[i].body);
        for (int i = 0; i < kPixelProgramCount; ++i)
            pixel[i] = std::string(kPixelPrologue) + std::string(kPixelBodies[i]);
    }
};

const ProgramTexts& Texts() {
    static const ProgramTexts texts;
    return texts;
}

// Source alpha over inverse source alpha, for colour and alpha alike.
constexpr BlendState kNormal{kFactorSrcAlpha, kFactorInvSrcAlpha, kOpAdd, kFactorSrcAlpha, kFactorInvSrcAlpha, kOpAdd};

constexpr BlendState kBlendStates[kBlendModeCount] = {
    /* 0 none */ {kFactorSrcAlpha, kFactorInvSrcAlpha, kOpAdd, kFactorOne, kFactorOne, kOpMax},
    /* 1 normal */ kNormal,
    /* 2 layer */ kNormal,
    /* 3 multiply */ {kFactorDestColour, kFactorZero, kOpAdd, kFactorDestColour, kFactorZero, kOpAdd},
    /* 4 screen */ kNormal,
    /* 5 lighten */ {kFactorSrcAlpha, kFactorOne, kOpMax, kFactorSrcAlpha, kFactorOne, kOpMax},
    /* 6 darken */ {kFactorSrcAlpha, kFactorOne, kOpMin, kFactorSrcAlpha, kFactorOne, kOpMin},
    /* 7 difference */ kNormal,
    /* 8 add */ {kFactorSrcAlpha, kFactorOne, kOpAdd, kFactorZero, kFactorOne, kOpAdd},
    /* 9 subtract */ {kFactorSrcAlpha, kFactorOne, kOpRevSubtract, kFactorSrcAlpha, kFactorOne, kOpRevSubtract},
    /* 10 invert */ kNormal,
    /* 11 alpha */ {kFactorZero, kFactorOne, kOpAdd, kFactorZero, kFactorOne, kOpAdd},
    /* 12 erase */ {kFactorZero, kFactorOne, kOpAdd, kFactorZero, kFactorOne, kOpAdd},
    /* 13 overlay */ kNormal,
    /* 14 hardlight */ kNormal,
};

constexpr BlendState kOpaque{kFactorOne, kFactorZero, kOpAdd, kFactorOne, kFactorZero, kOpAdd};
static_assert(EncodeBlendWord(kOpaque) == kOpaqueBlendWord);

// The words, encoded once.
constexpr std::array<uint32_t, kBlendModeCount> kBlendWords = [] {
    std::array<uint32_t, kBlendModeCount> words{};
    for (int mode = 0; mode < kBlendModeCount; ++mode) words[mode] = EncodeBlendWord(kBlendStates[mode]);
    return words;
}();

int BlendRow(int mode) { return mode >= 0 && mode < kBlendModeCount ? mode : 0; }

}  // namespace

const VertexLayout& LayoutOf(int layout) { return kLayouts[layout - 1]; }

std::string_view VertexProgramText(int number) { return Texts().vertex[number - 1]; }

int VertexProgramLayout(int number) { return kVertexPrograms[number - 1].layout; }

std::string_view PixelProgramText(int number) { return Texts().pixel[number - 1]; }

const BlendState& BlendStateOf(int mode) { return kBlendStates[BlendRow(mode)]; }

const BlendState& OpaqueBlendState() { return kOpaque; }

uint32_t BlendWordOf(int mode) { return kBlendWords[BlendRow(mode)]; }

}  // namespace ui_programs
}  // namespace application
