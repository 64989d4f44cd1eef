// A fake platform device whose dynamic textures are byte arrays with a row pitch wider than a
// row, so that a copy that ignores the pitch shows. A device reset gives every texture new
// memory, as a real reset releases the old: a worker still writing into the old memory is caught
// by AddressSanitizer.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "assets/pcs_format.h"
#include "fake_platform_device.h"

namespace assets_test {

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
    void Bind(vorlin::platform::DeviceBase&, uint32_t) override {}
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

class MemoryTextureDevice final : public gravnor_test::FakePlatformDevice {
public:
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
};

// A device front over a new memory-texture device.
inline std::pair<std::unique_ptr<vorlin::VrDevice>, MemoryTextureDevice*> MakeMemoryTextureDevice() {
    auto fake = std::make_unique<MemoryTextureDevice>();
    MemoryTextureDevice* raw = fake.get();
    gravnor_test::FakeDeviceFactory factory(std::move(fake));
    auto front = std::make_unique<vorlin::VrDevice>(factory);
    if (front->Platform() != raw) raw = nullptr;
    return {std::move(front), raw};
}

}  // namespace assets_test
