// What the graphics stand-in and the engine's device layer cost over plain OpenGL: 2,000
// alpha-blended, textured 64 x 64 quads per frame at 1280 x 720 offscreen, one draw call per quad,
// drawn through the stand-in's device, through the device layer (state words, bound resources and
// the presenter's copy of the screen target) and by a minimal raw OpenGL loop with the same vertex
// data and the same draw calls. Every frame ends with a present and a finish, so that the driver's
// work is counted in all three. The ratios to the raw loop are printed at the end.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/device.h"
#include "engine/platform/device_factory.h"
#include "engine/platform/vertex_buffer_lock.h"
#include "gfx/gfx.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kQuads = 2000;
constexpr int kQuadSize = 64;

struct Vertex {
    float x, y, u, v;
};

// Quads at fixed pseudo-random places, four vertices each (a strip per quad), in clip space.
std::vector<Vertex> MakeQuads() {
    std::vector<Vertex> vertices;
    vertices.reserve(kQuads * 4);
    uint32_t seed = 12345;
    auto next = [&seed](int range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(range));
    };
    for (int i = 0; i < kQuads; ++i) {
        float left = static_cast<float>(next(kWidth - kQuadSize)), top = static_cast<float>(next(kHeight - kQuadSize));
        float x0 = left / kWidth * 2 - 1, x1 = (left + kQuadSize) / kWidth * 2 - 1;
        float y0 = 1 - top / kHeight * 2, y1 = 1 - (top + kQuadSize) / kHeight * 2;
        vertices.insert(vertices.end(), {{x0, y0, 0, 0}, {x1, y0, 1, 0}, {x0, y1, 0, 1}, {x1, y1, 1, 1}});
    }
    return vertices;
}

// A 64 x 64 texture whose alpha falls off from the centre, as 0xAARRGGBB.
std::vector<uint32_t> MakeTexels() {
    std::vector<uint32_t> texels(kQuadSize * kQuadSize);
    for (int y = 0; y < kQuadSize; ++y)
        for (int x = 0; x < kQuadSize; ++x) {
            int d = std::abs(x - 32) + std::abs(y - 32);
            uint32_t a = static_cast<uint32_t>(255 - std::min(255, d * 4));
            texels[y * kQuadSize + x] =
                a << 24 | static_cast<uint32_t>(x * 4) << 16 | static_cast<uint32_t>(y * 4) << 8 | 0x80;
        }
    return texels;
}

constexpr const char* kVertexText = R"(#version 330 core
in vec4 iPosition;
in vec4 iTexCoord0;
out vec2 uv;
void main() {
    gl_Position = vec4(iPosition.xy, 0.0, 1.0);
    uv = iTexCoord0.xy;
}
)";

constexpr const char* kPixelText = R"(#version 330 core
uniform sampler2D s0;
in vec2 uv;
out vec4 oC0;
void main() {
    oC0 = texture(s0, uv);
}
)";

