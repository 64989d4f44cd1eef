// The tests' platform device: it draws nothing and records what it is asked to do. It counts
// frames, answers the device test and restore the way a test scripts them, logs binds, state
// words, clears and draws, records shader constants and every draw with the bytes of its vertex
// buffer, refuses a shader whose text is "bad" (and takes one whose text starts "texel copy" for a
// pixel shader that passes the texel of stage 0 through), and keeps dynamic textures as byte
// arrays whose row pitch is wider than a row (so that a copy that ignores the pitch shows). A device reset gives
// every texture new memory, as a real reset releases the old: a worker still writing into the old
// memory is caught by AddressSanitizer. The main thread and the render thread may both use it.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/pcs_format.h"
#include "engine/device.h"
#include "engine/platform/device_base.h"
#include "shared_log.h"

namespace gravnor_test {

class FakePlatformDevice;

// A dynamic texture of one level held in memory, its rows a pitch apart: the containers' square
// pages, or a texture of one byte a texel (L8, or the alpha-only format of glyph textures) of any
// width and height.
class MemoryTexture final : public vorlin::platform::TextureBase {
public:
    // Bytes between the end of one row and the start of the next.
    static constexpr uint32_t kRowPadding = 8;
    // The engine's alpha-only format, one byte a texel, and its 32-bit colour format, four.
    static constexpr uint32_t kEngineFormatA8 = 5;
    static constexpr uint32_t kEngineFormatA8R8G8B8 = 1;
    static constexpr uint32_t kA8R8G8B8Bytes = 4;

    MemoryTexture(uint32_t side, uint32_t format, uint32_t sampler) : MemoryTexture(side, side, format, sampler) {}
    MemoryTexture(uint32_t width, uint32_t height, uint32_t format, uint32_t sampler)
        : side_(width), height_(height), format_(format), sampler_(sampler) {
        namespace pcs = application::pcs_format;
        if (format == pcs::kEngineFormatL8 || format == kEngineFormatA8) {
            rows_ = height;
            rowBytes_ = width;
        } else if (format == kEngineFormatA8R8G8B8) {
            rows_ = height;
            rowBytes_ = width * kA8R8G8B8Bytes;
        } else {
            rows_ = std::max<uint32_t>(1, width / 4);
            const auto* pixel = pcs::FindEngineFormat(format);
            rowBytes_ = pixel ? static_cast<uint32_t>(pcs::PageBytes(*pixel, width) / rows_) : 0;
        }
        pitch_ = rowBytes_ + kRowPadding;
        memory_ = std::make_unique<uint8_t[]>(size_t{pitch_} * rows_);
    }

    bool IsNull() const override { return false; }
    uint32_t GetWidth() const override { return side_; }
    uint32_t GetHeight() const override { return height_; }
    uint32_t GetLevelCount() const override { return 1; }
    uint32_t GetFormat() const override { return format_; }
    uint32_t GetSamplerState() const override { return sampler_; }
    bool IsLocked() const override { return locks_ > 0; }
    void Lock() override { ++locks_; }
    void Unlock() override { --locks_; }
    vorlin::platform::LockedLevel GetLockedLevel(uint32_t level) const override {
        if (level != 0 || locks_ == 0) return {nullptr, 0};
        return {memory_.get(), pitch_};
    }
    void Bind(vorlin::platform::DeviceBase& device, uint32_t stage) override;
    vorlin::platform::TexturePtr WithSamplerState(vorlin::platform::DeviceBase&, uint32_t) override {
        return vorlin::platform::TexturePtr(this);
    }

    // The page as the texture holds it, rows packed.
    std::string Page() const {
        std::string page;
        for (uint32_t row = 0; row < rows_; ++row)
            page.append(reinterpret_cast<const char*>(&memory_[row * pitch_]), rowBytes_);
        return page;
    }
    // Drops the memory, as a device reset does, and starts over with zeros.
    void LoseContents() { memory_ = std::make_unique<uint8_t[]>(size_t{pitch_} * rows_); }
    int Locks() const { return locks_; }

private:
    uint32_t side_, height_, format_, sampler_;
    uint32_t rows_ = 0, rowBytes_ = 0, pitch_ = 0;
    std::unique_ptr<uint8_t[]> memory_;
    int locks_ = 0;  // render thread only
};

// A render target of the asked size; binding it logs "target WxH".
class FakeTarget final : public vorlin::platform::RenderTargetBase {
public:
    FakeTarget(uint32_t width, uint32_t height) : width_(width), height_(height) {}
    bool IsNull() const override { return false; }
    uint32_t GetWidth() const override { return width_; }
    uint32_t GetHeight() const override { return height_; }
    uint32_t GetSurfaceCount() const override { return 1; }
    bool HasDepth() const override { return false; }
    void SetKeepContents(bool) override {}
    vorlin::platform::TexturePtr GetTexture(uint32_t, uint32_t samplerWord) override {
        samplerWords.push_back(samplerWord);
        return vorlin::platform::NullResourceFactoryImpl::Instance().GetNullTexture();
    }
    void Bind(vorlin::platform::DeviceBase& device) override;

