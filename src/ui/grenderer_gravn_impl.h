// The UI kit's renderer back-end on the engine's device: every movie and the text drawer draw
// through the one instance the kit set-up makes. It turns the kit's display lists (matrices,
// colour transforms, blend modes, fill and line styles, indexed triangle lists, line strips,
// bitmap quads and stencil masks) into engine state changes and draws through a ring of dynamic
// vertex buffers, two fixed sets of programs and engine textures. Render thread only, except the
// device events of the main thread (attach, reset, shutdown) and the last release of a texture,
// which may happen on any thread.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "core/renderer.h"
#include "engine/device.h"
#include "uikit/render.h"

namespace application {

// The kit's renderer as the program's other UI parts see it: the device it draws on.
class GRendererGravn : public uikit::Renderer {
public:
    // The engine device, or null while detached or released.
    virtual vorlin::VrDevice* GetDevice() const = 0;
};

// A kit texture backed by one engine texture.
class GTextureGravn : public uikit::Texture {
public:
    // Takes the engine texture (a render target's surface, say) as this texture's contents;
    // width or height 0 take the engine texture's own. False, and empty, for the null texture or
    // without a device.
    virtual bool BindEngineTexture(const vorlin::platform::TexturePtr& texture, int width, int height) = 0;
};

// Inside the class, `Renderer` names the kit's renderer interface; the engine's renderer is
// `application::Renderer`.
class GRendererGravnImpl final : public GRendererGravn, public RendererHook {
public:
    class GTextureImpl;

    // An intrusive link in the renderer's list of live textures; self-linked when in no list.
    struct ResourceNode {
        ResourceNode* prev = this;
        ResourceNode* next = this;
    };

    // Kit numbers of the two style records' kinds.
    enum StyleKind : uint32_t { kStyleNone = 0, kStyleSolid = 1, kStyleBitmap = 2, kStyleGouraud = 3 };

    // A fill or line style: the kind, the Gouraud fill type, the colour after the colour
    // transform (0xAARRGGBB), the colour transform then, and two fill textures.
    struct StyleRecord {
        uint32_t kind = kStyleNone;
        int gouraudType = 0;
        uint32_t colour = 0;
        uikit::ColorXform cxform;
        std::array<uikit::FillTexture, 2> textures{};
    };

    // The ring of dynamic vertex buffers the draws fill in turn; each is made when the draws first
    // reach it, so a start-up makes none. Every frame starts again at the ring's first buffer, so
    // a draw that repeats the last frame's finds its buffer holding its vertices already, and the
    // device does not send them again.
    static constexpr int kRingBuffers = 512;
    static constexpr uint32_t kRingBufferBytes = 16384;
    static constexpr int kVertexPrograms = 5;
    static constexpr int kPixelPrograms = 14;
    static constexpr int kTextureStages = 8;
    static constexpr int kBlendStackReserve = 16;

    // Attaches to the renderer's device when it has one, then hooks lists 0, 6, 8 and 2.
    explicit GRendererGravnImpl(application::Renderer& renderer);
    ~GRendererGravnImpl() override;

    // Made and freed on the kit's heap, as every kit object (the hook part's own allocator is
    // not used).
    using uikit::Object::operator new;
    using uikit::Object::operator delete;

