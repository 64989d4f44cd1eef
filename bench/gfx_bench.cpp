// What the graphics stand-in and the engine's device layer cost over plain OpenGL, in two scenes
// at 1280 x 720 offscreen, one draw call per alpha-blended, textured quad:
//   fill      2,000 quads of 64 x 64 texels: the rasteriser's fill limits the frame;
//   calls    20,000 quads of 2 x 2 texels: the draw calls limit it.
// Each scene is drawn through the stand-in's device, through the device layer (state words,
// bound resources, the screen target and its present) and by a minimal raw OpenGL loop with the
// same vertex data and the same draw calls. Every frame ends with a present and a finish, so that
// the driver's work is counted in all three (on the offscreen driver, whose window nothing shows,
// the stand-in's present copies nothing into the window, and neither does the raw loop). The three
// run in interleaved rounds (raw, stand-in, layer, raw, ...), so that a change in the machine's
// load touches them alike.
//
// Figures per scene, medians over the rounds: the calling thread's CPU time per frame
// (*_cpu_ms, which leaves out the software rasteriser's own threads) and the wall time per frame
// (*_wall_ms), and their ratios to the raw loop. The goal: layer_cpu_ratio at most 1.15 in every
// scene.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bench_gl.h"
#include "bench_support.h"
#include "engine/device.h"
#include "engine/platform/device_factory.h"
#include "engine/platform/vertex_buffer_lock.h"
#include "gfx/gfx.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kQuadSize = 64;  // the texture's side
constexpr int kRounds = 61;
constexpr int kFramesPerRound = 5;

// A scene: how many quads of what size on screen.
struct Scene {
    const char* name;
    int quads;
    int side;
};
constexpr std::array<Scene, 2> kScenes = {{{"fill", 2000, 64}, {"calls", 20000, 2}}};

using Vertex = bench_gl::QuadVertex;

// Quads at fixed pseudo-random places, four vertices each (a strip per quad), in clip space. Every
// other quad is mirrored (drawn right to left), as a sprite facing the other way is:
// the software rasteriser has a faster path for rectangles of one winding, and the stand-in keeps
// row 0 of every surface on top, which mirrors the winding the driver sees; with quads of one
// winding only, the comparison would measure that path instead of the stand-in and the layer.
std::vector<Vertex> MakeQuads(const Scene& scene) {
    std::vector<Vertex> vertices;
    vertices.reserve(static_cast<size_t>(scene.quads) * 4);
    uint32_t seed = 12345;
    auto next = [&seed](int range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(range));
    };
    const float side = static_cast<float>(scene.side);
    for (int i = 0; i < scene.quads; ++i) {
        float left = static_cast<float>(next(kWidth - scene.side)),
              top = static_cast<float>(next(kHeight - scene.side));
        float x0 = left / kWidth * 2 - 1, x1 = (left + side) / kWidth * 2 - 1;
        float y0 = 1 - top / kHeight * 2, y1 = 1 - (top + side) / kHeight * 2;
        if (i % 2 == 0)
            vertices.insert(vertices.end(), {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x0, y1, 0, 1}, {x1, y1, 1, 1}});
        else
            vertices.insert(vertices.end(), {{x1, y0, 0, 0}, {x0, y0, 1, 0}, {x1, y1, 0, 1}, {x0, y1, 1, 1}});
    }
    return vertices;
}

// The stand-in: system, window, device and the scene's objects.
struct StandIn {
    std::unique_ptr<gfx::System> system;
    gfx::WindowPtr window;
    gfx::DevicePtr device;
    std::array<gfx::VertexBufferPtr, kScenes.size()> buffers;
    gfx::VertexDeclarationPtr declaration;
    gfx::VertexShaderPtr vs;
    gfx::PixelShaderPtr ps;
    gfx::TexturePtr texture;

