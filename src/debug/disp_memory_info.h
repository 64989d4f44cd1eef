// The memory report's holder. The report's figures and display come with the developer tools;
// until then a snapshot records only that it was taken.
#pragma once

#include <cstdint>

namespace application {

class DispMemoryInfo {
public:
    class Entity {
    public:
        // Stores a snapshot of the memory figures.
        void RecordNowMemory() { ++snapshots_; }
        uint32_t SnapshotCount() const { return snapshots_; }

    private:
        uint32_t snapshots_ = 0;
    };

    // The holder, made on first use.
    static Entity& CreateEntity();
};

}  // namespace application