    // ---- uikit::Renderer ----
    void caps(uikit::RenderCaps& out) override;
    uikit::Ref<uikit::Texture> create_texture() override;
    void begin_display(uint32_t background_argb, const uikit::Viewport& viewport, float x0, float x1, float y0,
                       float y1) override;
    void end_display() override;
    void set_matrix(const uikit::Matrix2x3& matrix) override;
    void set_user_matrix(const uikit::Matrix2x3& matrix) override;
    void set_cxform(const uikit::ColorXform& cxform) override;
    void push_blend(uikit::BlendMode mode) override;
    void pop_blend() override;
    void set_vertices(const void* vertices, int count, uikit::VertexFormat format) override;
    void set_indices(const void* indices, int count, uikit::IndexFormat format) override;
    void release_cached() override;
    void draw_tri_list(int base, int min, int count, int start, int tris) override;
    void draw_line_strip(int base, int lines) override;
    void line_style_off() override;
    void line_style_color(uint32_t argb) override;
    void fill_style_off() override;
    void fill_style_color(uint32_t argb) override;
    void fill_style_bitmap(const uikit::FillTexture& fill) override;
    void fill_style_gouraud(int type, const uikit::FillTexture* t0, const uikit::FillTexture* t1,
                            const uikit::FillTexture* t2) override;
    void draw_bitmaps(const uikit::BitmapQuad* quads, int size, int start, int count, uikit::Texture* texture,
                      const uikit::Matrix2x3& matrix) override;
    void begin_mask(int mode) override;
    void end_mask() override;
    void disable_mask() override;
    void release_resources() override;
    bool add_event_sink(uikit::RenderEventSink* sink) override;
    void remove_event_sink(uikit::RenderEventSink* sink) override;

    // ---- GRendererGravn ----
    vorlin::VrDevice* GetDevice() const override { return device_; }

    // ---- RendererHook: 0 device attached, 2 frame begin, 6 device reset completed, 8 shutdown ----
    void OnRendererEvent(uint32_t event) override;

    // ---- What the textures use ----
    // The shared null texture, bound to stages with nothing to sample.
    const vorlin::platform::TexturePtr& NullTexture() const { return nullTexture_; }
    // Links a texture made here into the live list; unlinks one (any thread; the list is locked).
    void LinkTexture(ResourceNode& node);
    void UnlinkTexture(ResourceNode& node);
    // Whether the caller runs on the thread that renders frames (the thread of the last frame
    // begin; before the first frame, the thread that made the renderer).
    bool OnRenderThread() const { return std::this_thread::get_id() == renderThread_.load(); }
    // The renderer the textures post their release to.
    application::Renderer& HostRenderer() const { return host_; }

    // Draws what is gathered across calls (glyph quads, solid fills); a texture calls it before
    // its contents change.
    void FlushPending();

private:
    // Engine vertices as the layouts lay them out: position; position and colour; position and
    // two colours; position, texture coordinate and colour.
    struct PositionVertex {
        float x, y;
    };
    struct ColourVertex {
        float x, y;
        uint32_t colour;
    };
    struct FactorVertex {
        float x, y;
        uint32_t colour, factor;
    };
    struct BitmapVertex {
        float x, y, u, v;
        uint32_t colour;
    };
    static constexpr int kVerticesPerBitmap = 6;
    static constexpr int kBitmapsPerBuffer = 136;
    static constexpr int kLineStripPiece = 2048;
    // Vertices a gathered run of solid fills holds: one ring buffer of factor vertices, whole
    // triangles.
    static constexpr int kShapeBatchVertices = static_cast<int>(kRingBufferBytes / sizeof(FactorVertex)) / 3 * 3;

    // A rectangle of placed positions (after the call's matrix, before the viewport's); the empty
    // box grows around the points added to it.
    struct Box {
        float left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
        bool Overlaps(const Box& o) const { return left <= o.right && o.left <= right && top <= o.bottom && o.top <= bottom; }
        void Add(float x, float y) {
            left = std::min(left, x), top = std::min(top, y), right = std::max(right, x), bottom = std::max(bottom, y);
        }
        Box Widened(float x, float y) const { return {left - x, top - y, right + x, bottom + y}; }
    };

    // Bitmap quads gathered across calls of one texture, programs, blend word and colour
    // transform (a mask or blend change draws them first), their positions already placed by
    // each call's matrix. The gathered runs draw in a fixed order, fills, then lines, then
    // bitmaps, so a fill or a line joins its run while bitmaps wait only when it shares no pixel
    // with a waiting quad (each quad's box, widened as a line's is).
    struct BitmapBatch {
        vorlin::platform::TexturePtr texture;
        int pixelProgram = 0;
        uint32_t blendWord = 0;
        uikit::ColorXform cxform;
        int quads = 0;
        std::array<BitmapVertex, kBitmapsPerBuffer * kVerticesPerBitmap> vertices;
        std::array<Box, kBitmapsPerBuffer> quadBoxes;
    };