    bool Open() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        std::string error;
        system = gfx::System::Create({}, &error);
        if (!system) return false;
        window = system->CreateWindow("bench", kWidth, kHeight);
        gfx::PresentParams params;
        params.wait_for_vsync = false;
        if (!window || system->CreateDevice(window, params, &device) != gfx::Result::kOk) return false;
        for (size_t i = 0; i < kScenes.size(); ++i) {
            std::vector<Vertex> quads = MakeQuads(kScenes[i]);
            uint32_t bytes = static_cast<uint32_t>(quads.size() * sizeof(Vertex));
            device->CreateVertexBuffer(bytes, gfx::kUsageWriteOnly, gfx::Pool::kManaged, &buffers[i]);
            void* data = nullptr;
            if (!buffers[i] || buffers[i]->Lock(0, 0, &data) != gfx::Result::kOk) return false;
            std::memcpy(data, quads.data(), bytes);
            buffers[i]->Unlock();
        }
        const gfx::VertexElement elements[] = {{0, 0, gfx::DeclType::kFloat2, gfx::DeclUsage::kPosition, 0},
                                               {0, 8, gfx::DeclType::kFloat2, gfx::DeclUsage::kTexCoord, 0}};
        device->CreateVertexDeclaration(elements, &declaration);
        device->CreateVertexShader(bench_gl::kQuadVertexText, &vs);
        device->CreatePixelShader(bench_gl::kQuadPixelText, &ps);
        device->CreateTexture(kQuadSize, kQuadSize, 1, 0, gfx::Format::kA8R8G8B8, gfx::Pool::kManaged, &texture);
        gfx::LockedRect locked;
        texture->Lock(0, &locked);
        std::vector<uint32_t> texels = bench_gl::MakeTexels(kQuadSize);
        std::memcpy(locked.bits, texels.data(), texels.size() * 4);
        texture->Unlock(0);
        return declaration && vs && ps && texture;
    }

    // One frame, with the whole state set before every draw as the engine's draw items do.
    void Frame(size_t scene) {
        const gfx::VertexBufferPtr& buffer = buffers[scene];
        using gfx::RenderState;
        device->SetRenderState(RenderState::kCullMode, static_cast<uint32_t>(gfx::CullMode::kNone));
        device->Clear(gfx::kClearTarget, 0xFF202020u, 1.0f, 0);
        device->BeginScene();
        for (int i = 0; i < kScenes[scene].quads; ++i) {
            device->SetRenderState(RenderState::kAlphaBlendEnable, 1);
            device->SetRenderState(RenderState::kSrcBlend, static_cast<uint32_t>(gfx::BlendFactor::kSrcAlpha));
            device->SetRenderState(RenderState::kDestBlend, static_cast<uint32_t>(gfx::BlendFactor::kInvSrcAlpha));
            device->SetTexture(0, texture);
            device->SetVertexDeclaration(declaration);
            device->SetVertexShader(vs);
            device->SetPixelShader(ps);
            device->SetStreamSource(0, buffer, 0, sizeof(Vertex));
            device->DrawPrimitive(gfx::Primitive::kTriangleStrip, i * 4, 2);
        }
        device->EndScene();
        device->Present();
        glFinish();
    }
};

// The same scene through the engine's device layer, drawn into its screen target and presented.
struct DeviceLayer {
    std::unique_ptr<vorlin::platform::DeviceBase> device;
    std::array<vorlin::platform::VertexBufferPtr, kScenes.size()> buffers;
    vorlin::platform::ShaderPtr vs;
    vorlin::platform::ShaderPtr ps;
    vorlin::platform::TexturePtr texture;

    static constexpr uint32_t kPointClamp = 0x22200;
    static constexpr uint32_t kAlphaBlend = 0x00A300A3;  // source alpha, inverse source alpha
    static constexpr uint32_t kColourOnly = 15;          // sprites write no depth, like the raw loop's

    bool Open() {
        vorlin::platform::WindowSettings settings;
        settings.startWindowed = true;
        vorlin::platform::DeviceFactoryImpl factory(settings);
        device = factory.CreateDevice();
        if (!device) return false;
        for (size_t i = 0; i < kScenes.size(); ++i) {
            std::vector<Vertex> quads = MakeQuads(kScenes[i]);
            buffers[i] = device->CreateVertexBuffer(static_cast<uint32_t>(quads.size() * sizeof(Vertex)));
            vorlin::FillVertexBuffer(buffers[i], quads.data(), quads.size() * sizeof(Vertex));
            if (buffers[i]->IsNull()) return false;
        }
        const vorlin::VertexElement elements[] = {{0, 2, 0, 0}, {8, 2, 7, 0}};
        const std::string_view vertexText = bench_gl::kQuadVertexText, pixelText = bench_gl::kQuadPixelText;
        vs = device->CreateVertexShader(vertexText.data(), vertexText.size(), std::begin(elements), std::end(elements));
        ps = device->CreatePixelShader(pixelText.data(), pixelText.size());
        texture = device->CreateManagedTexture(kQuadSize, kQuadSize, 1, 1, kPointClamp);
        std::vector<uint32_t> texels = bench_gl::MakeTexels(kQuadSize);
        vorlin::TextureLock lock(texture);
        vorlin::platform::LockedLevel level = lock.GetLockedLevel(0);
        if (level.data) std::memcpy(level.data, texels.data(), texels.size() * 4);
        return !vs->IsNull() && !ps->IsNull() && level.data;
    }

    // One frame, with the whole state set before every draw as the engine's draw items do.
    void Frame(size_t scene) {
        vorlin::platform::VertexBufferBase& buffer = *buffers[scene];
        device->BeginScene();
        device->Clear({0xFF202020u, 1.0f, 0, vorlin::kClearColour});
        for (int i = 0; i < kScenes[scene].quads; ++i) {
            device->SetDepthState({0, 0});
            device->SetBlendState(kAlphaBlend);
            device->SetColorWriteState(kColourOnly);
            device->BindTexture(0, *texture);
            device->BindVertexShader(*vs);
            device->BindPixelShader(*ps);
            device->BindVertexBuffer(buffer, sizeof(Vertex));
            device->DrawPrimitive(vorlin::kTriangleStrip, static_cast<uint32_t>(i * 4), 4);
        }
        device->EndScene();
        device->Present();
        glFinish();
    }
};

