// Small objects and MyDebugAllocator allocating from the UI kit heap.
#include "core/kit_allocator.h"

#include <atomic>
#include <new>

namespace application {

void* SmallObject::operator new(std::size_t size) {
    // A plain operator new must not return null, so a failed allocation throws.
    void* block = uikit::heap_alloc(size);
    if (!block) throw std::bad_alloc();
    return block;
}

MyDebugAllocator& MyDebugAllocator::Instance() {
    static MyDebugAllocator instance;
    return instance;
}

}  // namespace application

namespace vorlin {

DebugLogStream LogLine(uint32_t category, std::string_view text) {
    static std::atomic<uint32_t> previousUsage{0};
    DebugLogStream stream = DebugLog(category);
    // While the mask lacks the memory bit the stored usage stays, so the next difference spans the
    // skipped lines.
    if (category == kLogMemory && (stream.log->Mask() & kLogMemory)) {
        uikit::HeapStats stats;
        uikit::heap_stats(stats);
        uint32_t usage = static_cast<uint32_t>(stats.c[4] - stats.c[5]);
        // Starts from 0, so the first report's difference is the whole usage.
        uint32_t previous = previousUsage.exchange(usage);
        stream << text << "alloc";
        stream.WriteHexUnsigned(usage) << "difference";
        // The unsigned subtraction wraps and the cast restores the sign: 0x500 down to 0x400 gives
        // -0x100.
        stream.WriteHex(static_cast<int32_t>(usage - previous)) << "\n";
    } else {
        stream << text;
    }
    return stream;
}

}  // namespace vorlin
