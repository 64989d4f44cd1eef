// The interface between the device (semantics, validation, lifetimes) and what draws: OpenGL or
// the recording back end. Object ids are the back end's own; 0 is never a valid id.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "gfx/recording.h"
#include "gfx/types.h"

struct SDL_Window;

namespace gfx {
struct SystemOptions;
}  // namespace gfx

namespace gfx::detail {

struct TextureSpec {
    Format format = Format::kUnknown;
    int width = 0;
    int height = 0;
    int levels = 1;
};

struct Attachment {
    enum Kind : uint8_t { kNone, kTexture, kRenderbuffer };
    Kind kind = kNone;
    uint32_t id = 0;
    int level = 0;
    friend bool operator==(const Attachment&, const Attachment&) = default;
};

struct TargetSet {
    std::array<Attachment, kMaxRenderTargets> color;
    Attachment depth;
    bool depth_has_stencil = false;
    friend bool operator==(const TargetSet&, const TargetSet&) = default;
};

// Sampling of one stage, in OpenGL's values.
struct SamplerSpec {
    uint32_t mag = 0, min = 0, wrap_s = 0, wrap_t = 0, wrap_r = 0;
    uint32_t border_argb = 0;
    friend bool operator==(const SamplerSpec&, const SamplerSpec&) = default;
};

struct VertexAttrib {
    int location = 0;
    int size = 4;
    uint32_t type = 0;  // GL type
    bool normalized = false;
    uint32_t offset = 0;
    friend bool operator==(const VertexAttrib&, const VertexAttrib&) = default;
};

struct VertexInput {
    uint32_t buffer = 0;
    uint32_t stride = 0;
    int attrib_count = 0;
    std::array<VertexAttrib, 16> attribs{};
    friend bool operator==(const VertexInput&, const VertexInput&) = default;
};

enum class ShaderStage : uint8_t { kVertex, kPixel };

class GpuBackend {
public:
    virtual ~GpuBackend() = default;

    virtual bool SupportsCompressed() const = 0;
    // True when vertex shaders must move their own positions into OpenGL's conventions (the
    // driver has no clip control or no viewport at fractions of a pixel).
    virtual bool NeedsPositionFix() const { return false; }
    virtual RecordingLog* log() { return nullptr; }
    // Makes the drawing context current on the calling thread; false when it cannot be.
    virtual bool MakeCurrent() { return true; }
    virtual void ReleaseCurrent() {}

    virtual uint32_t CreateTexture(const TextureSpec& spec) = 0;
    // Level data laid out at RowPitch(spec.format, level width).
    virtual void UploadTexture(uint32_t id, const TextureSpec& spec, int level, const uint8_t* data) = 0;
    virtual void DestroyTexture(uint32_t id) = 0;
    virtual uint32_t CreateRenderbuffer(Format format, int width, int height) = 0;
    virtual void DestroyRenderbuffer(uint32_t id) = 0;
    virtual uint32_t CreateBuffer(uint32_t size) = 0;
    virtual void UploadBuffer(uint32_t id, uint32_t offset, const void* data, uint32_t size) = 0;
    virtual void DestroyBuffer(uint32_t id) = 0;

    virtual bool CompileStage(ShaderStage stage, const std::string& text, std::string* log) = 0;
    virtual uint32_t LinkProgram(const std::string& vertex, const std::string& pixel, std::string* log) = 0;
    virtual void DestroyProgram(uint32_t id) = 0;

    virtual void BindTargets(const TargetSet& targets) = 0;
    virtual void ApplyState(const GlState& state) = 0;
    virtual void BindTexture(int stage, uint32_t texture, const SamplerSpec& sampler) = 0;
    virtual void UseProgram(uint32_t program) = 0;
    // Constants of the program in use, registers [first, first + count).
    virtual void UploadConstants(ShaderStage stage, int first, int count, const float* data) = 0;
    // Half-pixel and orientation fix of the viewport, and the alpha-test reference (0..255).
    virtual void SetFixups(float inv_width, float inv_height, float alpha_ref) = 0;
    virtual void SetVertexInput(const VertexInput& input) = 0;
    virtual void Draw(uint32_t mode, int first, int count) = 0;
    // Clears `rect` (x, y, width, height) of the bound targets, whatever the masks in force.
    virtual void Clear(uint32_t bits, uint32_t argb, float depth, int stencil, const int rect[4]) = 0;
    // Shows a colour attachment of width x height (the back buffer, or a texture level copied into
    // it) in the window, scaled into the window's client size with its aspect kept (LetterboxRect);
    // ends the frame.
    virtual void Present(const Attachment& shown, int width, int height, int window_width, int window_height) = 0;
    // Copies the colour of one attachment into another of the same size.
    virtual void CopyColor(const Attachment& source, const Attachment& destination, int width, int height) = 0;
    virtual void SetSwapInterval(int interval) = 0;
    // Reads a colour attachment as 0xAARRGGBB pixels, top row first.
    virtual bool ReadPixels(const Attachment& attachment, int width, int height, uint32_t* out) = 0;
};

// Where a picture goes in a window: x and y from the window's top-left corner, width and height.
struct PresentRect {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const PresentRect&, const PresentRect&) = default;
};

// The largest rectangle of the picture's aspect that fits the window, centred: black bars fill
// the rest, above and below or left and right. An empty picture or window gives the whole window.
PresentRect LetterboxRect(int picture_width, int picture_height, int window_width, int window_height);

std::unique_ptr<GpuBackend> MakeRecordingBackend();
// Null (with a reason) when no OpenGL 3.3 core context can be made on the window. A window that
// is not seen (SDL's offscreen driver) is not copied to when presenting.
std::unique_ptr<GpuBackend> MakeGlBackend(SDL_Window* window, const SystemOptions& options, bool window_seen,
                                          std::string* error);

// Shader text as the back end compiles it: the engine's text with the stand-in's prologue and
// epilogue (depth range, orientation and half-pixel fix; alpha test).
std::string ComposeShader(ShaderStage stage, std::string_view text, uint32_t alpha_compare, bool position_fix);

// Whether a pixel shader's text does nothing but write the texel of sampler s0 as its colour
// (`oC0 = texture(s0, coordinates);` as the whole of main, nothing redefined).
bool IsTexture0PassThrough(std::string_view text);

}  // namespace gfx::detail
