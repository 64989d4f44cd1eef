// The platform device: what the device front, the renderer and the main-thread / render-thread
// handshake reach under the engine library. One implementation runs on the graphics stand-in;
// tests use a scripted fake. The resources it makes are device_resource.h's.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/ref_countable.h"
#include "engine/platform/device_resource.h"

namespace vorlin {

enum ClearFlag : uint8_t { kClearColour = 0x1, kClearDepth = 0x2, kClearStencil = 0x4 };

// A clear of the bound targets. Colours are 0xAABBGGRR (red in the low byte).
struct ClearRecord {
    uint32_t colour;
    float depth;
    uint8_t stencil;
    uint8_t flags;  // ClearFlag bits
};

// A rectangle of a render target: width, height, x, y (the order draw code stores it in).
struct DeviceRect {
    int width;
    int height;
    int x;
    int y;
};

struct Viewport {
    float minDepth;
    float maxDepth;
    DeviceRect rect;
};

// The depth, alpha-test and stencil state of a draw as two words (the layout is the device's).
struct DepthState {
    uint32_t first;
    uint32_t second;
    friend bool operator==(const DepthState&, const DepthState&) = default;
};

// Primitive ids of DrawPrimitive.
enum PrimitiveType : uint32_t {
    kPointList = 0,
    kLineList = 1,
    kLineStrip = 2,
    kTriangleList = 3,
    kTriangleStrip = 4,
    kTriangleFan = 5,
};

// One vertex element as a vertex declaration lists it: {byte offset, element type, usage slot, 0}.
struct VertexElement {
    uint8_t offset;
    uint8_t type;
    uint8_t usage;
    uint8_t reserved;
};

namespace platform {

// Answers of the device test and restore. A restore answers kDeviceReset when it has reset the
// device; a test answers it when the device needs a reset.
enum DeviceStatus : int { kDeviceFatal = 0, kDeviceOk = 1, kDeviceLost = 2, kDeviceReset = 3 };


// The platform device. The main thread pumps messages, tests and restores it and switches the
// display mode while the render thread is parked; the render thread draws with it.
class DeviceBase {
public:
    DeviceBase() = default;
    virtual ~DeviceBase() = default;
    DeviceBase(const DeviceBase&) = delete;
    DeviceBase& operator=(const DeviceBase&) = delete;

    // Handles at most one window message; true only when the quit message was taken.
    virtual bool PumpMessage() = 0;
    // Blocks until a window or pad message is waiting (it stays for PumpMessage), for at most the
    // timeout; answers at once when one is waiting already.
    virtual void WaitForMessage(uint64_t /*timeoutMilliseconds*/) {}
    // Ends a WaitForMessage under way on the main thread; any thread.
    virtual void WakeMessageWait() {}
    virtual int GetExitCode() const = 0;
    // One-shot indications that an input device arrived or was removed.
    virtual bool TakeDeviceArrival() = 0;
    virtual bool TakeDeviceRemoval() = 0;
    virtual int Restore() = 0;  // DeviceStatus
    virtual int Test() = 0;     // DeviceStatus

    // Capability bits: separate alpha blending, two-sided stencil, and (always set) full-screen
    // passes apply the half-texel offset.
    static constexpr uint8_t kCapsSeparateAlphaBlend = 0x1;
    static constexpr uint8_t kCapsTwoSidedStencil = 0x4;
    static constexpr uint8_t kCapsHalfTexelOffset = 0x8;
    virtual uint8_t GetCapsFlags() const { return 0; }
    // The size of the off-screen screen target that the null render target binds; false when the
    // device has none.
    virtual bool GetScreenTargetSize(uint32_t& /*width*/, uint32_t& /*height*/) const { return false; }
    // The colour format id of that screen target; false when the device has none or cannot say.
    virtual bool GetScreenTargetFormat(uint32_t& /*colourFormat*/) const { return false; }
    // The next PumpMessage chooses the full-screen mode again.
    virtual void RequestFullScreenSize(int /*width*/, int /*height*/) {}
    // A quit message with this code for the next PumpMessage, as when the window closes; any
    // thread. A device without a window has nothing to quit.
    virtual void RequestQuit(int /*code*/) {}

    // Creation never fails: it answers the interface's null instance instead.
    virtual TexturePtr CreateManagedTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t format,
                                            uint32_t samplerWord);
    virtual TexturePtr CreateDynamicTexture(uint32_t width, uint32_t height, uint32_t format, uint32_t samplerWord,
                                            bool keepContents) = 0;
    virtual TexturePtr CreateTexture(const void* data, size_t size, uint32_t samplerWord) = 0;
    virtual TexturePtr RewrapTexture(const TexturePtr& texture, uint32_t samplerWord) = 0;
    virtual RenderTargetPtr CreateRenderTarget(uint32_t width, uint32_t height, uint32_t colourCount,
                                               uint32_t colourFormat, uint32_t depthFormat) = 0;
    virtual ShaderPtr CreateVertexShader(const void* code, size_t size, const VertexElement* elementsBegin,
                                         const VertexElement* elementsEnd) = 0;
    virtual ShaderPtr CreatePixelShader(const void* code, size_t size) = 0;
    // Managed and write-only; size 0 gives the null vertex buffer.
    virtual VertexBufferPtr CreateVertexBuffer(uint32_t size);
    // Refilled every frame: its contents do not survive a device reset.
    virtual VertexBufferPtr CreateDynamicVertexBuffer(uint32_t size);

