// Shader text: the built-in presenter shaders and the prologue and epilogue the stand-in wraps
// around every shader. The engine's `main` is renamed so that the stand-in's own `main` can run it
// and then fix its results up:
// - vertex, where the driver cannot take the engine's conventions through its clip control and a
//   viewport at half a pixel: clip-space depth 0..1 becomes OpenGL's -1..1; y is flipped so that
//   row 0 of every surface is the top row; positions move by half a pixel, since pixel centres sit
//   on integer coordinates in the conventions the engine draws with;
// - pixel: the alpha test, which OpenGL's core profile no longer has, discards on oC0's alpha.
#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "backend.h"
#include "gfx/gfx.h"

namespace gfx {

std::string_view PresenterVertexShaderText() {
    return R"(#version 330 core
in vec4 iPosition;
in vec4 iTexCoord0;
out vec2 vTexCoord;
void main() {
    gl_Position = vec4(iPosition.xy, 0.0, 1.0);
    vTexCoord = iTexCoord0.xy;
}
)";
}

std::string_view PresenterPixelShaderText() {
    return R"(#version 330 core
uniform sampler2D s0;
in vec2 vTexCoord;
out vec4 oC0;
void main() {
    oC0 = vec4(texture(s0, vTexCoord).rgb, 1.0);
}
)";
}

namespace detail {
namespace {

constexpr std::string_view kVertexEpilogue = R"(
#undef main
#if GFX_POSITION_FIX
uniform vec4 gfx_PosFix;
#endif
void main() {
    gfx_shader_main();
#if GFX_POSITION_FIX
    vec4 p = gl_Position;
    gl_Position = vec4(p.x + gfx_PosFix.x * p.w, gfx_PosFix.y * p.w - p.y, 2.0 * p.z - p.w, p.w);
#endif
}
)";

constexpr std::string_view kPixelEpilogue = R"(
#undef main
uniform float gfx_AlphaRef;
void main() {
    gfx_shader_main();
#if GFX_ALPHA_FUNC != 0
    float a = floor(clamp(oC0.a, 0.0, 1.0) * 255.0 + 0.5);
    float r = gfx_AlphaRef;
    bool pass = GFX_ALPHA_FUNC == 8 || (GFX_ALPHA_FUNC == 2 && a < r) || (GFX_ALPHA_FUNC == 3 && a == r) ||
                (GFX_ALPHA_FUNC == 4 && a <= r) || (GFX_ALPHA_FUNC == 5 && a > r) ||
                (GFX_ALPHA_FUNC == 6 && a != r) || (GFX_ALPHA_FUNC == 7 && a >= r);
    if (!pass) discard;
#endif
}
)";

// The text's tokens, comments left out: words (identifiers and numbers) and single other
// characters; a preprocessor line other than #version gives a "#" token.
std::vector<std::string> Tokens(std::string_view text) {
    std::vector<std::string> tokens;
    auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    bool lineStart = true;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (text.compare(i, 2, "//") == 0) {
            i = std::min(text.find('\n', i), text.size());
        } else if (text.compare(i, 2, "/*") == 0) {
            const size_t close = text.find("*/", i + 2);
            i = close == std::string_view::npos ? text.size() : close + 2;
        } else if (c == '#' && lineStart) {
            const size_t end = std::min(text.find('\n', i), text.size());
            if (text.substr(i, end - i).find("version") == std::string_view::npos) tokens.emplace_back("#");
            i = end;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            lineStart = lineStart || c == '\n';
            ++i;
            continue;
        } else if (word(c)) {
            const size_t from = i;
            while (i < text.size() && word(text[i])) ++i;
            tokens.emplace_back(text.substr(from, i - from));
        } else {
            tokens.emplace_back(1, c);
            ++i;
        }
        lineStart = false;
    }
    return tokens;
}

// Whether the tokens from `at` on spell `pattern` (space-separated; "*" stands for any word).
bool Spells(const std::vector<std::string>& tokens, size_t at, std::string_view pattern) {
    size_t from = 0;
    while (from < pattern.size()) {
        const size_t end = std::min(pattern.find(' ', from), pattern.size());
        const std::string_view expected = pattern.substr(from, end - from);
        if (at >= tokens.size()) return false;
        const std::string& token = tokens[at++];
        const bool any = expected == "*" && (std::isalpha(static_cast<unsigned char>(token[0])) || token[0] == '_');
        if (!any && token != expected) return false;
        from = end + 1;
    }
    return true;
}

bool SpellsSomewhere(const std::vector<std::string>& tokens, std::string_view pattern) {
    for (size_t at = 0; at < tokens.size(); ++at)
        if (Spells(tokens, at, pattern)) return true;
    return false;
}

}  // namespace

bool IsTexture0PassThrough(std::string_view text) {
    const std::vector<std::string> tokens = Tokens(text);
    if (std::count(tokens.begin(), tokens.end(), "#") != 0) return false;
    // The one call of that name is main's own: no other function stands in for the built-in.
    if (std::count(tokens.begin(), tokens.end(), "texture") != 1) return false;
    constexpr std::string_view kBody = "{ oC0 = texture ( s0 , * ) ; }";
    const bool passes = SpellsSomewhere(tokens, std::string("void main ( ) ").append(kBody)) ||
                        SpellsSomewhere(tokens, std::string("void main ( void ) ").append(kBody));
    return passes && SpellsSomewhere(tokens, "uniform sampler2D s0 ;") && SpellsSomewhere(tokens, "out vec4 oC0 ;");
}

std::string ComposeShader(ShaderStage stage, std::string_view text, uint32_t alpha_compare, bool position_fix) {
    std::string out;
    out.reserve(text.size() + 600);
    size_t body = 0;
    size_t version = text.find("#version");
    if (version != std::string_view::npos) {
        size_t end = text.find('\n', version);
        body = end == std::string_view::npos ? text.size() : end + 1;
        out.append(text.substr(0, body));
        if (end == std::string_view::npos) out += '\n';
    } else {
        out += "#version 330 core\n";
    }
    out += "#define main gfx_shader_main\n";
    if (stage == ShaderStage::kVertex) out += position_fix ? "#define GFX_POSITION_FIX 1\n" : "#define GFX_POSITION_FIX 0\n";
    if (stage == ShaderStage::kPixel) out += "#define GFX_ALPHA_FUNC " + std::to_string(alpha_compare) + "\n";
    size_t body_line = 1;
    for (size_t i = 0; i < body; ++i) body_line += text[i] == '\n';
    out += "#line " + std::to_string(body_line) + "\n";
    out.append(text.substr(body));
    out.append(stage == ShaderStage::kVertex ? kVertexEpilogue : kPixelEpilogue);
    return out;
}

}  // namespace detail
}  // namespace gfx
