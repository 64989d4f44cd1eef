// A platform device for tests: it draws nothing, counts what the renderer asks of it, and answers
// the device test and restore the way a test scripts them. The main thread and the render thread
// may both use it.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/device.h"
#include "engine/platform/device_base.h"
#include "shared_log.h"

namespace gravnor_test {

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

    // Answers for the next restores, taken in order before the modelled answer.
    void ScriptRestores(std::initializer_list<int> answers) {
        std::lock_guard<std::mutex> lock(mutex_);
        restoreScript_.insert(restoreScript_.end(), answers);
    }

    // The device's own log ("clear", "switch", ...); tests may add their own lines.
    void Note(std::string line) { log_.Add(std::move(line)); }
    std::vector<std::string> Log() const { return log_.Lines(); }
    void ClearLog() { log_.Clear(); }
    std::vector<vorlin::ClearRecord> Clears() {
        std::lock_guard<std::mutex> lock(mutex_);
        return clears_;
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

    int Restore() override {
        using namespace vorlin::platform;
        ++restores;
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
        if (state != kDeviceReset) return state;
        testAnswer = kDeviceOk;
        return kDeviceReset;
    }
    int Test() override { return testAnswer.load(); }

    vorlin::platform::TexturePtr CreateDynamicTexture(uint32_t, uint32_t, uint32_t, uint32_t, bool) override {
        return Nulls().GetNullTexture();
    }
    vorlin::platform::TexturePtr CreateTexture(const void*, size_t, uint32_t) override {
        return Nulls().GetNullTexture();
    }
    vorlin::platform::TexturePtr RewrapTexture(const vorlin::platform::TexturePtr& texture,
                                               uint32_t samplerWord) override {
        return texture->WithSamplerState(*this, samplerWord);
    }
    vorlin::platform::RenderTargetPtr CreateRenderTarget(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {
        return Nulls().GetNullRenderTarget();
    }
    vorlin::platform::ShaderPtr CreateVertexShader(const void*, size_t, const vorlin::VertexElement*,
                                                   const vorlin::VertexElement*) override {
        return Nulls().GetNullShader();
    }
    vorlin::platform::ShaderPtr CreatePixelShader(const void*, size_t) override { return Nulls().GetNullShader(); }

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

    bool IsDisplayModeSwitchPending() const override { return switchPending.load(); }
    void ApplyDisplayModeSwitch() override {
        ++displaySwitches;
        switchPending = false;
        Note("switch");
    }

private:
    static vorlin::platform::NullResourceFactoryBase& Nulls() {
        return vorlin::platform::NullResourceFactoryImpl::Instance();
    }

    std::mutex mutex_;
    std::deque<int> restoreScript_;
    SharedLog log_;
    std::vector<vorlin::ClearRecord> clears_;
};

// Hands a prepared fake device to the device front.
class FakeDeviceFactory : public vorlin::platform::DeviceFactoryBase {
public:
    explicit FakeDeviceFactory(std::unique_ptr<FakePlatformDevice> device) : device_(std::move(device)) {}
    std::unique_ptr<vorlin::platform::DeviceBase> CreateDevice() override { return std::move(device_); }

private:
    std::unique_ptr<FakePlatformDevice> device_;
};

// A device front over a new fake device, with the fake for the test to script and watch (null
// when another front already exists and so got the platform device).
inline std::pair<std::unique_ptr<vorlin::VrDevice>, FakePlatformDevice*> MakeFakeDevice() {
    auto fake = std::make_unique<FakePlatformDevice>();
    FakePlatformDevice* raw = fake.get();
    FakeDeviceFactory factory(std::move(fake));
    auto front = std::make_unique<vorlin::VrDevice>(factory);
    if (front->Platform() != raw) raw = nullptr;
    return {std::move(front), raw};
}

}  // namespace gravnor_test