// The stand-in: system, window, device and the scene's objects.
struct StandIn {
    std::unique_ptr<gfx::System> system;
    gfx::WindowPtr window;
    gfx::DevicePtr device;
    gfx::VertexBufferPtr buffer;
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
        std::vector<Vertex> quads = MakeQuads();
        uint32_t bytes = static_cast<uint32_t>(quads.size() * sizeof(Vertex));
        device->CreateVertexBuffer(bytes, gfx::kUsageWriteOnly, gfx::Pool::kManaged, &buffer);
        void* data = nullptr;
        buffer->Lock(0, 0, &data);
        std::memcpy(data, quads.data(), bytes);
        buffer->Unlock();
        const gfx::VertexElement elements[] = {{0, 0, gfx::DeclType::kFloat2, gfx::DeclUsage::kPosition, 0},
                                               {0, 8, gfx::DeclType::kFloat2, gfx::DeclUsage::kTexCoord, 0}};
        device->CreateVertexDeclaration(elements, &declaration);
        device->CreateVertexShader(kVertexText, &vs);
        device->CreatePixelShader(kPixelText, &ps);
        device->CreateTexture(kQuadSize, kQuadSize, 1, 0, gfx::Format::kA8R8G8B8, gfx::Pool::kManaged, &texture);
        gfx::LockedRect locked;
        texture->Lock(0, &locked);
        std::vector<uint32_t> texels = MakeTexels();
        std::memcpy(locked.bits, texels.data(), texels.size() * 4);
        texture->Unlock(0);
        return buffer && declaration && vs && ps && texture;
    }

    // One frame, with the whole state set before every draw as the engine's draw items do.
    void Frame() {
        using gfx::RenderState;
        device->SetRenderState(RenderState::kCullMode, static_cast<uint32_t>(gfx::CullMode::kNone));
        device->Clear(gfx::kClearTarget, 0xFF202020u, 1.0f, 0);
        device->BeginScene();
        for (int i = 0; i < kQuads; ++i) {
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
    vorlin::platform::VertexBufferPtr buffer;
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
        std::vector<Vertex> quads = MakeQuads();
        buffer = device->CreateVertexBuffer(static_cast<uint32_t>(quads.size() * sizeof(Vertex)));
        vorlin::FillVertexBuffer(buffer, quads.data(), quads.size() * sizeof(Vertex));
        const vorlin::VertexElement elements[] = {{0, 2, 0, 0}, {8, 2, 7, 0}};
        const std::string_view vertexText = kVertexText, pixelText = kPixelText;
        vs = device->CreateVertexShader(vertexText.data(), vertexText.size(), std::begin(elements), std::end(elements));
        ps = device->CreatePixelShader(pixelText.data(), pixelText.size());
        texture = device->CreateManagedTexture(kQuadSize, kQuadSize, 1, 1, kPointClamp);
        std::vector<uint32_t> texels = MakeTexels();
        vorlin::TextureLock lock(texture);
        vorlin::platform::LockedLevel level = lock.GetLockedLevel(0);
        if (level.data) std::memcpy(level.data, texels.data(), texels.size() * 4);
        return !buffer->IsNull() && !vs->IsNull() && !ps->IsNull() && level.data;
    }

    // One frame, with the whole state set before every draw as the engine's draw items do.
    void Frame() {
        device->BeginScene();
        device->Clear({0xFF202020u, 1.0f, 0, vorlin::kClearColour});
        for (int i = 0; i < kQuads; ++i) {
            device->SetDepthState({0, 0});
            device->SetBlendState(kAlphaBlend);
            device->SetColorWriteState(kColourOnly);
            device->BindTexture(0, *texture);
            device->BindVertexShader(*vs);
            device->BindPixelShader(*ps);
            device->BindVertexBuffer(*buffer, sizeof(Vertex));
            device->DrawPrimitive(vorlin::kTriangleStrip, static_cast<uint32_t>(i * 4), 4);
        }
        device->EndScene();
        device->Present();
        glFinish();
    }
};

// The same scene in plain OpenGL, in its own context: an offscreen colour buffer as the back
// buffer, blitted to the window to present.
struct RawLoop {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    GLuint program = 0, vao = 0, vbo = 0, texture = 0, fbo = 0, colour = 0;

