// The platform device on the graphics stand-in: the game window and its messages, the device with
// its screen target and presenter, the test / restore cycle of a lost device, the windowed /
// full-screen switch and the render-state caches.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "engine/platform/device_base.h"
#include "engine/platform/device_resources_local.h"
#include "gfx/gfx.h"

namespace vorlin {
namespace platform {

// The full-screen mode for a desktop, chosen from the adapter's modes (A8R8G8B8 ones first, then
// X8R8G8B8): the desktop's own size at 60 Hz when offered, else a mode of the desktop's aspect,
// preferring 60 Hz and the smallest mode that covers the desktop (or the largest otherwise).
gfx::DisplayMode ChooseFullScreenMode(const gfx::DisplayMode& desktop, std::span<const gfx::DisplayMode> modes);

// The presenter's quad for a screen target on a back buffer: four vertices {x, y, u, v} (top-left,
// top-right, bottom-left, bottom-right) that keep the target's aspect with black bars.
std::array<float, 16> ComputePresenterQuad(int targetWidth, int targetHeight, int backWidth, int backHeight);

// The game window and its message handling.
class SimpleWindow {
public:
    // Attached by the device: its presence swallows Alt+Enter and the maximise command.
    class MsgHandler {
    public:
        virtual ~MsgHandler() = default;
        virtual void Handle() = 0;
    };
    // Told when an input device arrives or is removed.
    class DeviceChangeHandler {
    public:
        virtual ~DeviceChangeHandler() = default;
        virtual void OnArrival() = 0;
        virtual void OnRemoval() = 0;
    };

    bool Create(gfx::System& system, std::string_view title, int clientWidth, int clientHeight);
    void Destroy();
    const gfx::WindowPtr& Native() const { return window_; }
    void SetMsgHandler(std::unique_ptr<MsgHandler> handler) { msgHandler_ = std::move(handler); }
    void SetDeviceChangeHandler(std::unique_ptr<DeviceChangeHandler> handler) {
        deviceChangeHandler_ = std::move(handler);
    }

    // The window procedure: handles one message that is not the quit message.
    void HandleMessage(const gfx::Message& message);

private:
    gfx::WindowPtr window_;
    int clientWidth_ = 0;
    int clientHeight_ = 0;
    std::unique_ptr<MsgHandler> msgHandler_;
    std::unique_ptr<DeviceChangeHandler> deviceChangeHandler_;
};

// Copies the screen target into the back buffer at the end of every frame.
struct ScreenPresenter {
    RenderTargetSet screen;
    gfx::VertexShaderPtr vertexShader;
    gfx::PixelShaderPtr pixelShader;
    gfx::VertexDeclarationPtr declaration;
    VertexBufferPtr quad;  // 64 bytes, managed: four vertices {x, y, u, v}
};

struct WindowSettings;

class DeviceImpl final : public ResourceBindingDevice {
public:
    // Null when the adapter lacks what the game needs or no window or device can be made.
    static std::unique_ptr<DeviceImpl> Create(std::shared_ptr<gfx::System> system, const WindowSettings& settings);
    ~DeviceImpl() override;

    bool PumpMessage() override;
    void WaitForMessage(uint64_t timeoutMilliseconds) override;
    void WakeMessageWait() override;
    int GetExitCode() const override { return exitCode_; }
    bool TakeDeviceArrival() override { return deviceArrived_.exchange(false); }
    bool TakeDeviceRemoval() override { return deviceRemoved_.exchange(false); }
    int Restore() override;
    int Test() override;
    uint8_t GetCapsFlags() const override { return capsFlags_; }
    void RequestFullScreenSize(int width, int height) override;
    void RequestQuit(int code) override;
    gfx::Device& GetNativeDevice() const override { return *device_; }
    SimpleWindow& Window() { return window_; }

    TexturePtr CreateManagedTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t format,
                                    uint32_t samplerWord) override;
    TexturePtr CreateDynamicTexture(uint32_t width, uint32_t height, uint32_t format, uint32_t samplerWord,
                                    bool keepContents) override;
    TexturePtr CreateTexture(const void* data, size_t size, uint32_t samplerWord) override;
    TexturePtr RewrapTexture(const TexturePtr& texture, uint32_t samplerWord) override;
    RenderTargetPtr CreateRenderTarget(uint32_t width, uint32_t height, uint32_t colourCount, uint32_t colourFormat,
                                       uint32_t depthFormat) override;
    VertexBufferPtr CreateVertexBuffer(uint32_t size) override;
    VertexBufferPtr CreateDynamicVertexBuffer(uint32_t size) override;
    ShaderPtr CreateVertexShader(const void* code, size_t size, const VertexElement* elementsBegin,
                                 const VertexElement* elementsEnd) override;
    ShaderPtr CreatePixelShader(const void* code, size_t size) override;