    // The sampler word of every texture asked for, in order.
    std::vector<uint32_t> samplerWords;

private:
    uint32_t width_, height_;
};

// A shader named by its text; binding it logs "shader NAME".
class FakeShader final : public vorlin::platform::ShaderBase {
public:
    explicit FakeShader(std::string name) : name_(std::move(name)) {}
    bool IsNull() const override { return false; }
    void Bind(vorlin::platform::DeviceBase& device) override;
    bool IsTexture0PassThrough() const override { return name_.starts_with(kTexelCopy); }
    const std::string& Name() const { return name_; }

    static constexpr std::string_view kTexelCopy = "texel copy";

private:
    std::string name_;
};

// A vertex buffer in memory, numbered in the order the device made it.
class MemoryVertexBuffer final : public vorlin::platform::VertexBufferBase {
public:
    MemoryVertexBuffer(uint32_t size, uint32_t number) : bytes_(size), number_(number) {}
    bool IsNull() const override { return false; }
    uint32_t GetSize() const override { return static_cast<uint32_t>(bytes_.size()); }
    void* Lock() override { return bytes_.data(); }
    void Unlock() override {}
    void Bind(vorlin::platform::DeviceBase& device, uint32_t stride) override;

    const std::vector<uint8_t>& Bytes() const { return bytes_; }
    uint32_t Number() const { return number_; }

private:
    std::vector<uint8_t> bytes_;
    uint32_t number_;
};

// One recorded draw: the buffer bound to stream 0 (its number, ~0 for none) and what it held, and
// the textures bound to stages 0 to 2 since the previous draw (null: none, or the null texture).
struct RecordedDraw {
    uint32_t buffer = 0;
    uint32_t stride = 0;
    uint32_t type = 0;
    uint32_t vertexCount = 0;
    std::vector<uint8_t> bytes;
    std::array<MemoryTexture*, 3> stages{};
};

class FakePlatformDevice : public vorlin::platform::DeviceBase {
public:
    // What Test answers; a restore of a device that needs a reset makes it ok again.
    std::atomic<int> testAnswer{vorlin::platform::kDeviceOk};
    std::atomic<bool> quit{false};
    std::atomic<int> exitCode{0};
    std::atomic<bool> arrival{false};
    std::atomic<bool> removal{false};
    std::atomic<bool> switchPending{false};

    std::atomic<int> presents{0};
    std::atomic<int> messageWaits{0};
    std::atomic<int> wakes{0};
    // Runs in each message wait with its timeout (a test steps its clock here); without it the
    // wait ends at once.
    std::function<void(uint64_t)> onMessageWait;
    std::atomic<int> beginScenes{0};
    std::atomic<int> restores{0};
    std::atomic<int> displaySwitches{0};

    // Drawing records: render thread only.
    uint8_t caps = 0;
    int shadersMade = 0;
    std::vector<std::vector<float>> vertexConstants;  // {register, values...}
    std::vector<std::string> constantWrites;          // "vs matrix 1", "ps vector 0", ...

    // Answers for the next restores, taken in order before the modelled answer.
    void ScriptRestores(std::initializer_list<int> answers) {
        std::lock_guard<std::mutex> lock(mutex_);
        restoreScript_.insert(restoreScript_.end(), answers);
    }

    // The device's own log ("clear", "switch", "draw 4", ...); tests may add their own lines.
    void Note(std::string line) { log_.Add(std::move(line)); }
    std::vector<std::string> Log() const { return log_.Lines(); }
    void ClearLog() { log_.Clear(); }
    std::vector<vorlin::ClearRecord> Clears() {
        std::lock_guard<std::mutex> lock(mutex_);
        return clears_;
    }

    // Every draw since the last ClearDraws, in order.
    const std::vector<RecordedDraw>& Draws() const { return draws_; }
    void ClearDraws() { draws_.clear(); }

    // Forgets every record kept so far (draws, constants, clears, the log): a long run that reads
    // none of them keeps only a frame's worth.
    void ForgetRecords() {
        ClearDraws();
        ClearLog();
        vertexConstants.clear();
        constantWrites.clear();
        std::lock_guard<std::mutex> lock(mutex_);
        clears_.clear();
    }

