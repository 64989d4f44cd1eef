// The OpenGL 3.3 core back end. Every surface is stored top row first, so rectangles from the
// device pass straight through; only presenting into the window flips the picture.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "backend.h"
#include "dxt.h"
#include "gfx/gfx.h"

namespace gfx::detail {
namespace {

// Carries out the device's drawing, uploads and copies in OpenGL, and mirrors much of what OpenGL
// holds so that calls which would change nothing are left out. The constructor probes the driver
// and settles who decodes compressed textures and whether the half-pixel shift sits in the
// viewport or in the shaders. ApplyState, BindTexture, UseProgram, UploadConstants and
// SetVertexInput update OpenGL and its mirror together, and Draw uses what they last set. Clears,
// copies and presenting go past the mirror and put OpenGL back before they return. The context
// must be current on the calling thread.
struct GlFormat {
    GLenum internal;
    GLenum format;
    GLenum type;
    GLint swizzle[4];
};

// Storage of each format; compressed formats decoded in software use the A8R8G8B8 row.
GlFormat DescribeGl(Format format) {
    switch (format) {
        case Format::kX8R8G8B8:
            // The fourth byte is stored as uploaded, but the swizzle makes alpha read as 1.
            return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
        case Format::kA8B8G8R8:
            return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
        case Format::kQ8W8V8U8:
            return {GL_RGBA8_SNORM, GL_RGBA, GL_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
        case Format::kL8:
            return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_RED, GL_RED, GL_RED, GL_ONE}};
        case Format::kA8:
            // The alpha sits in the red channel; the swizzle moves it to alpha and makes the
            // colour read as 0.
            return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED}};
        case Format::kDxt1:
            // A format of 0 marks compressed storage: CreateTexture and UploadTexture test for it
            // to choose the compressed calls.
            return {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
        case Format::kDxt3:
            return {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
        case Format::kDxt5:
            return {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
        default:
            // BGRA bytes are 0xAARRGGBB words in little-endian memory, which is also what
            // DecodeCompressedLevel writes.
            return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
    }
}

// The formats made of blocks are the ones with more than one texel along a block's side.
bool IsCompressed(Format format) { return DescribeFormat(format).block_size > 1; }

// Names the software rasterisers give as their GL renderer.
constexpr const char* kSoftwareRasterisers[] = {"llvmpipe", "softpipe", "swrast"};

bool IsSoftwareRasteriser(const char* renderer) {
    // A driver that gives no name is treated as hardware. The names are searched for as
    // substrings, because a renderer string usually carries more than the bare name.
    if (!renderer) return false;
    return std::any_of(std::begin(kSoftwareRasterisers), std::end(kSoftwareRasterisers),
                       [renderer](const char* name) { return std::strstr(renderer, name) != nullptr; });
}

// Whether the driver decodes the block-compressed textures, when it offers them (see BlockDecoding).
bool DriverDecodesBlocks(BlockDecoding decoding, const char* renderer) {
    switch (decoding) {
        case BlockDecoding::kStandIn:
            return false;
        case BlockDecoding::kDriver:
            return true;
        case BlockDecoding::kAuto:
            break;
    }
    // On a software rasteriser the blocks are unpacked by DecodeCompressedLevel at upload, so that
    // sampling reads plain pixels.
    return !IsSoftwareRasteriser(renderer);
}

// Names of the vertex inputs, in the order of their locations (usage slots).
constexpr const char* kInputNames[] = {"iPosition",    "iNormal",       "iColor0",    "iColor1",    "iPSize",
                                       "iBlendWeight", "iBlendIndices", "iTexCoord0", "iTexCoord1", "iTexCoord2",
                                       "iTexCoord3",   "iTexCoord4",    "iTexCoord5", "iTexCoord6", "iTexCoord7"};

// The finest sub-pixel grid (in bits) of the rasteriser and the viewport that can stand in for
// the shaders' half-pixel fix: half a pixel less one step must be exact.
constexpr int kLeastGridBits = 4;

// Texture unit used for creating and filling textures, so that the stages' bindings stay put.
constexpr int kScratchUnit = kMaxTextureStages;

// Owns the context, which the destructor deletes, but not the window. Ids of textures,
// renderbuffers and programs are OpenGL names; buffer ids are numbers of its own, because several
// buffers can lie in one OpenGL buffer.
class GlBackend final : public GpuBackend {
public:
    // The context has to be current already, as the body calls OpenGL from its first lines.
    GlBackend(SDL_Window* window, SDL_GLContext context, const SystemOptions& options, bool window_seen)
        : window_(window), context_(context), windowSeen_(window_seen) {
        GLint extensions = 0;
        // A core profile has no single extension string, so the names are fetched one by one by
        // index.
        glGetIntegerv(GL_NUM_EXTENSIONS, &extensions);
        bool clipControl = false, fractionalViewport = false;
        for (GLint i = 0; i < extensions; ++i) {
            const char* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
            if (!name) continue;
            if (std::strcmp(name, "GL_EXT_texture_compression_s3tc") == 0) nativeCompressed_ = true;
            if (std::strcmp(name, "GL_ARB_clip_control") == 0) clipControl = true;
            if (std::strcmp(name, "GL_ARB_viewport_array") == 0) fractionalViewport = true;
        }
        // The engine's conventions (depth 0..1, row 0 on top, pixel centres on integers) through
        // the clip control and a viewport moved by half a pixel, or else in every vertex shader.
        GLint rasterBits = 0, viewportBits = 0;
        glGetIntegerv(GL_SUBPIXEL_BITS, &rasterBits);
        if (fractionalViewport) glGetIntegerv(GL_VIEWPORT_SUBPIXEL_BITS, &viewportBits);
        // Both grids must be fine enough, so the coarser one decides. Without the viewport
        // extension viewportBits stays 0, which leads to the fix in the shaders.
        const int gridBits = std::min(rasterBits, viewportBits);
        positionFix_ = options.fix_positions_in_shaders || !(clipControl && gridBits >= kLeastGridBits);
        if (!positionFix_) {
            glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
            // With 8 bits the shift is 0.5 - 1/256 = 0.49609375, which the grid can hold exactly.
            centreShift_ = 0.5f - 1.0f / static_cast<float>(1 << gridBits);
        }
        const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        // The extension must be there before the option is asked: even kDriver cannot switch on
        // decoding that the driver does not offer.
        nativeCompressed_ = nativeCompressed_ && DriverDecodesBlocks(options.block_decoding, renderer);
        glGenVertexArrays(1, &vao_);
        // The core profile needs a vertex array for drawing. This one stays bound for good, which
        // is why enabledAttribs_ and glInput_ can describe its contents.
        glBindVertexArray(vao_);
        glGenFramebuffers(1, &readFbo_);
        // Rows are handed over without padding. The default alignment of 4 would take a 5-byte row
        // of an L8 level to be 8 bytes long.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // Clockwise on screen, top row first, is counter-clockwise to OpenGL; the clip control's
        // upper-left origin turns the facing round again.
        glFrontFace(positionFix_ ? GL_CCW : GL_CW);
        // A new context has nothing bound to its units, so zeros make the mirror true from the
        // start; the arrays have no initialisers of their own.
        stageTexture_.fill(0);
        stageSampler_.fill(0);
    }

    // The device made the context current on this thread first, unless its window is lost.
    ~GlBackend() override { SDL_GL_DeleteContext(context_); }

    bool SupportsCompressed() const override { return nativeCompressed_; }
    bool NeedsPositionFix() const override { return positionFix_; }
    // SDL reports success as 0.
    bool MakeCurrent() override { return SDL_GL_MakeCurrent(window_, context_) == 0; }
    void ReleaseCurrent() override { SDL_GL_MakeCurrent(window_, nullptr); }

    // Allocates storage for each level, to be filled by UploadTexture. Uncompressed levels have
    // undefined contents until then, compressed ones start as zero blocks.
    uint32_t CreateTexture(const TextureSpec& spec) override {
        GLuint id = 0;
        glGenTextures(1, &id);
        glActiveTexture(GL_TEXTURE0 + kScratchUnit);
        glBindTexture(GL_TEXTURE_2D, id);
        // Without this limit a texture whose levels stop short of 1x1 would count as incomplete
        // under a mipmapping filter.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, spec.levels - 1);
        // For blocks the driver does not decode this is the A8R8G8B8 row, so the level is
        // allocated as plain pixels.
        GlFormat gl = Storage(spec.format);
        glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, gl.swizzle);
        for (int level = 0; level < spec.levels; ++level) {
            int w = LevelExtent(spec.width, level), h = LevelExtent(spec.height, level);
            if (gl.format == 0) {
                // The byte count passed must be exactly what OpenGL works out for w x h, partial
                // blocks rounded up; LevelBytes does the same rounding.
                std::vector<uint8_t> zero(LevelBytes(spec.format, w, h));
                glCompressedTexImage2D(GL_TEXTURE_2D, level, gl.internal, w, h, 0, static_cast<GLsizei>(zero.size()),
                                       zero.data());
            } else {
                glTexImage2D(GL_TEXTURE_2D, level, static_cast<GLint>(gl.internal), w, h, 0, gl.format, gl.type,
                             nullptr);
            }
        }
        // The scratch unit is left empty, so the texture is not held by a binding that the mirror
        // does not know of.
        glBindTexture(GL_TEXTURE_2D, 0);
        return id;
    }

    // Replaces a whole level. The data must hold LevelBytes bytes in the format of the spec, and
    // the spec must be the one the texture was created with, since the kind of storage is worked
    // out from it again.
    void UploadTexture(uint32_t id, const TextureSpec& spec, int level, const uint8_t* data) override {
        int w = LevelExtent(spec.width, level), h = LevelExtent(spec.height, level);
        GlFormat gl = Storage(spec.format);
        glActiveTexture(GL_TEXTURE0 + kScratchUnit);
        glBindTexture(GL_TEXTURE_2D, id);
        if (gl.format == 0) {
            glCompressedTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, gl.internal,
                                      static_cast<GLsizei>(LevelBytes(spec.format, w, h)), data);
        } else if (IsCompressed(spec.format)) {
            // The storage holds plain pixels here, so the blocks are unpacked into w x h words
            // before they are sent.
            std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
            DecodeCompressedLevel(spec.format, data, w, h, pixels.data());
            glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels.data());
        } else {
            glTexSubImage2D(GL_TEXTURE_2D, level, 0, 0, w, h, gl.format, gl.type, data);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }

