// What the device hands to OpenGL, as the recording back end keeps it for tests. Enumerated values
// are OpenGL's own (GL_SRC_ALPHA, GL_LEQUAL, ...).
#pragma once

#include <cstdint>
#include <vector>

namespace gfx {

struct GlStencilFace {
    uint32_t func = 0;
    int ref = 0;
    uint32_t read_mask = 0;
    uint32_t fail = 0;
    uint32_t depth_fail = 0;
    uint32_t pass = 0;
    friend bool operator==(const GlStencilFace&, const GlStencilFace&) = default;
};

// The fixed-function OpenGL state a draw runs with. Rectangles are x, y, width, height in rows
// from the top of the target (the stand-in stores every surface top row first).
struct GlState {
    bool blend = false;
    uint32_t blend_src_rgb = 0, blend_dst_rgb = 0, blend_src_alpha = 0, blend_dst_alpha = 0;
    uint32_t blend_eq_rgb = 0, blend_eq_alpha = 0;
    bool depth_test = false;
    uint32_t depth_func = 0;
    bool depth_write = true;
    bool stencil_test = false;
    GlStencilFace front, back;
    uint32_t stencil_write_mask = 0xFF;
    bool color_mask[4] = {true, true, true, true};
    bool cull = false;
    uint32_t cull_face = 0;
    uint32_t polygon_mode = 0;
    bool scissor_test = false;
    int scissor[4] = {0, 0, 0, 0};
    int viewport[4] = {0, 0, 0, 0};
    float depth_range[2] = {0.0f, 1.0f};
    uint32_t alpha_func = 0;  // 0: no alpha test; else the comparison, done in the pixel shader
    float alpha_ref = 0.0f;   // 0..1
    friend bool operator==(const GlState&, const GlState&) = default;
};

enum class RecordedOp : uint8_t {
    kBindTargets,
    kClear,
    kDraw,
    kPresent,
    kBindTexture,
    kUploadTexture,
    kDestroyObject,
    kCopy,  // count: pixels copied
};

struct RecordedCall {
    RecordedOp op = RecordedOp::kDraw;
    GlState state;                       // the state in force (clears and draws)
    uint32_t mode = 0;                   // draw: primitive mode; clear: buffer bits; bind texture: stage;
                                         // present: 1 when a texture level was shown, 2 the back buffer
    int first = 0;                       // draw: first vertex; upload: level
    int count = 0;                       // draw: vertex count; bind targets: colour attachments bound
    uint32_t color = 0;                  // clear: 0xAARRGGBB
    float depth = 0.0f;                  // clear
    int stencil = 0;                     // clear
    uint32_t sampler[4] = {0, 0, 0, 0};  // bind texture: mag, min, wrap s, wrap t (GL values)
};

class RecordingLog {
public:
    std::vector<RecordedCall> calls;

    void Reset() { calls.clear(); }
    // The last call of this kind, or null.
    const RecordedCall* Last(RecordedOp op) const {
        for (auto it = calls.rbegin(); it != calls.rend(); ++it)
            if (it->op == op) return &*it;
        return nullptr;
    }
    int Count(RecordedOp op) const {
        int n = 0;
        for (const auto& c : calls) n += c.op == op;
        return n;
    }
};

}  // namespace gfx