    // The dynamic textures made so far.
    int TexturesMade() {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int>(textures_.size());
    }
    std::vector<vorlin::VrRefCountablePtr<MemoryTexture>> Textures() {
        std::lock_guard<std::mutex> lock(mutex_);
        return textures_;
    }

    bool PumpMessage() override { return quit.load(); }
    void WaitForMessage(uint64_t timeoutMilliseconds) override {
        ++messageWaits;
        if (onMessageWait) onMessageWait(timeoutMilliseconds);
    }
    void WakeMessageWait() override { ++wakes; }
    int GetExitCode() const override { return exitCode.load(); }
    bool TakeDeviceArrival() override { return arrival.exchange(false); }
    bool TakeDeviceRemoval() override { return removal.exchange(false); }

    // The scripted answer, else the modelled one; a reset loses every texture's contents.
    int Restore() override {
        ++restores;
        const int answer = NextRestoreAnswer();
        if (answer == vorlin::platform::kDeviceReset) {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto& texture : textures_) texture->LoseContents();
        }
        return answer;
    }
    int Test() override { return testAnswer.load(); }
    uint8_t GetCapsFlags() const override { return caps; }
    // The screen target's size; unknown while either is 0.
    uint32_t screenWidth = 0, screenHeight = 0;
    bool GetScreenTargetSize(uint32_t& width, uint32_t& height) const override {
        width = screenWidth;
        height = screenHeight;
        return screenWidth != 0 && screenHeight != 0;
    }
    // The screen target's colour format id.
    uint32_t screenFormat = 0;
    bool GetScreenTargetFormat(uint32_t& colourFormat) const override {
        colourFormat = screenFormat;
        return true;
    }

    vorlin::platform::TexturePtr CreateDynamicTexture(uint32_t width, uint32_t height, uint32_t format,
                                                      uint32_t sampler, bool) override {
        auto texture = vorlin::VrMakeRef<MemoryTexture>(width, height, format, sampler);
        std::lock_guard<std::mutex> lock(mutex_);
        textures_.push_back(texture);
        return vorlin::platform::TexturePtr(texture.Get());
    }
    vorlin::platform::TexturePtr CreateTexture(const void*, size_t, uint32_t) override {
        return Nulls().GetNullTexture();
    }
    vorlin::platform::TexturePtr RewrapTexture(const vorlin::platform::TexturePtr& texture,
                                               uint32_t samplerWord) override {
        return texture->WithSamplerState(*this, samplerWord);
    }
    vorlin::platform::RenderTargetPtr CreateRenderTarget(uint32_t width, uint32_t height, uint32_t, uint32_t,
                                                         uint32_t) override {
        return vorlin::VrMakeRef<FakeTarget>(width, height);
    }
    vorlin::platform::ShaderPtr CreateVertexShader(const void* code, size_t size, const vorlin::VertexElement*,
                                                   const vorlin::VertexElement*) override {
        return MakeShader(code, size);
    }
    vorlin::platform::ShaderPtr CreatePixelShader(const void* code, size_t size) override {
        return MakeShader(code, size);
    }
    vorlin::platform::VertexBufferPtr CreateVertexBuffer(uint32_t size) override {
        return vorlin::VrMakeRef<MemoryVertexBuffer>(size, buffersMade_++);
    }
    vorlin::platform::VertexBufferPtr CreateDynamicVertexBuffer(uint32_t size) override {
        return CreateVertexBuffer(size);
    }

