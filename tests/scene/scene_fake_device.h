// A fake platform device for the scene tests: render targets and shaders that exist (a shader
// whose text is "bad" is refused), and a log line for every bind, state word, constant and draw.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fake_platform_device.h"

namespace scene_test {

// Stands in for the graphics platform so that scene tests can check what was drawn without a GPU.
// The device hands out fake targets, shaders and buffers. Targets and shaders, when bound, write a
// line to the device's log through Note, while a buffer makes itself the device's current stream.
// Each draw then logs its count and saves the stream's bytes, so a test binds first, draws next
// and reads the records last. The Bind bodies come after the device class because they need its
// full definition.
class SceneFakeDevice;

class FakeTarget final : public vorlin::platform::RenderTargetBase {
public:
    FakeTarget(uint32_t w, uint32_t h) : w_(w), h_(h) {}
    bool IsNull() const override { return false; }
    uint32_t GetWidth() const override { return w_; }
    uint32_t GetHeight() const override { return h_; }
    uint32_t GetSurfaceCount() const override { return 1; }
    bool HasDepth() const override { return false; }
    void SetKeepContents(bool) override {}
    // Gives the shared null texture for whatever surface is asked, so nothing drawn to the target
    // can be read back through it.
    vorlin::platform::TexturePtr GetTexture(uint32_t, uint32_t) override {
        return vorlin::platform::NullResourceFactoryImpl::Instance().GetNullTexture();
    }
    void Bind(vorlin::platform::DeviceBase& device) override;

private:
    uint32_t w_, h_;
};

class FakeShader final : public vorlin::platform::ShaderBase {
public:
    explicit FakeShader(std::string name) : name_(std::move(name)) {}
    bool IsNull() const override { return false; }
    void Bind(vorlin::platform::DeviceBase& device) override;
    const std::string& Name() const { return name_; }

private:
    std::string name_;
};

class FakeBuffer final : public vorlin::platform::VertexBufferBase {
public:
    // The bytes start as zeros and the size is fixed here, so a pointer from Lock stays good until
    // the buffer dies, as long as no test resizes bytes_.
    explicit FakeBuffer(uint32_t size) : bytes_(size) {}
    bool IsNull() const override { return false; }
    uint32_t GetSize() const override { return static_cast<uint32_t>(bytes_.size()); }
    void* Lock() override { return bytes_.data(); }
    void Unlock() override {}
    void Bind(vorlin::platform::DeviceBase& device, uint32_t stride) override;
    std::vector<uint8_t> bytes_;
};

class SceneFakeDevice final : public gravnor_test::FakePlatformDevice {
public:
    uint8_t caps = 0;
    int shadersMade = 0;
    // Set by FakeBuffer::Bind and holds no reference, so a bound buffer must outlive the draws
    // that read it.
    FakeBuffer* stream = nullptr;
    std::vector<std::vector<uint8_t>> drawnVertices;  // the stream's bytes at each draw
    std::vector<uint32_t> drawnTypes;
    std::vector<std::vector<float>> vertexConstants;  // {register, values...}
    std::vector<std::vector<float>> pixelConstants;   // {register, values...}
    std::vector<std::string> constantWrites;          // "vs matrix 1", "ps vector 0", ...

    uint8_t GetCapsFlags() const override { return caps; }
    // Only the size is kept: the target reports one surface and no depth whatever the other
    // arguments ask.
    vorlin::platform::RenderTargetPtr CreateRenderTarget(uint32_t w, uint32_t h, uint32_t, uint32_t,
                                                         uint32_t) override {
        return vorlin::VrMakeRef<FakeTarget>(w, h);
    }
    vorlin::platform::ShaderPtr CreateVertexShader(const void* code, size_t size, const vorlin::VertexElement*,
                                                   const vorlin::VertexElement*) override {
        return Make(code, size);
    }
    vorlin::platform::ShaderPtr CreatePixelShader(const void* code, size_t size) override { return Make(code, size); }
    vorlin::platform::VertexBufferPtr CreateVertexBuffer(uint32_t size) override {
        return vorlin::VrMakeRef<FakeBuffer>(size);
    }
    vorlin::platform::VertexBufferPtr CreateDynamicVertexBuffer(uint32_t size) override {
        return vorlin::VrMakeRef<FakeBuffer>(size);
    }
    void SetBlendState(uint32_t word) override { Note("blend " + std::to_string(word)); }
    // A register is four floats, so first = 2 and count = 2 give a record of nine floats: 2, then
    // the eight values.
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

    // The whole stream is copied, since the buffer may be refilled before the next draw. With no
    // stream bound an empty entry is added, which keeps drawnVertices and drawnTypes in step by
    // index.
    void DrawPrimitive(uint32_t type, uint32_t, uint32_t count) override {
        Note("draw " + std::to_string(count));
        drawnTypes.push_back(type);
        drawnVertices.push_back(stream ? stream->bytes_ : std::vector<uint8_t>{});
    }

private:
    // The text is built from the size, so the code needs no closing zero. A refused shader is not
    // counted in shadersMade, which vertex and pixel shaders share.
    vorlin::platform::ShaderPtr Make(const void* code, size_t size) {
        std::string text(static_cast<const char*>(code), size);
        if (text == "bad") return vorlin::platform::NullResourceFactoryImpl::Instance().GetNullShader();
        ++shadersMade;
        return vorlin::VrMakeRef<FakeShader>(text);
    }
};

// The cast is unchecked: these fakes may only be bound on a SceneFakeDevice.
inline void FakeTarget::Bind(vorlin::platform::DeviceBase& device) {
    static_cast<SceneFakeDevice&>(device).Note("target " + std::to_string(w_) + "x" + std::to_string(h_));
}
inline void FakeShader::Bind(vorlin::platform::DeviceBase& device) {
    static_cast<SceneFakeDevice&>(device).Note("shader " + name_);
}
inline void FakeBuffer::Bind(vorlin::platform::DeviceBase& device, uint32_t) {
    static_cast<SceneFakeDevice&>(device).stream = this;
}

// A device front over a new fake device.
inline std::pair<std::unique_ptr<vorlin::VrDevice>, SceneFakeDevice*> MakeSceneDevice() {
    auto fake = std::make_unique<SceneFakeDevice>();
    // Taken before the move empties the unique_ptr. The caller gets it as a non-owning pointer, or
    // null if the front ended up on another device.
    SceneFakeDevice* raw = fake.get();
    gravnor_test::FakeDeviceFactory factory(std::move(fake));
    auto front = std::make_unique<vorlin::VrDevice>(factory);
    if (front->Platform() != raw) raw = nullptr;
    return {std::move(front), raw};
}

}  // namespace scene_test