    // Solid fills gathered across consecutive draw_tri_list calls of one blend word (a run that
    // another draw, a state change or the display's end breaks). A run of one fill draws as any
    // solid fill does: its positions with its matrix, its colour in the solid-colour constant. A
    // longer run draws once: positions placed by each fill's matrix and each fill's colour in its
    // vertices (the factor colour opaque white), through the factor programs with the identity
    // colour transform, which give every pixel the colour the solid program gives it.
    //
    // Opaque fills (drawn with blending off when alone) join a run of the none or normal mode's
    // blended fills, which give an opaque colour exactly; the run is drawn opaque while it holds
    // opaque fills only.
    struct ShapeBatch {
        uint32_t blendWord = 0;  // the mode's blend word
        bool opaque = false;     // every fill opaque so far
        int fills = 0;
        int vertices = 0;  // in `placed` once a second fill joined, else in `first`
        uikit::Matrix2x3 firstMatrix;
        uint32_t firstColour = 0;
        std::array<PositionVertex, kShapeBatchVertices> first;
        std::array<FactorVertex, kShapeBatchVertices> placed;
    };

    // Solid line strips gathered across draw_line_strip calls of one blend word while solid fills
    // gather too: the run of fills is drawn before the run of lines, so a fill joins only when it
    // shares no pixel with a gathered line (each segment's box, widened by two pixels). A run of
    // one strip draws as any line strip does; a longer one draws once as separate segments, each
    // strip's colour in its vertices, through the factor programs as gathered fills are.
    static constexpr int kLineBatchVertices = static_cast<int>(kRingBufferBytes / sizeof(FactorVertex)) / 2 * 2;
    static constexpr float kLineMarginPixels = 2.0f;
    struct LineBatch {
        uint32_t blendWord = 0;
        int strips = 0;
        int firstCount = 0;  // the first strip's vertices, in `first`
        uikit::Matrix2x3 firstMatrix;
        uint32_t firstColour = 0;
        int vertices = 0;  // segment ends in `placed`, of every strip
        std::array<PositionVertex, kLineBatchVertices> first;
        std::array<FactorVertex, kLineBatchVertices> placed;
        int boxes = 0;
        std::array<Box, kLineBatchVertices> segmentBoxes;
    };

    // ---- Life cycle ----
    void AttachDevice();
    // Creates the programs in order; false at the first failure, which is logged by name.
    bool CreatePrograms();
    // Hands every live texture to the function, each held by a reference while it runs; the
    // list is locked only to take the snapshot, and a texture being destroyed is skipped.
    template <class F>
    void ForEachLiveTexture(F&& f);
    // Tells every sink the event; a sink that removes itself does not make the next be skipped.
    void NotifySinks(int event);

    // ---- State ----
    vorlin::platform::DeviceBase* Platform() const { return device_ ? device_->Platform() : nullptr; }
    void BindVertexProgram(int number);
    void BindPixelProgram(int number);
    void SetBlendWord(uint32_t word);
    void SetCurrentBlendMode(int mode);
    void LoadMatrix(const uikit::Matrix2x3& matrix);
    void LoadSolidColour(uint32_t argb);
    void LoadCxform(const uikit::ColorXform& cxform);
    void LoadTexGen(const uikit::FillTexture& fill, uint32_t stage, uint32_t firstRegister);
    void ApplyStyle(const StyleRecord& style);
    void SetMaskState(uint32_t word, uint32_t reference);
    // The texture as this renderer's own, or null.
    GTextureImpl* OwnTexture(uikit::Texture* texture) const;
    // The next ring buffer, made first when it is not yet (the null buffer, logged, when the device
    // refuses it: its draw is then skipped).
    vorlin::platform::VertexBufferBase& NextRingBuffer();
    void DiscardPending();
    void FlushPendingBitmaps();
    void FlushPendingShapes();

