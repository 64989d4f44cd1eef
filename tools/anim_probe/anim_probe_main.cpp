// The object probe's command line: anim_probe --data DIR --bank NAME [options] (see anim_probe.h).
// It runs without a window on a device that draws nothing and reads the bank's files from DIR.
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "anim_probe/anim_probe.h"
#include "assets/file_contents.h"
#include "core/renderer.h"
#include "engine/device.h"
#include "uikit/file.h"
#include "uikit/memory_file.h"

namespace {

using namespace vorlin::platform;

// A device that answers every question and draws nothing.
class SilentDevice final : public DeviceBase {
public:
    bool PumpMessage() override { return false; }
    int GetExitCode() const override { return 0; }
    bool TakeDeviceArrival() override { return false; }
    bool TakeDeviceRemoval() override { return false; }
    // Restore and Test both answer kDeviceOk, so the renderer is never told that the device was
    // lost.
    int Restore() override { return kDeviceOk; }
    int Test() override { return kDeviceOk; }
    // The size, format and contents asked for are ignored here and in the other create calls: each
    // answers with a null resource, so callers still get an object to hold.
    TexturePtr CreateDynamicTexture(uint32_t, uint32_t, uint32_t, uint32_t, bool) override {
        return Null().GetNullTexture();
    }
    TexturePtr CreateTexture(const void*, size_t, uint32_t) override { return Null().GetNullTexture(); }
    // The caller's own texture comes back unchanged, with no new wrapper around it.
    TexturePtr RewrapTexture(const TexturePtr& texture, uint32_t) override { return texture; }
    RenderTargetPtr CreateRenderTarget(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {
        return Null().GetNullRenderTarget();
    }
    ShaderPtr CreateVertexShader(const void*, size_t, const vorlin::VertexElement*,
                                 const vorlin::VertexElement*) override {
        return Null().GetNullShader();
    }
    ShaderPtr CreatePixelShader(const void*, size_t) override { return Null().GetNullShader(); }
    void BeginScene() override {}
    void EndScene() override {}
    int Present() override { return 0; }
    void Clear(const vorlin::ClearRecord&) override {}
    void BindScreenTarget() override {}
    bool IsDisplayModeSwitchPending() const override { return false; }
    void ApplyDisplayModeSwitch() override {}

private:
    // The null resources come from one process-wide factory; the device keeps none of its own.
    static NullResourceFactoryImpl& Null() { return NullResourceFactoryImpl::Instance(); }
};

class SilentDeviceFactory final : public DeviceFactoryBase {
public:
    // Each call makes a new device, owned by the caller.
    std::unique_ptr<DeviceBase> CreateDevice() override { return std::make_unique<SilentDevice>(); }
};

// Opens files below a folder, whole, as they lie on disk.
class FolderOpener final : public uikit::FileOpener {
public:
    explicit FolderOpener(std::string folder) : folder_(std::move(folder)) {}
    // A missing file still yields a file object, empty and marked file_not_found, so the failure
    // travels in the status rather than as a null reference.
    uikit::Ref<uikit::File> open(const char* path) override {
        std::ifstream file(folder_ + "/" + path, std::ios::binary);
        std::ostringstream bytes;
        bytes << file.rdbuf();
        // The test is on the input stream, not on the copy. Copying an empty file sets the fail
        // state of bytes but leaves file good, so an empty file counts as found.
        const bool found = static_cast<bool>(file);
        return uikit::make_ref<uikit::MemoryFile>(path, found ? bytes.str() : std::string(), found,
                                                  found ? uikit::file_ok : uikit::file_not_found);
    }

private:
    // A copy of its own, so the opener does not depend on the caller's string.
    std::string folder_;
};

}  // namespace

// Exit codes: 0 after a full run, 1 when the bank or object could not be made, 2 for bad
// arguments. Trace lines go to standard output and messages to standard error, so the trace can be
// piped or compared by itself.
int main(int argc, char** argv) {
    namespace probe = application::anim_probe;
    probe::ProbeOptions options;
    // Without --data the files are looked for in the current directory.
    std::string folder = ".", error;
    if (!probe::ParseArguments(std::vector<std::string>(argv + 1, argv + argc), options, folder, error)) {
        std::fprintf(stderr,
                     "anim_probe: %s\nusage: %s --data DIR --bank NAME [--object NAME] [--action N] "
                     "[--frames N] [--rate R] [--action-end ID] [--event F:ID]... [--hold F:N]... "
                     "[--slow F:N]...\n",
                     error.c_str(), argv[0]);
        return 2;
    }
    SilentDeviceFactory factory;
    // The device and the opener must both be in place before RunProbe, which loads the bank and
    // renders frames from its first steps.
    application::Renderer::Instance().SetDevice(std::make_unique<vorlin::VrDevice>(factory));
    application::FileContentsCache::Instance().SetFileOpener(uikit::make_ref<FolderOpener>(folder));
    std::vector<std::string> trace;
    const bool ran = probe::RunProbe(options, trace, error);
    for (const std::string& line : trace) std::printf("%s\n", line.c_str());
    // The cache outlives main's work, so the opener is taken out again on both the good and the
    // failed path, before the result is looked at.
    application::FileContentsCache::Instance().SetFileOpener(nullptr);
    if (!ran) {
        std::fprintf(stderr, "anim_probe: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