    bool Open() {
        window = SDL_CreateWindow("raw", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL);
        if (!window) return false;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        context = SDL_GL_CreateContext(window);
        if (!context) return false;
        SDL_GL_SetSwapInterval(0);
        program = glCreateProgram();
        for (auto [type, text] :
             {std::pair{GL_VERTEX_SHADER, kVertexText}, std::pair{GL_FRAGMENT_SHADER, kPixelText}}) {
            GLuint shader = glCreateShader(type);
            glShaderSource(shader, 1, &text, nullptr);
            glCompileShader(shader);
            glAttachShader(program, shader);
            glDeleteShader(shader);
        }
        glBindAttribLocation(program, 0, "iPosition");
        glBindAttribLocation(program, 7, "iTexCoord0");
        glLinkProgram(program);
        glUseProgram(program);
        glUniform1i(glGetUniformLocation(program, "s0"), 0);
        std::vector<Vertex> quads = MakeQuads();
        glGenVertexArrays(1, &vao);
        glBindVertexArray(vao);
        glGenBuffers(1, &vbo);
        glBindBuffer(GL_ARRAY_BUFFER, vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(quads.size() * sizeof(Vertex)), quads.data(),
                     GL_STATIC_DRAW);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
        glVertexAttribPointer(7, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(8));
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(7);
        std::vector<uint32_t> texels = MakeTexels();
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kQuadSize, kQuadSize, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
        glGenRenderbuffers(1, &colour);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kWidth, kHeight);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        glViewport(0, 0, kWidth, kHeight);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }

    void Frame() {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glClearColor(0.125f, 0.125f, 0.125f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        for (int i = 0; i < kQuads; ++i) glDrawArrays(GL_TRIANGLE_STRIP, i * 4, 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBlitFramebuffer(0, 0, kWidth, kHeight, 0, kHeight, kWidth, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        SDL_GL_SwapWindow(window);
        glFinish();
    }
};

StandIn* g_stand_in = nullptr;
DeviceLayer* g_layer = nullptr;
RawLoop* g_raw = nullptr;

void BM_StandInDevice(benchmark::State& state) {
    SDL_GL_MakeCurrent(g_raw->window, nullptr);  // the device takes its own context back on first use
    for (auto _ : state) g_stand_in->Frame();
    g_stand_in->device->ReleaseThread();
    state.SetItemsProcessed(state.iterations() * kQuads);
}

void BM_DeviceLayer(benchmark::State& state) {
    SDL_GL_MakeCurrent(g_raw->window, nullptr);
    for (auto _ : state) g_layer->Frame();
    g_layer->device->ReleaseThread();
    state.SetItemsProcessed(state.iterations() * kQuads);
}

void BM_RawOpenGl(benchmark::State& state) {
    g_stand_in->device->ReleaseThread();
    g_layer->device->ReleaseThread();
    SDL_GL_MakeCurrent(g_raw->window, g_raw->context);
    for (auto _ : state) g_raw->Frame();
    SDL_GL_MakeCurrent(g_raw->window, nullptr);
    state.SetItemsProcessed(state.iterations() * kQuads);
}

BENCHMARK(BM_RawOpenGl)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0)
    ->Repetitions(3)
    ->ReportAggregatesOnly();
BENCHMARK(BM_StandInDevice)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0)
    ->Repetitions(3)
    ->ReportAggregatesOnly();
BENCHMARK(BM_DeviceLayer)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0)
    ->Repetitions(3)
    ->ReportAggregatesOnly();

// Prints the usual table, then the stand-in's and the device layer's time per frame over the raw
// loop's (the device layer's goal: at most 1.15).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                times_[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto raw = times_.find("BM_RawOpenGl");
        if (raw == times_.end() || raw->second <= 0) return;
        for (auto [name, label] :
             {std::pair{"BM_StandInDevice", "stand-in"}, std::pair{"BM_DeviceLayer", "device layer"}}) {
            auto measured = times_.find(name);
            if (measured != times_.end())
                std::printf("median per frame: %s %.2f ms, raw OpenGL %.2f ms, ratio %.3f\n", label, measured->second,
                            raw->second, measured->second / raw->second);
        }
    }

private:
    std::map<std::string, double> times_;
};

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
    SDL_GL_MakeCurrent(raw.window, nullptr);
    g_stand_in = &stand_in;
    g_layer = &layer;
    g_raw = &raw;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    SDL_GL_MakeCurrent(raw.window, raw.context);
    SDL_GL_DeleteContext(raw.context);
    SDL_DestroyWindow(raw.window);
    return 0;
}