    void DestroyTexture(uint32_t id) override {
        // Framebuffers are dropped while the id still means this texture. OpenGL may give the name
        // out again, and a kept framebuffer would then match a set that holds the new texture.
        ForgetFramebuffers({Attachment::kTexture, id, 0});
        // Deleting a texture unbinds it from the units of the current context. The mirror has to
        // follow, or BindTexture would skip binding a later texture with the same name.
        for (GLuint& t : stageTexture_)
            if (t == id) t = 0;
        glDeleteTextures(1, &id);
    }

    // Formats other than the two depth formats get RGBA8 storage.
    uint32_t CreateRenderbuffer(Format format, int width, int height) override {
        GLenum internal = format == Format::kD16     ? GL_DEPTH_COMPONENT16
                          : format == Format::kD24S8 ? GL_DEPTH24_STENCIL8
                                                     : GL_RGBA8;
        GLuint id = 0;
        glGenRenderbuffers(1, &id);
        glBindRenderbuffer(GL_RENDERBUFFER, id);
        glRenderbufferStorage(GL_RENDERBUFFER, internal, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        return id;
    }

    void DestroyRenderbuffer(uint32_t id) override {
        // As with textures, the name may come back for another object, so framebuffers built on it
        // must go first.
        ForgetFramebuffers({Attachment::kRenderbuffer, id, 0});
        glDeleteRenderbuffers(1, &id);
    }

    // A small buffer is a region of a shared OpenGL buffer, so that draws from different buffers of
    // one layout keep the same vertex inputs and only start at another vertex; a large one has an
    // OpenGL buffer of its own.
    uint32_t CreateBuffer(uint32_t size) override {
        Region region;
        if (size <= kRegionMost) {
            // Sizes are rounded up to a multiple of 240, with 0 counted as 1: 1000 bytes take a
            // region of 1200, and an empty buffer one of 240.
            region = TakeRegion((std::max<uint32_t>(size, 1) + kRegionAlign - 1) / kRegionAlign * kRegionAlign);
        } else {
            glGenBuffers(1, &region.buffer);
            BindArrayBuffer(region.buffer);
            // The region's base and slot stay 0, which tells DestroyBuffer that this OpenGL buffer
            // can be deleted.
            glBufferData(GL_ARRAY_BUFFER, size, nullptr, GL_DYNAMIC_DRAW);
        }
        // The OpenGL name cannot serve as the id, as regions of one shared buffer have it in
        // common.
        const uint32_t id = nextBufferId_++;
        buffers_.emplace(id, region);
        return id;
    }

    // The array binding is left on the buffer filled: the vertex array keeps the buffers its
    // inputs were set from, and setting inputs binds their buffer first.
    void UploadBuffer(uint32_t id, uint32_t offset, const void* data, uint32_t size) override {
        auto it = buffers_.find(id);
        // An unknown id is ignored.
        if (it == buffers_.end()) return;
        BindArrayBuffer(it->second.buffer);
        // The caller's offset counts from the start of its own buffer. Offset plus size must stay
        // within the size given at creation, because another buffer's region may follow directly.
        glBufferSubData(GL_ARRAY_BUFFER, it->second.base + offset, size, data);
    }

    void DestroyBuffer(uint32_t id) override {
        auto it = buffers_.find(id);
        if (it == buffers_.end()) return;
        const Region region = it->second;
        buffers_.erase(it);
        // Makes the next SetVertexInput look its buffer up again instead of returning early on an
        // equal input.
        if (input_.buffer == id) inputValid_ = false;
        // A region goes back to the list of its size for TakeRegion to hand out again; the shared
        // OpenGL buffer lives on.
        if (region.slot) {
            freeRegions_[region.slot].push_back(region);
            return;
        }
        // OpenGL drops the binding along with the buffer and may reuse the name, so both mirrors
        // must forget it, or a later buffer with that name would pass for bound.
        if (arrayBuffer_ == region.buffer) arrayBuffer_ = 0;
        if (glInput_.buffer == region.buffer) glInputValid_ = false;
        glDeleteBuffers(1, &region.buffer);
    }

    // Only answers whether the text compiles, with the messages in the log if not; the shader
    // itself is thrown away, and LinkProgram compiles again.
    bool CompileStage(ShaderStage stage, const std::string& text, std::string* log) override {
        GLuint shader = Compile(stage, text, log);
        if (shader) glDeleteShader(shader);
        return shader != 0;
    }

    uint32_t LinkProgram(const std::string& vertex, const std::string& pixel, std::string* log) override {
        GLuint vs = Compile(ShaderStage::kVertex, vertex, log);
        // The pixel stage is compiled only after the vertex stage has succeeded, so the log holds
        // the messages of the first stage that failed.
        GLuint ps = vs ? Compile(ShaderStage::kPixel, pixel, log) : 0;
        if (!ps) {
            if (vs) glDeleteShader(vs);
            return 0;
        }
        GLuint id = glCreateProgram();
        glAttachShader(id, vs);
        glAttachShader(id, ps);
        // Locations take effect at linking, so both loops must run before glLinkProgram. Fixed
        // locations let one vertex layout serve different programs; names the shader does not use
        // are ignored.
        for (GLuint i = 0; i < std::size(kInputNames); ++i) glBindAttribLocation(id, i, kInputNames[i]);
        for (GLuint i = 0; i < kMaxRenderTargets; ++i) {
            std::string name = "oC" + std::to_string(i);
            glBindFragDataLocation(id, i, name.c_str());
        }
        glLinkProgram(id);
        // Attached shaders are only marked for deletion and go when the program does, so this
        // covers success and failure alike.
        glDeleteShader(vs);
        glDeleteShader(ps);
        GLint ok = 0;
        glGetProgramiv(id, GL_LINK_STATUS, &ok);
        if (!ok) {
            if (log) *log = InfoLog(id, true);
            glDeleteProgram(id);
            return 0;
        }
        Program program;
        program.id = id;
        program.vc = glGetUniformLocation(id, "vc");
        program.pc = glGetUniformLocation(id, "pc");
        program.pos_fix = glGetUniformLocation(id, "gfx_PosFix");
        program.alpha_ref = glGetUniformLocation(id, "gfx_AlphaRef");
        // The sizes are what the linker kept, which can be less than the shader declares;
        // UploadConstants cuts its range to them.
        program.vc_size = ArraySize(id, "vc");
        program.pc_size = ArraySize(id, "pc");
        program.vc_held.assign(static_cast<size_t>(program.vc_size) * 4, 0.0f);
        program.pc_held.assign(static_cast<size_t>(program.pc_size) * 4, 0.0f);
        // Uniforms can be set only on the program in use. Sampler s0 reads unit 0, s1 unit 1 and
        // so on, which matches the stage numbers of BindTexture and never changes afterwards.
        glUseProgram(id);
        for (int i = 0; i < kMaxTextureStages; ++i) {
            std::string name = "s" + std::to_string(i);
            GLint location = glGetUniformLocation(id, name.c_str());
            if (location >= 0) glUniform1i(location, i);
        }
        // Goes back to the program that current_ stands for, so linking in the middle of a frame
        // does not disturb UseProgram's mirror.
        glUseProgram(current_ ? current_->id : 0);
        // Adding to the map does not move its elements, so current_ keeps pointing at the right
        // one.
        programs_[id] = program;
        return id;
    }

    void DestroyProgram(uint32_t id) override {
        // current_ points into programs_, so it has to be cleared before the entry is erased.
        if (current_ && current_->id == id) {
            glUseProgram(0);
            current_ = nullptr;
        }
        programs_.erase(id);
        glDeleteProgram(id);
    }

    // A framebuffer is made the first time a set of targets is seen and reused until one of its
    // objects is destroyed. boundFbo_ records the choice, for Present, CopyColor and ReadPixels to
    // return to.
    void BindTargets(const TargetSet& targets) override {
        GLuint fbo = 0;
        for (const auto& [set, id] : framebuffers_)
            if (set == targets) fbo = id;
        if (!fbo) fbo = MakeFramebuffer(targets);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        boundFbo_ = fbo;
    }

    void ApplyState(const GlState& s) override {
        const GlState& a = applied_;
        // Until a first state has been applied there is nothing to compare with, so each setting
        // is sent.
        bool all = !stateValid_;
        if (all || s.blend != a.blend) Toggle(GL_BLEND, s.blend);
        // The four factors go out in one call, so a change in one resends them together; the
        // groups below work the same way.
        if (all || s.blend_src_rgb != a.blend_src_rgb || s.blend_dst_rgb != a.blend_dst_rgb ||
            s.blend_src_alpha != a.blend_src_alpha || s.blend_dst_alpha != a.blend_dst_alpha)
            glBlendFuncSeparate(s.blend_src_rgb, s.blend_dst_rgb, s.blend_src_alpha, s.blend_dst_alpha);
        if (all || s.blend_eq_rgb != a.blend_eq_rgb || s.blend_eq_alpha != a.blend_eq_alpha)
            glBlendEquationSeparate(s.blend_eq_rgb, s.blend_eq_alpha);
        if (all || s.depth_test != a.depth_test) Toggle(GL_DEPTH_TEST, s.depth_test);
        if (all || s.depth_func != a.depth_func) glDepthFunc(s.depth_func);
        if (all || s.depth_write != a.depth_write) glDepthMask(s.depth_write);
        if (all || s.stencil_test != a.stencil_test) Toggle(GL_STENCIL_TEST, s.stencil_test);
        if (all || !(s.front == a.front)) ApplyStencilFace(GL_FRONT, s.front);
        if (all || !(s.back == a.back)) ApplyStencilFace(GL_BACK, s.back);
        if (all || s.stencil_write_mask != a.stencil_write_mask) glStencilMask(s.stencil_write_mask);
        // The masks are arrays, which have no comparison of their own, so their bytes are
        // compared.
        if (all || std::memcmp(s.color_mask, a.color_mask, sizeof(s.color_mask)) != 0)
            glColorMask(s.color_mask[0], s.color_mask[1], s.color_mask[2], s.color_mask[3]);
        if (all || s.cull != a.cull) Toggle(GL_CULL_FACE, s.cull);
        if (all || s.cull_face != a.cull_face) glCullFace(s.cull_face);
        if (all || s.polygon_mode != a.polygon_mode) glPolygonMode(GL_FRONT_AND_BACK, s.polygon_mode);
        if (all || s.scissor_test != a.scissor_test) Toggle(GL_SCISSOR_TEST, s.scissor_test);
        if (all || std::memcmp(s.scissor, a.scissor, sizeof(s.scissor)) != 0)
            glScissor(s.scissor[0], s.scissor[1], s.scissor[2], s.scissor[3]);
        if (all || std::memcmp(s.viewport, a.viewport, sizeof(s.viewport)) != 0) ApplyViewport(s.viewport);
        if (all || s.depth_range[0] != a.depth_range[0] || s.depth_range[1] != a.depth_range[1])
            glDepthRange(s.depth_range[0], s.depth_range[1]);
        // The mirror is replaced only after the comparisons above, which need the old values.
        applied_ = s;
        stateValid_ = true;
    }

    // Without the shaders' position fix the viewport moves right and down by half a pixel, so that
    // integer coordinates fall on pixel centres, less one step of the sub-pixel grid: an edge
    // through pixel centres then takes the pixels right of and below it, whichever way the driver
    // breaks ties.
    void ApplyViewport(const int viewport[4]) {
        if (positionFix_) {
            glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
            return;
        }
        // glViewport takes whole numbers only, hence the indexed call. Both corners move by the
        // same shift, so the size stays as it was.
        glViewportIndexedf(0, static_cast<float>(viewport[0]) + centreShift_,
                           static_cast<float>(viewport[1]) + centreShift_, static_cast<float>(viewport[2]),
                           static_cast<float>(viewport[3]));
    }

    // Texture and sampler are compared separately, so a changed filter does not rebind the
    // texture. The stage must be below kMaxTextureStages.
    void BindTexture(int stage, uint32_t texture, const SamplerSpec& sampler) override {
        if (stageTexture_[stage] != texture) {
            glActiveTexture(GL_TEXTURE0 + stage);
            glBindTexture(GL_TEXTURE_2D, texture);
            stageTexture_[stage] = texture;
        }
        GLuint object = SamplerObject(sampler);
        if (stageSampler_[stage] != object) {
            // A sampler object is bound by unit number, without regard to the active unit, and
            // takes the place of the texture's own filter and wrap settings.
            glBindSampler(stage, object);
            stageSampler_[stage] = object;
        }
    }

    void UseProgram(uint32_t program) override {
        if (current_ && current_->id == program) return;
        auto it = programs_.find(program);
        // An unknown id leaves no program in use; UploadConstants and SetFixups then do nothing.
        current_ = it == programs_.end() ? nullptr : &it->second;
        glUseProgram(current_ ? program : 0);
    }

    // Only the registers whose values the program does not hold already are sent: a program
    // keeps its constants while others are in use.
    void UploadConstants(ShaderStage stage, int first, int count, const float* data) override {
        if (!current_) return;
        const bool vertex = stage == ShaderStage::kVertex;
        GLint location = vertex ? current_->vc : current_->pc;
        int size = vertex ? current_->vc_size : current_->pc_size;
        // A location of -1 means that the linked program does not use the array. Registers past
        // its end are dropped here and by the min below: with size 20, 5 registers from 18 on are
        // cut to 2.
        if (location < 0 || first >= size) return;
        float* held = (vertex ? current_->vc_held : current_->pc_held).data() + static_cast<size_t>(first) * 4;
        const int n = std::min(count, size - first);
        // Comparing bytes rather than floats lets a NaN equal itself, so it is not sent again and
        // again, and tells 0 from -0.
        auto differs = [&](int r) { return std::memcmp(held + r * 4, data + r * 4, kRegisterBytes) != 0; };
        // The range is narrowed from both ends and sent in one call: if only registers 3 and 6 of
        // ten differ, 3 to 6 go out, the unchanged 4 and 5 with them.
        int low = 0, high = n;
        while (low < high && !differs(low)) ++low;
        while (high > low && !differs(high - 1)) --high;
        if (low == high) return;
        std::memcpy(held + low * 4, data + low * 4, static_cast<size_t>(high - low) * kRegisterBytes);
        // Register n of the array is addressed as the location of its first element plus n.
        glUniform4fv(location + first + low, high - low, data + low * 4);
    }

    // Works on the program in use, so UseProgram comes first. The values are remembered per
    // program, and after a switch each program gets those it has not yet received.
    void SetFixups(float inv_width, float inv_height, float alpha_ref) override {
        if (!current_) return;
        Program& p = *current_;
        if (p.pos_fix >= 0 && (p.pos_fix_held[0] != inv_width || p.pos_fix_held[1] != inv_height)) {
            glUniform4f(p.pos_fix, inv_width, inv_height, 0.0f, 0.0f);
            p.pos_fix_held = {inv_width, inv_height};
        }
        if (p.alpha_ref >= 0 && p.alpha_ref_held != alpha_ref) {
            glUniform1f(p.alpha_ref, alpha_ref);
            p.alpha_ref_held = alpha_ref;
        }
    }

    // A region's start is a whole number of vertices of the usual strides: draws then start that
    // many vertices further in, the inputs as they were.
    void SetVertexInput(const VertexInput& input) override {
        // The first of two checks compares the input as the caller gave it, with the buffer's own
        // id; the second, further down, compares it as OpenGL sees it.
        if (input == input_ && inputValid_) return;
        input_ = input;
        inputValid_ = true;
        auto it = buffers_.find(input.buffer);
        const Region region = it == buffers_.end() ? Region{} : it->second;
        VertexInput gl = input;
        gl.buffer = region.buffer;
        drawShift_ = 0;
        // A region at byte 720 with stride 24 starts at vertex 30, so the draw is shifted and the
        // offsets stay. With stride 32 the division leaves a rest, and 720 is added to each offset
        // instead.
        if (input.stride != 0 && region.base % input.stride == 0) {
            drawShift_ = static_cast<int>(region.base / input.stride);
        } else {
            for (int i = 0; i < gl.attrib_count; ++i) gl.attribs[i].offset += region.base;
        }
        // Two regions of one shared buffer with the same layout end here: only drawShift_ has
        // changed, and OpenGL needs no call.
        if (gl == glInput_ && glInputValid_) return;
        // glVertexAttribPointer records whichever buffer is bound at that moment, so the binding
        // has to come first.
        BindArrayBuffer(gl.buffer);
        uint32_t enabled = 0;
        for (int i = 0; i < gl.attrib_count; ++i) {
            const VertexAttrib& a = gl.attribs[i];
            glVertexAttribPointer(a.location, a.size, a.type, a.normalized, static_cast<GLsizei>(gl.stride),
                                  reinterpret_cast<const void*>(static_cast<uintptr_t>(a.offset)));
            enabled |= 1u << a.location;
        }
        // Only the differences from the previous layout are switched. An input left on from before
        // would go on reading its old buffer during a draw.
        for (GLuint i = 0; i < std::size(kInputNames); ++i) {
            bool on = (enabled >> i) & 1, was = (enabledAttribs_ >> i) & 1;
            if (on && !was) glEnableVertexAttribArray(i);
            if (!on && was) glDisableVertexAttribArray(i);
        }
        enabledAttribs_ = enabled;
        glInput_ = gl;
        glInputValid_ = true;
    }

    // The caller's first vertex counts from the start of its own buffer; drawShift_, left by
    // SetVertexInput, moves it to where the region lies.
    void Draw(uint32_t mode, int first, int count) override { glDrawArrays(mode, first + drawShift_, count); }

    void Clear(uint32_t bits, uint32_t argb, float depth, int stencil, const int rect[4]) override {
        // The rectangle (x, y, width, height) is applied through the scissor, since glClear
        // otherwise covers the whole target.
        glEnable(GL_SCISSOR_TEST);
        glScissor(rect[0], rect[1], rect[2], rect[3]);
        // glClear obeys the write masks, so they are opened; a state with depth writes off would
        // otherwise leave the depth as it was.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glStencilMask(0xFF);
        glClearColor(((argb >> 16) & 255) / 255.0f, ((argb >> 8) & 255) / 255.0f, (argb & 255) / 255.0f,
                     (argb >> 24) / 255.0f);
        glClearDepth(depth);
        glClearStencil(stencil);
        glClear(bits);
        RestoreAfterClear();
    }

    // Puts back what a clear set aside: the scissor and the write masks (nothing else changed, so
    // the driver keeps the rest of its state).
    void RestoreAfterClear() {
        const GlState& a = applied_;
        // ApplyState gets its own mirror here. That works because stateValid_ is false, which
        // sends each setting instead of comparing the state with itself.
        if (!stateValid_) {
            ApplyState(a);
            return;
        }
        Toggle(GL_SCISSOR_TEST, a.scissor_test);
        glScissor(a.scissor[0], a.scissor[1], a.scissor[2], a.scissor[3]);
        glColorMask(a.color_mask[0], a.color_mask[1], a.color_mask[2], a.color_mask[3]);
        glDepthMask(a.depth_write);
        glStencilMask(a.stencil_write_mask);
    }

    // The picture is flipped on its way into the window, whose rows OpenGL counts from the bottom.
    void Present(const Attachment& shown, int width, int height, int window_width, int window_height) override {
        if (!windowSeen_) {  // nothing shows an offscreen window: the frame is finished, not copied
            SDL_GL_SwapWindow(window_);
            return;
        }
        const PresentRect to = LetterboxRect(width, height, window_width, window_height);
        // The picture is read through a framebuffer kept for borrowing, so that framebuffers_
        // needs no entry for it.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
        Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, shown);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // The scissor would cut both the clear and the blit, so it goes off before either.
        glDisable(GL_SCISSOR_TEST);
        if (to.width != window_width || to.height != window_height) ClearWindowToBlack();
        // At equal size each pixel is copied exactly; only a scaled picture needs smoothing.
        const bool same = to.width == width && to.height == height;
        // The destination's y runs downwards, which does the flip: in a window 600 high with the
        // picture at y 50 and 500 high, it goes from 550 to 50.
        glBlitFramebuffer(0, 0, width, height, to.x, window_height - to.y, to.x + to.width,
                          window_height - to.y - to.height, GL_COLOR_BUFFER_BIT, same ? GL_NEAREST : GL_LINEAR);
        SDL_GL_SwapWindow(window_);
        if (applied_.scissor_test) glEnable(GL_SCISSOR_TEST);
        // The borrowed framebuffer lets go of the picture; an attachment left behind would keep
        // its storage alive after deletion.
        Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, Attachment{});
        // Binding to GL_FRAMEBUFFER sets the read and the draw side at once, which undoes both
        // bindings made above.
        glBindFramebuffer(GL_FRAMEBUFFER, boundFbo_);
    }

    void CopyColor(const Attachment& source, const Attachment& destination, int width, int height) override {
        // The second framebuffer is made at the first copy and kept from then on.
        if (!copyFbo_) glGenFramebuffers(1, &copyFbo_);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
        Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, source);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, copyFbo_);
        Attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, destination);
        glDisable(GL_SCISSOR_TEST);
        // Source and destination have the same size and row order, so nothing is scaled or
        // flipped.
        glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        if (applied_.scissor_test) glEnable(GL_SCISSOR_TEST);
        Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, Attachment{});
        Attach(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, Attachment{});
        glBindFramebuffer(GL_FRAMEBUFFER, boundFbo_);
    }

    // An interval of 0 swaps at once, and 1 waits for the vertical retrace.
    void SetSwapInterval(int interval) override { SDL_GL_SetSwapInterval(interval); }

    // The output must have room for width * height words. Rows arrive top first, because surfaces
    // are stored that way, and each word is 0xAARRGGBB on a little-endian machine.
    bool ReadPixels(const Attachment& attachment, int width, int height, uint32_t* out) override {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, readFbo_);
        Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, attachment);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        // An attachment that cannot be read gives false and leaves the output untouched; the
        // cleanup below runs in both cases.
        bool ok = glCheckFramebufferStatus(GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (ok) glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, out);
        Attach(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, Attachment{});
        glBindFramebuffer(GL_FRAMEBUFFER, boundFbo_);
        return ok;
    }

