// The sound kit's low-level IO hook, inside the sound folder: opens files below the resolver's
// folders and reads them asynchronously for the streaming device, through the ring of read records.
#pragma once

#include <cstdint>

#include "snd/stream.h"
#include "sound/wwise_io_hook.h"

namespace application {

// The program's part of the IO hook, used by the resolver and the device start.
class WwiseIOHook {
public:
    virtual ~WwiseIOHook() = default;
    // Makes the read ring large enough for the device's reads in flight.
    virtual bool PrepareDevice(const snd::DeviceSettings& settings) = 0;
    // Opens a resolved path: ok, not_found (missing file or folder), fail, bad_param.
    virtual snd::Result OpenFile(const char* path, snd::OpenMode mode, snd::FileDesc& desc) = 0;
    // Marks a descriptor whose file the stream manager opens later.
    virtual void DeferOpen(snd::FileDesc& desc) = 0;
};

class WwiseIOHookImpl final : public WwiseIOHook, public snd::IoHook {
public:
    static constexpr uint32_t kBlockSize = 2048;

    ~WwiseIOHookImpl() override = default;

    snd::DeviceId DeviceId() const { return deviceId_; }
    void SetDeviceId(snd::DeviceId id) { deviceId_ = id; }

    // snd::IoHook
    snd::Result close(snd::FileDesc& desc) override;
    uint32_t block_size(snd::FileDesc&) override { return kBlockSize; }
    snd::Result read(snd::FileDesc& desc, const snd::ReadHints& hints, snd::Transfer& transfer) override;
    snd::Result write(snd::FileDesc&, const snd::ReadHints&, snd::Transfer&) override { return snd::Result::fail; }
    void cancel(snd::FileDesc& desc, snd::Transfer& transfer, bool& cancelAll) override;

    // WwiseIOHook
    bool PrepareDevice(const snd::DeviceSettings& settings) override;
    snd::Result OpenFile(const char* path, snd::OpenMode mode, snd::FileDesc& desc) override;
    void DeferOpen(snd::FileDesc& desc) override { desc.handle = snd::files::invalid_handle; }

    // What a finished read reports to the kit; a cancelled read is not a success.
    static snd::Result ReadResult(snd::files::ReadStatus status);

private:
    static void ReadCompletion(snd::files::ReadStatus status, uint32_t bytes, void* record);

    snd::DeviceId deviceId_ = snd::no_device_id;
};

}  // namespace application