// The same scene in plain OpenGL, in its own context: an offscreen colour buffer with a depth and
// stencil buffer (as the device layer's screen target has) drawn into, blitted to the window to
// present when a window is seen.
struct RawLoop {
    bench_support::RawGlWindow gl;
    bench_gl::ScreenTarget target;
    std::array<GLuint, kScenes.size()> vaos{}, vbos{};

    bool Open() {
        if (!gl.Open("raw", kWidth, kHeight, false)) return false;
        bench_gl::MakeQuadProgram();
        glGenVertexArrays(static_cast<GLsizei>(vaos.size()), vaos.data());
        glGenBuffers(static_cast<GLsizei>(vbos.size()), vbos.data());
        for (size_t i = 0; i < kScenes.size(); ++i) {
            bench_gl::UploadQuadVertices(vaos[i], vbos[i], MakeQuads(kScenes[i]));
        }
        bench_gl::MakeQuadTexture(kQuadSize);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        return target.Make(kWidth, kHeight);
    }

    void Frame(size_t scene) {
        glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
        glBindVertexArray(vaos[scene]);
        glClearColor(0.125f, 0.125f, 0.125f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        for (int i = 0; i < kScenes[scene].quads; ++i) glDrawArrays(GL_TRIANGLE_STRIP, i * 4, 4);
        if (gl.seen) target.BlitToWindow(kWidth, kHeight);
        SDL_GL_SwapWindow(gl.window);
        glFinish();
    }
};

StandIn* g_stand_in = nullptr;
DeviceLayer* g_layer = nullptr;
RawLoop* g_raw = nullptr;

// The three ways of drawing a frame, each with its context taken before a round and given up after.
enum Path { kRaw, kStandIn, kLayer, kPathCount };
constexpr std::array<const char*, kPathCount> kPathNames = {"raw", "stand_in", "layer"};

void TakeContext(Path path) {
    if (path == kRaw) {
        SDL_GL_MakeCurrent(g_raw->gl.window, g_raw->gl.context);
    } else {
        SDL_GL_MakeCurrent(g_raw->gl.window, nullptr);  // the device takes its own context back on first use
    }
}

void GiveUpContext(Path path) {
    if (path == kRaw) SDL_GL_MakeCurrent(g_raw->gl.window, nullptr);
    if (path == kStandIn) g_stand_in->device->ReleaseThread();
    if (path == kLayer) g_layer->device->ReleaseThread();
}

void DrawFrame(Path path, size_t scene) {
    if (path == kRaw) g_raw->Frame(scene);
    if (path == kStandIn) g_stand_in->Frame(scene);
    if (path == kLayer) g_layer->Frame(scene);
}

// Interleaved rounds of one scene; medians of the per-frame times of each path.
void BM_Scene(benchmark::State& state) {
    const size_t scene = static_cast<size_t>(state.range(0));
    std::array<std::vector<double>, kPathCount> cpu, wall;
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            for (int step = 0; step < kPathCount; ++step) {
                const Path path = static_cast<Path>((round + step) % kPathCount);
                TakeContext(path);
                DrawFrame(path, scene);  // warms the context's caches after the switch
                const auto wallStart = std::chrono::steady_clock::now();
                const double cpuStart = bench_support::CallingThreadCpuSeconds();
                for (int frame = 0; frame < kFramesPerRound; ++frame) DrawFrame(path, scene);
                cpu[path].push_back((bench_support::CallingThreadCpuSeconds() - cpuStart) * 1000 / kFramesPerRound);
                wall[path].push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count() /
                    kFramesPerRound);
                GiveUpContext(path);
            }
        }
    }
    state.SetLabel(kScenes[scene].name);
    for (int path = 0; path < kPathCount; ++path) {
        state.counters[std::string(kPathNames[path]) + "_cpu_ms"] = bench_support::Median(cpu[path]);
        state.counters[std::string(kPathNames[path]) + "_wall_ms"] = bench_support::Median(wall[path]);
    }
    for (Path path : {kStandIn, kLayer}) {
        state.counters[std::string(kPathNames[path]) + "_cpu_ratio"] =
            bench_support::Median(cpu[path]) / bench_support::Median(cpu[kRaw]);
        state.counters[std::string(kPathNames[path]) + "_wall_ratio"] =
            bench_support::Median(wall[path]) / bench_support::Median(wall[kRaw]);
    }
}
BENCHMARK(BM_Scene)->DenseRange(0, static_cast<int>(kScenes.size()) - 1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    StandIn stand_in;
    if (!stand_in.Open()) {
        std::fprintf(stderr, "the stand-in's device could not be made\n");
        return 1;
    }
    stand_in.device->ReleaseThread();
    DeviceLayer layer;
    if (!layer.Open()) {
        std::fprintf(stderr, "the device layer's device could not be made\n");
        return 1;
    }
    layer.device->ReleaseThread();
    RawLoop raw;
    if (!raw.Open()) {
        std::fprintf(stderr, "the raw OpenGL context could not be made\n");
        return 1;
    }
    SDL_GL_MakeCurrent(raw.gl.window, nullptr);
    g_stand_in = &stand_in;
    g_layer = &layer;
    g_raw = &raw;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    raw.gl.Close();
    return 0;
}
