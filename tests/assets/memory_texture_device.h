// A fake platform device whose dynamic textures are byte arrays with a row pitch wider than a
// row, so that a copy that ignores the pitch shows. A device reset gives every texture new
// memory, as a real reset releases the old: a worker still writing into the old memory is caught
// by AddressSanitizer.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include <thread>

#include "assets/pcs_format.h"
#include "assets/pcs_texture_set.h"
#include "core/renderer.h"
#include "fake_platform_device.h"

namespace assets_test {

class MemoryTextureDevice;

class MemoryTexture final : public vorlin::platform::TextureBase {
public:
    MemoryTexture(uint32_t side, uint32_t format, uint32_t sampler) : side_(side), format_(format), sampler_(sampler) {
        rows_ = format == application::pcs_format::kEngineFormatL8 ? side : std::max<uint32_t>(1, side / 4);
        const auto* pixel = application::pcs_format::FindEngineFormat(format);
        rowBytes_ = pixel ? static_cast<uint32_t>(application::pcs_format::PageBytes(*pixel, side) / rows_) : 0;
        pitch_ = rowBytes_ + 8;
        memory_ = std::make_unique<uint8_t[]>(size_t{pitch_} * rows_);
    }

    bool IsNull() const override { return false; }
    uint32_t GetWidth() const override { return side_; }
    uint32_t GetHeight() const override { return side_; }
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
    uint32_t side_, format_, sampler_;
    uint32_t rows_ = 0, rowBytes_ = 0, pitch_ = 0;
    std::unique_ptr<uint8_t[]> memory_;
    int locks_ = 0;  // render thread only
};

// A one-quad vertex buffer numbered in the order the device made it.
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

// One recorded draw: the buffer bound to stream 0 and what it held, and the textures bound to
// stages 0 to 2 since the previous draw (null: none, or the null texture).
struct RecordedDraw {
    uint32_t buffer = 0;
    uint32_t stride = 0;
    uint32_t type = 0;
    uint32_t vertexCount = 0;
    std::vector<uint8_t> bytes;
    std::array<MemoryTexture*, 3> stages{};
};

class MemoryTextureDevice final : public gravnor_test::FakePlatformDevice {
public:
    vorlin::platform::VertexBufferPtr CreateDynamicVertexBuffer(uint32_t size) override {
        return vorlin::VrMakeRef<MemoryVertexBuffer>(size, buffersMade_++);
    }
    void DrawPrimitive(uint32_t type, uint32_t, uint32_t vertexCount) override {
        RecordedDraw draw{stream_ ? stream_->Number() : ~0u,
                          stride_,
                          type,
                          vertexCount,
                          stream_ ? stream_->Bytes() : std::vector<uint8_t>{},
                          stages_};
        draws_.push_back(std::move(draw));
        stages_ = {};
    }
    void BindStage(uint32_t stage, MemoryTexture* texture) {
        if (stage < stages_.size()) stages_[stage] = texture;
    }
    void BindStream(MemoryVertexBuffer* buffer, uint32_t stride) {
        stream_ = buffer;
        stride_ = stride;
    }
    const std::vector<RecordedDraw>& Draws() const { return draws_; }
    void ClearDraws() { draws_.clear(); }

    vorlin::platform::TexturePtr CreateDynamicTexture(uint32_t width, uint32_t, uint32_t format, uint32_t sampler,
                                                      bool) override {
        auto texture = vorlin::VrMakeRef<MemoryTexture>(width, format, sampler);
        std::lock_guard<std::mutex> lock(mutex_);
        textures_.push_back(texture);
        return vorlin::platform::TexturePtr(texture.Get());
    }
    // A restore that resets the device loses every texture's contents.
    int Restore() override {
        const int answer = FakePlatformDevice::Restore();
        if (answer == vorlin::platform::kDeviceReset) {
            std::lock_guard<std::mutex> lock(mutex_);
            for (auto& texture : textures_) texture->LoseContents();
        }
        return answer;
    }

    int TexturesMade() {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int>(textures_.size());
    }
    std::vector<vorlin::VrRefCountablePtr<MemoryTexture>> Textures() {
        std::lock_guard<std::mutex> lock(mutex_);
        return textures_;
    }

private:
    std::mutex mutex_;
    std::vector<vorlin::VrRefCountablePtr<MemoryTexture>> textures_;
    // Drawing: render thread only.
    uint32_t buffersMade_ = 0;
    std::array<MemoryTexture*, 3> stages_{};
    MemoryVertexBuffer* stream_ = nullptr;
    uint32_t stride_ = 0;
    std::vector<RecordedDraw> draws_;
};

inline void MemoryTexture::Bind(vorlin::platform::DeviceBase& device, uint32_t stage) {
    static_cast<MemoryTextureDevice&>(device).BindStage(stage, this);
}

inline void MemoryVertexBuffer::Bind(vorlin::platform::DeviceBase& device, uint32_t stride) {
    static_cast<MemoryTextureDevice&>(device).BindStream(this, stride);
}

// A device front over a new memory-texture device.
inline std::pair<std::unique_ptr<vorlin::VrDevice>, MemoryTextureDevice*> MakeMemoryTextureDevice() {
    auto fake = std::make_unique<MemoryTextureDevice>();
    MemoryTextureDevice* raw = fake.get();
    gravnor_test::FakeDeviceFactory factory(std::move(fake));
    auto front = std::make_unique<vorlin::VrDevice>(factory);
    if (front->Platform() != raw) raw = nullptr;
    return {std::move(front), raw};
}

// Tests on a memory-texture device held by the process-wide renderer. The test thread is the
// program's main thread and stands in for the render thread too: it renders the frames that run
// the calls the texture workers post.
class MemoryDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto [front, device] = MakeMemoryTextureDevice();
        ASSERT_NE(device, nullptr);
        device_ = device;
        application::Renderer::Instance().SetDevice(std::move(front));
    }
    // Runs the releases still posted, then lets the device go.
    void TearDown() override {
        StepFrames(2);
        application::Renderer::Instance().SetDevice(nullptr);
    }

    static void StepFrames(int count) {
        for (int i = 0; i < count; ++i) application::Renderer::Instance().RenderFrame();
    }
    // Renders frames until the set is filled; the cap only stops a broken fill from hanging.
    // Steps frames until the set's worker has filled it. The worker is a real thread that a busy
    // machine may keep waiting, so the bound is generous and only ends a test that would hang.
    static bool FillByFrames(const application::PCSTextureSet& set) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (set.GetFillStatus() != application::pcsdata_detail::kFillDone &&
               std::chrono::steady_clock::now() < deadline) {
            StepFrames(1);
            std::this_thread::yield();
        }
        return set.GetFillStatus() == application::pcsdata_detail::kFillDone;
    }

    MemoryTextureDevice* device_ = nullptr;
};

}  // namespace assets_test