    virtual void BeginScene() = 0;
    virtual void EndScene() = 0;
    virtual int Present() = 0;
    virtual void Clear(const ClearRecord& clear) = 0;
    // Binds the off-screen screen target every frame is drawn into.
    virtual void BindScreenTarget() = 0;

    // States and drawing, render thread only. The viewport and scissor rectangles are clipped to
    // render target 0 in place; a null scissor rectangle switches the scissor test off.
    virtual void SetViewport(Viewport& /*viewport*/) {}
    virtual void SetScissor(DeviceRect* /*rect*/) {}
    virtual void SetDepthState(const DepthState& /*state*/) {}
    // Readies the driver's program for draws with this shader pair under the alpha test of this
    // depth state, so that the first such draw does not link it.
    virtual void PrepareProgram(ShaderBase& /*vertex*/, ShaderBase& /*pixel*/, const DepthState& /*state*/) {}
    virtual void SetBlendState(uint32_t /*blendWord*/) {}
    virtual void SetColorWriteState(uint32_t /*colourWriteWord*/) {}
    void BindTexture(uint32_t stage, TextureBase& texture) { texture.Bind(*this, stage); }
    // Binding the null target draws into the screen target.
    void BindRenderTarget(RenderTargetBase& target) {
        if (target.IsNull()) {
            BindScreenTarget();
        } else {
            target.Bind(*this);
        }
    }
    void BindVertexBuffer(VertexBufferBase& buffer, uint32_t stride) { buffer.Bind(*this, stride); }
    void BindVertexShader(ShaderBase& shader) { shader.Bind(*this); }
    void BindPixelShader(ShaderBase& shader) { shader.Bind(*this); }
    // Shader constants: four registers per matrix, one per vector.
    virtual void SetVertexShaderMatrices(uint32_t /*firstRegister*/, const float* /*data*/, uint32_t /*count*/) {}
    virtual void SetVertexShaderVectors(uint32_t /*firstRegister*/, const float* /*data*/, uint32_t /*count*/) {}
    virtual void SetPixelShaderMatrices(uint32_t /*firstRegister*/, const float* /*data*/, uint32_t /*count*/) {}
    virtual void SetPixelShaderVectors(uint32_t /*firstRegister*/, const float* /*data*/, uint32_t /*count*/) {}
    // Draws from stream 0; the type is a PrimitiveType.
    virtual void DrawPrimitive(uint32_t /*type*/, uint32_t /*firstVertex*/, uint32_t /*vertexCount*/) {}

    // Gives up the device's drawing context on the calling thread, so that the other thread can
    // draw: the render thread before it parks or ends, the main thread after its own drawing.
    virtual void ReleaseThread() {}

    // True when a windowed/full-screen switch was requested and differs from the current mode.
    virtual bool IsDisplayModeSwitchPending() const = 0;
    virtual void ApplyDisplayModeSwitch() = 0;
    // A request for full screen (true) or a window; refused while the render thread is parked or
    // held. The script library's full-screen function calls it.
    virtual void RequestDisplayMode(bool /*fullScreen*/) {}
    virtual bool IsSwitchRequested() const { return false; }
    virtual void ClearSwitchRequest() {}
    virtual bool IsFullScreenRequested() const { return false; }

    // The park/hold handshake: the render thread parks while the main thread holds it.
    void SetRenderParked(bool parked) { renderParked_.store(parked, std::memory_order_release); }
    void SetHoldRequested(bool held) { holdRequested_.store(held, std::memory_order_release); }
    bool IsRenderParked() const { return renderParked_.load(std::memory_order_acquire); }
    bool IsHoldRequested() const { return holdRequested_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> renderParked_{false};
    std::atomic<bool> holdRequested_{false};
};

// Makes the platform device; answers null when no usable device can be made.
class DeviceFactoryBase {
public:
    virtual ~DeviceFactoryBase() = default;
    virtual std::unique_ptr<DeviceBase> CreateDevice() = 0;
};

}  // namespace platform

// A field of a blend word: its bit position and width. A word holds the source factor, the
// destination factor and the operation for colour, then the same three for alpha; factors and
// operations are ids into the device's tables.
struct BlendWordField {
    int shift;
    int bits;
};
inline constexpr BlendWordField kBlendSrcColour{0, 5}, kBlendDestColour{5, 5}, kBlendOpColour{10, 6},
    kBlendSrcAlpha{16, 5}, kBlendDestAlpha{21, 5}, kBlendOpAlpha{26, 6};

// True for the blend words with which the device switches blending off.
bool IsNoBlendWord(uint32_t blendWord);

// True when blending a transparent black source by the word leaves the destination's colour (and,
// with `alphaToo`, its alpha) as it was: the destination's factor is one under such a source and
// the source's share is added or taken away.
bool KeepsDestinationUnderTransparentBlack(uint32_t blendWord, bool alphaToo);

}  // namespace vorlin