private:
    // The bars around a letterboxed picture: the window's buffer holds nothing defined after a swap.
    void ClearWindowToBlack() {
        // Present has already bound the window and switched the scissor off, both of which this
        // clear depends on. The colour mask is opened because the last state may have closed a
        // channel.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        const GlState& a = applied_;
        glColorMask(a.color_mask[0], a.color_mask[1], a.color_mask[2], a.color_mask[3]);
    }

    // A linked program, its uniforms' locations and the values it holds (OpenGL starts them at 0).
    struct Program {
        GLuint id = 0;
        // OpenGL gives -1 for a uniform that the linked program does not use, and the upload
        // functions skip those.
        GLint vc = -1, pc = -1, pos_fix = -1, alpha_ref = -1;
        // Counted in registers of four floats, so the held vectors are four times as long.
        int vc_size = 0, pc_size = 0;
        std::vector<float> vc_held, pc_held;
        std::array<float, 2> pos_fix_held{};
        float alpha_ref_held = 0.0f;
    };
    static constexpr size_t kRegisterBytes = 4 * sizeof(float);

    // Where a buffer's bytes live: an OpenGL buffer and the offset in it; `slot` is the bytes of a
    // region of a shared buffer, 0 for a buffer of its own.
    struct Region {
        GLuint buffer = 0;
        uint32_t base = 0;
        uint32_t slot = 0;
    };
    // Regions start at multiples of 240 bytes, whole vertices of 4, 8, 12, 16, 20, 24 and 40 bytes.
    static constexpr uint32_t kRegionAlign = 240;
    // A larger buffer gets an OpenGL buffer of its own, which is released when it is destroyed.
    static constexpr uint32_t kRegionMost = 64 * 1024;
    // 1966080 bytes, a multiple of the alignment; 29 regions of the largest size, 65760 bytes, fit
    // in.
    static constexpr uint32_t kSharedBufferBytes = kRegionAlign * 8192;

    // A free region of `slot` bytes, or a new one from the newest shared buffer (a new shared
    // buffer when it is full).
    Region TakeRegion(uint32_t slot) {
        // Lists are kept by exact rounded size, so a freed region fits the next request as it is
        // and is never split or joined.
        std::vector<Region>& free = freeRegions_[slot];
        if (!free.empty()) {
            const Region region = free.back();
            free.pop_back();
            return region;
        }
        // Earlier shared buffers stay in use through the regions that carry their names; only the
        // newest one is cut further.
        if (!sharedBuffer_ || sharedUsed_ + slot > kSharedBufferBytes) {
            glGenBuffers(1, &sharedBuffer_);
            BindArrayBuffer(sharedBuffer_);
            glBufferData(GL_ARRAY_BUFFER, kSharedBufferBytes, nullptr, GL_DYNAMIC_DRAW);
            sharedUsed_ = 0;
        }
        const Region region{sharedBuffer_, sharedUsed_, slot};
        sharedUsed_ += slot;
        return region;
    }

    // Each binding of GL_ARRAY_BUFFER goes through here. A direct glBindBuffer elsewhere would
    // make arrayBuffer_ wrong and cause a needed binding to be skipped.
    void BindArrayBuffer(GLuint id) {
        if (arrayBuffer_ == id) return;
        glBindBuffer(GL_ARRAY_BUFFER, id);
        arrayBuffer_ = id;
    }

    // Creation and upload both ask here, so they agree on whether a texture holds blocks or
    // decoded pixels.
    GlFormat Storage(Format format) const {
        if (IsCompressed(format) && !nativeCompressed_) return DescribeGl(Format::kA8R8G8B8);
        return DescribeGl(format);
    }

    static void Toggle(GLenum cap, bool on) { on ? glEnable(cap) : glDisable(cap); }

    static void ApplyStencilFace(GLenum face, const GlStencilFace& f) {
        glStencilFuncSeparate(face, f.func, f.ref, f.read_mask);
        glStencilOpSeparate(face, f.fail, f.depth_fail, f.pass);
    }

    static std::string InfoLog(GLuint object, bool program) {
        GLint length = 0;
        program ? glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length)
                : glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
        // OpenGL's length includes the closing zero, so the returned string ends with that byte.
        // At least one byte is taken, for drivers that report 0.
        std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
        program ? glGetProgramInfoLog(object, length, nullptr, log.data())
                : glGetShaderInfoLog(object, length, nullptr, log.data());
        return log;
    }

    // On success the caller owns the shader and must delete it. On failure it is already deleted,
    // 0 comes back, and the messages go to the log if there is one.
    static GLuint Compile(ShaderStage stage, const std::string& text, std::string* log) {
        GLuint shader = glCreateShader(stage == ShaderStage::kVertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
        const char* source = text.c_str();
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (ok) return shader;
        if (log) *log = InfoLog(shader, false);
        glDeleteShader(shader);
        return 0;
    }

    // Searches the active uniforms for the array and returns its length in elements, or 0 if the
    // program does not use it.
    static int ArraySize(GLuint program, const char* name) {
        GLint count = 0;
        glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
        std::string element = std::string(name) + "[0]";
        for (GLint i = 0; i < count; ++i) {
            char buffer[64];
            GLint size = 0;
            GLenum type = 0;
            glGetActiveUniform(program, static_cast<GLuint>(i), sizeof(buffer), nullptr, &size, &type, buffer);
            // The name of an array may be reported with or without its "[0]", so both spellings
            // are accepted.
            if (element == buffer || std::strcmp(name, buffer) == 0) return size;
        }
        return 0;
    }

    static void Attach(GLenum target, GLenum point, const Attachment& a) {
        if (a.kind == Attachment::kRenderbuffer) {
            glFramebufferRenderbuffer(target, point, GL_RENDERBUFFER, a.id);
        } else {
            // An attachment point holds one object, so a renderbuffer is taken off before a
            // texture goes on. A kNone attachment also comes this way and, with texture 0, leaves
            // the point empty.
            glFramebufferRenderbuffer(target, point, GL_RENDERBUFFER, 0);
            glFramebufferTexture2D(target, point, GL_TEXTURE_2D, a.kind == Attachment::kTexture ? a.id : 0, a.level);
        }
    }

    GLuint MakeFramebuffer(const TargetSet& targets) {
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        GLenum buffers[kMaxRenderTargets];
        for (int i = 0; i < kMaxRenderTargets; ++i) {
            Attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, targets.color[i]);
            // Output i goes to attachment i even when the set has gaps; GL_NONE discards what a
            // shader writes to a missing target.
            buffers[i] = targets.color[i].kind == Attachment::kNone ? GL_NONE : GL_COLOR_ATTACHMENT0 + i;
        }
        if (targets.depth.kind != Attachment::kNone)
            Attach(GL_FRAMEBUFFER, targets.depth_has_stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT,
                   targets.depth);
        // The list of draw buffers is kept in the framebuffer itself, so setting it once at
        // creation is enough.
        glDrawBuffers(kMaxRenderTargets, buffers);
        framebuffers_.emplace_back(targets, fbo);
        return fbo;
    }

    // Drops the framebuffers that use an object about to be deleted.
    void ForgetFramebuffers(const Attachment& object) {
        auto uses = [&](const TargetSet& set) {
            // The level is left out of the comparison, so a framebuffer on any level of the
            // texture matches.
            auto same = [&](const Attachment& a) { return a.kind == object.kind && a.id == object.id; };
            for (const Attachment& a : set.color)
                if (same(a)) return true;
            return same(set.depth);
        };
        // Going backwards, an erase moves only entries that have already been looked at.
        for (size_t i = framebuffers_.size(); i-- > 0;) {
            if (!uses(framebuffers_[i].first)) continue;
            GLuint fbo = framebuffers_[i].second;
            // The window's framebuffer takes over from one that is bound, so BindTargets has to be
            // called again before drawing to a surface.
            if (boundFbo_ == fbo) {
                glBindFramebuffer(GL_FRAMEBUFFER, 0);
                boundFbo_ = 0;
            }
            glDeleteFramebuffers(1, &fbo);
            framebuffers_.erase(framebuffers_.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }

    GLuint SamplerObject(const SamplerSpec& spec) {
        // Equal settings share one sampler object, which is kept as long as the context, so the
        // list grows only with the number of different settings.
        for (const auto& [known, id] : samplers_)
            if (known == spec) return id;
        GLuint id = 0;
        glGenSamplers(1, &id);
        glSamplerParameteri(id, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(spec.mag));
        glSamplerParameteri(id, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(spec.min));
        glSamplerParameteri(id, GL_TEXTURE_WRAP_S, static_cast<GLint>(spec.wrap_s));
        glSamplerParameteri(id, GL_TEXTURE_WRAP_T, static_cast<GLint>(spec.wrap_t));
        glSamplerParameteri(id, GL_TEXTURE_WRAP_R, static_cast<GLint>(spec.wrap_r));
        uint32_t c = spec.border_argb;
        // OpenGL wants red, green, blue, alpha as floats, so the packed bytes are reordered as
        // well as scaled.
        GLfloat border[4] = {((c >> 16) & 255) / 255.0f, ((c >> 8) & 255) / 255.0f, (c & 255) / 255.0f,
                             (c >> 24) / 255.0f};
        glSamplerParameterfv(id, GL_TEXTURE_BORDER_COLOR, border);
        samplers_.emplace_back(spec, id);
        return id;
    }

    SDL_Window* window_;
    SDL_GLContext context_;
    bool windowSeen_;
    bool positionFix_ = true;
    float centreShift_ = 0.5f;
    bool nativeCompressed_ = false;
    GLuint vao_ = 0;
    GLuint readFbo_ = 0;
    GLuint copyFbo_ = 0;  // the destination of surface copies
    // The framebuffer that borrowing functions return to; 0 is the window's own.
    GLuint boundFbo_ = 0;
    std::vector<std::pair<TargetSet, GLuint>> framebuffers_;
    std::vector<std::pair<SamplerSpec, GLuint>> samplers_;
    std::unordered_map<GLuint, Program> programs_;
    // Points into programs_, or is null while no program is in use.
    Program* current_ = nullptr;
    // Describes OpenGL only while stateValid_ is true; before that it holds the defaults.
    GlState applied_;
    bool stateValid_ = false;
    // The input as the caller gave it, with the buffer's id rather than an OpenGL name.
    VertexInput input_;
    bool inputValid_ = false;
    GLuint arrayBuffer_ = 0;  // the buffer bound to GL_ARRAY_BUFFER
    VertexInput glInput_;     // the inputs as set in OpenGL: regions resolved
    bool glInputValid_ = false;
    int drawShift_ = 0;  // vertices from the shared buffer's start to the bound region's
    std::unordered_map<uint32_t, Region> buffers_;
    // Keyed by the regions' rounded size in bytes.
    std::unordered_map<uint32_t, std::vector<Region>> freeRegions_;
    uint32_t nextBufferId_ = 1;
    GLuint sharedBuffer_ = 0;
    // Bytes already handed out from sharedBuffer_; the next new region starts here.
    uint32_t sharedUsed_ = 0;
    // Bit i is set while the input at location i is enabled in the vertex array.
    uint32_t enabledAttribs_ = 0;
    std::array<GLuint, kMaxTextureStages> stageTexture_;
    std::array<GLuint, kMaxTextureStages> stageSampler_;
};

}  // namespace