    void BeginScene() override;
    void EndScene() override;
    int Present() override;
    void BindScreenTarget() override;
    bool GetScreenTargetSize(uint32_t& width, uint32_t& height) const override;
    bool GetScreenTargetFormat(uint32_t& colourFormat) const override;

    void SetViewport(Viewport& viewport) override;
    void SetScissor(DeviceRect* rect) override;
    void SetDepthState(const DepthState& state) override;
    void PrepareProgram(ShaderBase& vertex, ShaderBase& pixel, const DepthState& state) override;
    void SetBlendState(uint32_t blendWord) override;
    void SetColorWriteState(uint32_t colourWriteWord) override;
    void SetVertexShaderMatrices(uint32_t firstRegister, const float* data, uint32_t count) override;
    void SetVertexShaderVectors(uint32_t firstRegister, const float* data, uint32_t count) override;
    void SetPixelShaderMatrices(uint32_t firstRegister, const float* data, uint32_t count) override;
    void SetPixelShaderVectors(uint32_t firstRegister, const float* data, uint32_t count) override;
    void DrawPrimitive(uint32_t type, uint32_t firstVertex, uint32_t vertexCount) override;
    void Clear(const ClearRecord& clear) override;
    void ReleaseThread() override { device_->ReleaseThread(); }

    bool IsDisplayModeSwitchPending() const override;
    void ApplyDisplayModeSwitch() override;
    void RequestDisplayMode(bool fullScreen) override;
    bool IsSwitchRequested() const override { return switchRequested_.load(); }
    void ClearSwitchRequest() override { switchRequested_.store(false); }
    bool IsFullScreenRequested() const override { return fullScreenRequested_.load(); }

    // The resources' side of binding (render thread).
    void BindTargetSet(const RenderTargetSet& set) override;
    void BindSampledTexture(uint32_t stage, uint32_t samplerWord, const gfx::TexturePtr& texture) override;

    // The stand-in's loss, as Windows would cause it (tests).
    void SimulateLoss(bool active) { device_->SetSimulatedLoss(active); }
    bool IsFullScreen() const { return !params_.windowed; }

private:
    explicit DeviceImpl(std::shared_ptr<gfx::System> system) : system_(std::move(system)) {}
    bool Open(const WindowSettings& settings);
    // Releases the default-pool resources, resets with the presentation parameters and rebuilds.
    int ResetAndRebuild();
    void ReleaseForReset();
    void RebuildAfterReset();
    void ApplySamplerWord(uint32_t stage, uint32_t samplerWord);
    void ApplyDepthState(const DepthState& state);
    void ApplyBlendWord(uint32_t blendWord);
    void ApplyColourWriteWord(uint32_t colourWriteWord);
    void UpdatePresenterQuad();
    void DrawPresenter();

    gfx::DevicePtr device_;
    std::shared_ptr<gfx::System> system_;
    gfx::DisplayMode fullScreenMode_;
    SimpleWindow window_;
    gfx::PresentParams params_;
    std::unique_ptr<ScreenPresenter> presenter_;
    bool presentByCopy_ = false;  // the screen target is copied into the back buffer, not drawn
    uint8_t capsFlags_ = kCapsHalfTexelOffset;
    int exitCode_ = 0;
    std::atomic<uint64_t> requestedFullScreenSize_{0};  // width in the low half, height in the high

    // Render-state caches: always the last word applied.
    DepthState depthState_{0, 0};
    uint32_t blendWord_ = 0x200020;
    uint32_t colourWriteWord_ = 31;
    std::array<uint32_t, 8> samplerWords_{};

    std::atomic<bool> switchRequested_{false};
    std::atomic<bool> fullScreenRequested_{false};
    std::atomic<bool> deviceArrived_{false};
    std::atomic<bool> deviceRemoved_{false};
    // A new full-screen size or a display switch waits for the restore that resets the device.
    std::atomic<bool> resetPending_{false};
    std::atomic<bool> quitRequested_{false};
    std::atomic<int> quitCode_{0};
};

}  // namespace platform
}  // namespace vorlin
