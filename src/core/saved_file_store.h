// The store of saved files that what in this layer saves (the key bindings) asks: a file's size,
// its whole reads and writes by name, and what becomes of a file that cannot be used. The layers
// above install the game's saved-file policy as the store; the neutral store keeps no file (there
// is nothing to read, and no write reaches a file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace application {

class SavedFileStore {
public:
    static constexpr int64_t kNoFile = -1;

    virtual ~SavedFileStore() = default;

    // The stored size of the file, or kNoFile when there is none.
    virtual int64_t FileSize(std::string_view) const { return kNoFile; }
    // Reads exactly `into.size()` bytes of a file that is there; false when it did not.
    virtual bool Read(std::string_view, std::span<std::byte>) { return false; }
    // Marks a file that is there but cannot be read, and whether one is marked: saves leave it.
    virtual void MarkUnreadable(std::string_view) {}
    virtual bool IsMarkedUnreadable(std::string_view) const { return false; }
    // Writes the whole file; false when the write did not reach it (the old file stays).
    virtual bool Write(std::string_view, std::span<const std::byte>) { return false; }
    // Sets a damaged file aside, so that the next save writes afresh; answers the name it is kept
    // under, or an empty one when it stays where it was.
    virtual std::string SetAsideDamaged(std::string_view) { return {}; }
};

}  // namespace application