    void BeginScene() override { ++beginScenes; }
    void EndScene() override {}
    int Present() override {
        ++presents;
        return 0;
    }
    void Clear(const vorlin::ClearRecord& clear) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            clears_.push_back(clear);
        }
        Note("clear");
    }
    void BindScreenTarget() override { Note("screen target"); }

    void SetBlendState(uint32_t word) override { Note("blend " + std::to_string(word)); }
    // Logs "prepare VERTEX PIXEL DEPTHWORD".
    void PrepareProgram(vorlin::platform::ShaderBase& vertex, vorlin::platform::ShaderBase& pixel,
                        const vorlin::DepthState& state) override {
        auto name = [](vorlin::platform::ShaderBase& shader) {
            auto* fake = dynamic_cast<FakeShader*>(&shader);
            return fake ? fake->Name() : std::string("?");
        };
        Note("prepare " + name(vertex) + " " + name(pixel) + " " + std::to_string(state.first));
    }
    void SetVertexShaderVectors(uint32_t first, const float* data, uint32_t count) override {
        std::vector<float> record{static_cast<float>(first)};
        record.insert(record.end(), data, data + 4 * count);
        vertexConstants.push_back(record);
        constantWrites.push_back("vs vector " + std::to_string(first));
    }
    void SetPixelShaderVectors(uint32_t first, const float*, uint32_t) override {
        constantWrites.push_back("ps vector " + std::to_string(first));
    }
    void SetVertexShaderMatrices(uint32_t first, const float*, uint32_t) override {
        constantWrites.push_back("vs matrix " + std::to_string(first));
    }
    void SetPixelShaderMatrices(uint32_t first, const float*, uint32_t) override {
        constantWrites.push_back("ps matrix " + std::to_string(first));
    }
    void DrawPrimitive(uint32_t type, uint32_t, uint32_t vertexCount) override {
        Note("draw " + std::to_string(vertexCount));
        draws_.push_back({stream_ ? stream_->Number() : ~0u, stride_, type, vertexCount,
                          stream_ ? stream_->Bytes() : std::vector<uint8_t>{}, stages_});
        stages_ = {};
    }

    bool IsDisplayModeSwitchPending() const override { return switchPending.load(); }
    void ApplyDisplayModeSwitch() override {
        ++displaySwitches;
        switchPending = false;
        Note("switch");
    }

    // What the fake resources report when they are bound.
    void BindStage(uint32_t stage, MemoryTexture* texture) {
        if (stage < stages_.size()) stages_[stage] = texture;
    }
    void BindStream(MemoryVertexBuffer* buffer, uint32_t stride) {
        stream_ = buffer;
        stride_ = stride;
    }

private:
    static vorlin::platform::NullResourceFactoryBase& Nulls() {
        return vorlin::platform::NullResourceFactoryImpl::Instance();
    }

    // The next scripted restore answer, else the device's state (a reset makes it ok again).
    int NextRestoreAnswer() {
        using namespace vorlin::platform;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!restoreScript_.empty()) {
                int answer = restoreScript_.front();
                restoreScript_.pop_front();
                if (answer == kDeviceReset) testAnswer = kDeviceOk;
                return answer;
            }
        }
        int state = testAnswer.load();
        if (state == kDeviceReset) testAnswer = kDeviceOk;
        return state;
    }

    // A shader named by its text, or the null shader for the text "bad".
    vorlin::platform::ShaderPtr MakeShader(const void* code, size_t size) {
        std::string text(static_cast<const char*>(code), size);
        if (text == "bad") return Nulls().GetNullShader();
        ++shadersMade;
        return vorlin::VrMakeRef<FakeShader>(text);
    }

    std::mutex mutex_;
    std::deque<int> restoreScript_;
    SharedLog log_;
    std::vector<vorlin::ClearRecord> clears_;
    std::vector<vorlin::VrRefCountablePtr<MemoryTexture>> textures_;
    // Drawing: render thread only.
    uint32_t buffersMade_ = 0;
    std::array<MemoryTexture*, 3> stages_{};
    MemoryVertexBuffer* stream_ = nullptr;
    uint32_t stride_ = 0;
    std::vector<RecordedDraw> draws_;
};

inline void MemoryTexture::Bind(vorlin::platform::DeviceBase& device, uint32_t stage) {
    static_cast<FakePlatformDevice&>(device).BindStage(stage, this);
}
inline void FakeTarget::Bind(vorlin::platform::DeviceBase& device) {
    static_cast<FakePlatformDevice&>(device).Note("target " + std::to_string(width_) + "x" + std::to_string(height_));
}
inline void FakeShader::Bind(vorlin::platform::DeviceBase& device) {
    static_cast<FakePlatformDevice&>(device).Note("shader " + name_);
}
inline void MemoryVertexBuffer::Bind(vorlin::platform::DeviceBase& device, uint32_t stride) {
    static_cast<FakePlatformDevice&>(device).BindStream(this, stride);
}

// Hands a prepared fake device to the device front.
class FakeDeviceFactory : public vorlin::platform::DeviceFactoryBase {
public:
    explicit FakeDeviceFactory(std::unique_ptr<FakePlatformDevice> device) : device_(std::move(device)) {}
    std::unique_ptr<vorlin::platform::DeviceBase> CreateDevice() override { return std::move(device_); }

private:
    std::unique_ptr<FakePlatformDevice> device_;
};

// A device front over a new fake device (a test may derive its own), with the fake for the test to
// script and watch (null when another front already exists and so got the platform device).
template <typename Fake = FakePlatformDevice>
std::pair<std::unique_ptr<vorlin::VrDevice>, Fake*> MakeFakeDevice() {
    auto fake = std::make_unique<Fake>();
    Fake* raw = fake.get();
    FakeDeviceFactory factory(std::move(fake));
    auto front = std::make_unique<vorlin::VrDevice>(factory);
    if (front->Platform() != raw) raw = nullptr;
    return {std::move(front), raw};
}

}  // namespace gravnor_test
