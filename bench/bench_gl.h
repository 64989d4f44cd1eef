// The raw OpenGL pieces the benchmarks' plain loops share: the textured quad shaders (the inputs
// named as the graphics stand-in binds them), a program from them, a texture whose alpha falls off
// from the centre, and an offscreen colour buffer with a depth and stencil buffer, as the engine's
// screen target has.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace bench_gl {

inline constexpr const char* kQuadVertexText = R"(#version 330 core
in vec4 iPosition;
in vec4 iTexCoord0;
out vec2 uv;
void main() {
    gl_Position = vec4(iPosition.xy, 0.0, 1.0);
    uv = iTexCoord0.xy;
}
)";

inline constexpr const char* kQuadPixelText = R"(#version 330 core
uniform sampler2D s0;
in vec2 uv;
out vec4 oC0;
void main() {
    oC0 = texture(s0, uv);
}
)";

// The locations of the quads' inputs (position and first texture coordinate).
inline constexpr GLuint kPositionLocation = 0;
inline constexpr GLuint kTexCoordLocation = 7;

// The quad program, in use and sampling unit 0.
inline GLuint MakeQuadProgram() {
    const GLuint program = glCreateProgram();
    for (auto [type, text] :
         {std::pair{GL_VERTEX_SHADER, kQuadVertexText}, std::pair{GL_FRAGMENT_SHADER, kQuadPixelText}}) {
        GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        glDeleteShader(shader);
    }
    glBindAttribLocation(program, kPositionLocation, "iPosition");
    glBindAttribLocation(program, kTexCoordLocation, "iTexCoord0");
    glLinkProgram(program);
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "s0"), 0);
    return program;
}

// A side x side texture whose alpha falls off from the centre, as 0xAARRGGBB.
inline std::vector<uint32_t> MakeTexels(int side) {
    std::vector<uint32_t> texels(static_cast<size_t>(side * side));
    const int centre = side / 2, scale = std::max(1, 256 / side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            int d = std::abs(x - centre) + std::abs(y - centre);
            uint32_t a = static_cast<uint32_t>(255 - std::min(255, d * scale));
            texels[static_cast<size_t>(y * side + x)] =
                a << 24 | static_cast<uint32_t>(x * scale) << 16 | static_cast<uint32_t>(y * scale) << 8 | 0x80;
        }
    return texels;
}

// That texture, bound to unit 0 with nearest sampling.
inline GLuint MakeQuadTexture(int side) {
    std::vector<uint32_t> texels = MakeTexels(side);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, side, side, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    return texture;
}

// One vertex of a textured quad: clip-space position and texture coordinates.
struct QuadVertex {
    float x, y, u, v;
};

// A vertex array of the vertices in a buffer of its own, its inputs bound as the quad program
// reads them; leaves both bound.
inline void UploadQuadVertices(GLuint vao, GLuint vbo, const std::vector<QuadVertex>& vertices) {
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(QuadVertex)), vertices.data(),
                 GL_STATIC_DRAW);
    glVertexAttribPointer(kPositionLocation, 2, GL_FLOAT, GL_FALSE, sizeof(QuadVertex), nullptr);
    glVertexAttribPointer(kTexCoordLocation, 2, GL_FLOAT, GL_FALSE, sizeof(QuadVertex),
                          reinterpret_cast<const void*>(offsetof(QuadVertex, u)));
    glEnableVertexAttribArray(kPositionLocation);
    glEnableVertexAttribArray(kTexCoordLocation);
}

// An offscreen target of width x height: a colour buffer with a depth and stencil buffer, bound
// for drawing with the viewport over it; false when incomplete.
struct ScreenTarget {
    GLuint fbo = 0, colour = 0, depth = 0;

    bool Make(int width, int height) {
        glGenRenderbuffers(1, &colour);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
        glViewport(0, 0, width, height);
        return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }

    // Copies the colour into the window's back buffer, flipped (the target's row 0 is on top).
    void BlitToWindow(int width, int height) const {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBlitFramebuffer(0, 0, width, height, 0, height, width, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    }
};

}  // namespace bench_gl
