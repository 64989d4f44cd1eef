// The sound kit's low-level IO hook: opens files below the resolver's folders and reads them
// asynchronously for the streaming device, through a fixed ring of read records.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "snd/stream.h"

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

// The record of one read in flight: the kit's transfer and the file it reads.
struct ReadRecord {
    snd::Transfer* transfer = nullptr;
    snd::files::FileHandle handle = snd::files::invalid_handle;
};

// The process-wide ring of free read records. Every record starts free; its capacity is 8
// until a device is prepared.
class OverlappedPool {
public:
    static constexpr uint32_t kInitialCapacity = 8;

    static OverlappedPool& Instance();

    // Rebuilds the pool with `capacity` free records when it is smaller and no read is in
    // flight; answers whether the pool now holds at least that many.
    bool Reserve(uint32_t capacity);
    // The record at the pop index, or null when every record is in flight.
    ReadRecord* Pop();
    // Returns a record at the push index.
    void Push(ReadRecord* record);
    uint32_t Capacity();
    uint32_t FreeCount();

private:
    OverlappedPool();
    void Rebuild(uint32_t capacity);

    std::mutex lock_;
    std::vector<ReadRecord> records_;
    std::vector<ReadRecord*> ring_;
    uint32_t push_ = 0;
    uint32_t pop_ = 0;
    uint32_t free_ = 0;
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