    // ---- Drawing ----
    bool IndicesInRange(int base, int start, int count) const;
    bool ValidTriList(int base, int min, int count, int start, int tris);
    template <class Index>
    void ExpandTriangles(int base, int start, int count);
    // Adds the solid fill of the stored data to the gathered run, starting a new run when it does
    // not fit this one; false (nothing gathered) for a fill that cannot be gathered.
    bool GatherSolidFill(int base, int start, int count);
    template <class Index>
    void GatherIndexed(int base, int start, int count);
    void PlaceFirstFill();
    // The placed box of the stored fill's indexed vertices.
    template <class Index>
    Box FillBox(int base, int start, int count) const;
    bool TouchesGatheredLines(const Box& box) const;
    bool TouchesGatheredBitmaps(const Box& box) const;
    // The placed box of a strip of the stored data by the current matrix, widened as a line's.
    Box StripBox(int base, int count) const;
    // Adds the solid strip of the stored data to the gathered lines; false (nothing gathered) for
    // a strip that cannot be gathered.
    bool GatherLineStrip(int base, int count);
    void AddSegments(const void* strip, int count);
    void FlushPendingLines();
    void DrawGathered(bool one, uint32_t blendWord, uint32_t colour, const uikit::Matrix2x3& matrix, const void* data,
                      int vertexCount, uint32_t primitive);

    application::Renderer& host_;
    vorlin::VrDevice* device_ = nullptr;
    int vertexProgram_ = 0;
    int pixelProgram_ = 0;
    int blendMode_ = 0;
    uint32_t maskDepth_ = 0;
    vorlin::platform::VertexBufferPtr background_;
    vorlin::platform::TexturePtr nullTexture_;
    std::array<vorlin::platform::ShaderPtr, kVertexPrograms + 1> vertexPrograms_;
    std::array<vorlin::platform::ShaderPtr, kPixelPrograms + 1> pixelPrograms_;
    uikit::Matrix2x3 userMatrix_;
    uikit::Matrix2x3 viewportMatrix_;
    uikit::Matrix2x3 matrix_;
    uikit::ColorXform cxform_;
    std::array<vorlin::platform::VertexBufferPtr, kRingBuffers> ring_;
    int ringIndex_ = 0;
    const void* vertices_ = nullptr;
    int vertexCount_ = 0;
    uikit::VertexFormat vertexFormat_ = uikit::VertexFormat::xy16;
    const void* indices_ = nullptr;
    int indexCount_ = 0;
    uikit::IndexFormat indexFormat_ = uikit::IndexFormat::u16;
    std::vector<int> blendStack_;
    std::vector<uikit::RenderEventSink*> sinks_;
    StyleRecord fill_;
    StyleRecord line_;
    BitmapBatch batch_;
    ShapeBatch shapes_;
    LineBatch lines_;
    float marginX_ = 0.0f, marginY_ = 0.0f;  // the lines' margin in placed units
    bool badIndexLogged_ = false;
    std::atomic<std::thread::id> renderThread_;
    mutable std::mutex liveLock_;
    ResourceNode liveTextures_;
};

// Engine pixel formats and sampler words the back-end's textures are made with.
inline constexpr uint32_t kEngineFormatA8R8G8B8 = 1;
inline constexpr uint32_t kEngineFormatL8 = 4;
inline constexpr uint32_t kEngineFormatA8 = 5;
inline constexpr uint32_t kEngineFormatDxt1 = 6;
inline constexpr uint32_t kEngineFormatDxt3 = 7;
inline constexpr uint32_t kEngineFormatDxt5 = 8;
// Clamp addressing in all three directions, linear minification, point magnification.
inline constexpr uint32_t kKitTextureSamplerWord = 0x22210;
// Clamp addressing, linear both ways.
inline constexpr uint32_t kRenderTargetImageSamplerWord = 0x22211;

}  // namespace application