PresentRect LetterboxRect(int picture_width, int picture_height, int window_width, int window_height) {
    // With a side of zero or less there are no proportions to keep, so the whole window is
    // returned, negative sides as 0.
    if (picture_width <= 0 || picture_height <= 0 || window_width <= 0 || window_height <= 0)
        return {0, 0, std::max(window_width, 0), std::max(window_height, 0)};
    // The two aspect ratios are compared by cross-multiplying, which avoids rounding; 64 bits keep
    // the products from overflowing.
    const int64_t picture_across = int64_t{picture_width} * window_height;
    const int64_t window_across = int64_t{window_width} * picture_height;
    PresentRect rect{0, 0, window_width, window_height};
    // A 1600x900 picture in a 1024x768 window compares 1228800 with 921600, so the height becomes
    // 921600 / 1600 = 576 and y is 96. Adding half the divisor rounds to the nearest pixel.
    if (picture_across > window_across)  // wider than the window: bars above and below
        rect.height = static_cast<int>((window_across + picture_width / 2) / picture_width);
    else if (picture_across < window_across)  // narrower: bars left and right
        rect.width = static_cast<int>((picture_across + picture_height / 2) / picture_height);
    // When the space left over is odd, the extra pixel falls to the right or the bottom.
    rect.x = (window_width - rect.width) / 2;
    rect.y = (window_height - rect.height) / 2;
    return rect;
}

std::unique_ptr<GpuBackend> MakeGlBackend(SDL_Window* window, const SystemOptions& options, bool window_seen,
                                          std::string* error) {
    // SDL reads these attributes when it creates the context, so they have to be set first.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    // SDL also makes the new context current on this thread, which the GlBackend constructor
    // relies on.
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) {
        if (error) *error = SDL_GetError();
        return nullptr;
    }
    // The context passes to the back end here, which deletes it at the end of its life.
    return std::make_unique<GlBackend>(window, context, options, window_seen);
}

}  // namespace gfx::detail
