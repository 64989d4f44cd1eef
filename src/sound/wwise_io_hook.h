// The process-wide ring of read records that the sound kit's file reads go through; start-up
// makes it, the IO hook takes records from it and gives them back.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "snd/stream.h"

namespace application {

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

}  // namespace application
