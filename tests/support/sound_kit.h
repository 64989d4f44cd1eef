// The sound integration started for a test as the program starts it, over a data folder (the
// built demo data, or a folder of the test's own whose sound/ folder gets small valid banks),
// mixing only when the test asks (manual output) unless another output is asked for. Each small
// bank holds one parameter "probe_<bank>" and one event "ping_<bank>" that sets it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/device.h"
#include "engine/platform/device_factory.h"
#include "snd/bank_format.h"
#include "snd/snd.h"
#include "snd/test.h"
#include "sound/wwise_integrator.h"

namespace gravnor_test {

// Writes the small bank of that name to <folder>/sound/<id>.bnk.
inline void WriteProbeBank(const std::filesystem::path& folder, const std::string& name) {
    snd::bank::Bank bank;
    bank.name = name;
    bank.id = snd::id_of(name.c_str());
    const std::string param = "probe_" + name;
    snd::bank::add_param(bank, param, 0.0f, 0.0f, 1.0f);
    snd::bank::Action set;
    set.kind = snd::bank::ActionKind::set_param;
    set.target = snd::id_of(param.c_str());
    set.value = 1.0f;
    snd::bank::add_event(bank, "ping_" + name, {&set, 1});
    const std::vector<uint8_t> bytes = snd::bank::write_bank(bank);
    std::filesystem::create_directories(folder / "sound");
    std::ofstream(folder / "sound" / (std::to_string(bank.id) + ".bnk"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The kit runs from construction to destruction; nothing of it outlives the fixture.
class TestSoundKit {
public:
    TestSoundKit(const std::filesystem::path& folder, const std::vector<std::string>& banks,
                 const char* output = "manual") {
        for (const std::string& name : banks) WriteProbeBank(folder, name);
        ::setenv("GRAVNOR_SOUND_OUTPUT", output, 1);
        {
            // The kit reads only the device's platform part at its start; this one has none, and
            // lives no longer, so that the test's own device front still gets the platform device.
            NoDevice factory;
            vorlin::VrDevice device(factory);
            started_ = application::WwiseIntegrator::Instance().Init(device, folder.string());
        }
        ::unsetenv("GRAVNOR_SOUND_OUTPUT");
    }
    ~TestSoundKit() { application::WwiseIntegrator::Instance().Term(); }
    TestSoundKit(const TestSoundKit&) = delete;
    TestSoundKit& operator=(const TestSoundKit&) = delete;

    bool Started() const { return started_; }

private:
    class NoDevice final : public vorlin::platform::DeviceFactoryBase {
    public:
        std::unique_ptr<vorlin::platform::DeviceBase> CreateDevice() override { return nullptr; }
    };

    bool started_ = false;
};

}  // namespace gravnor_test
