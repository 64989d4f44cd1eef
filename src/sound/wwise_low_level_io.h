// The sound kit's file-location resolver: turns a file name or a numbered sound file into a full
// path below the base folder (and the bank and language folders), and owns the IO hook.
// Every data file of the game is found through it.
#pragma once

#include <climits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "snd/stream.h"

namespace application {

class WwiseIOHookImpl;

// A folder in the resolver's form: "\" becomes "/", and a non-empty folder ends in "/".
std::string NormaliseFolder(std::string_view folder);

// The folders that paths are built from, each empty or ending in "/", under a recursive lock.
// Paths are UTF-8. What lies below the base folder is counted in UTF-16 units, as the kit's paths
// are; the whole path, wherever the base folder lies, only against the system's own limit.
class CAkFileLocationBase {
public:
    // The UTF-16 units of a path below the base folder: the bank and language folders and the name.
    static constexpr size_t kMaxPathUnits = 260;  // terminator included
    // The bytes of a whole path the system opens.
    static constexpr size_t kMaxSystemPathBytes = PATH_MAX;  // terminator included

    void SetBaseFolder(std::string_view folder);
    void SetBankFolder(std::string_view folder);
    void SetLanguageFolder(std::string_view folder);
    std::string BaseFolder() const;

    // Base folder, then (for flags of company 0) the bank folder and (when language-specific)
    // the language folder, then the name. fail, with an empty path, when the name is absolute or
    // has a ".." segment (a data file stays inside the data folder), or when the path is too long:
    // its part below the base folder reaches the 260th unit, or the whole path the system's limit.
    // A path refused for its length is said in one line, naming it and the limit (not again while
    // the same path is refused in a row).
    snd::Result MakeFullPath(const char* fileName, const snd::OpenFlags* flags, snd::OpenMode mode,
                             std::string& path) const;
    // The name of a numbered file by its codec (0 "%u.bnk", 3 "%u.xma", 4 "%u.ogg") through
    // MakeFullPath; fail without flags or for another company or codec.
    snd::Result MakeFullPathForId(snd::Id fileId, const snd::OpenFlags* flags, snd::OpenMode mode,
                                  std::string& path) const;

protected:
    mutable std::recursive_mutex lock_;
    std::string baseFolder_ = "/";
    std::string bankFolder_;
    std::string languageFolder_;
    // The last path refused for its length, said once.
    mutable std::string lastTooLong_;
};

class WwiseLowLevelIO final : public snd::Resolver, public CAkFileLocationBase {
public:
    WwiseLowLevelIO();
    virtual ~WwiseLowLevelIO();

    WwiseIOHookImpl& Hook() { return *hook_; }

    snd::Result open(const char* fileName, snd::OpenMode mode, const snd::OpenFlags* flags, bool& syncOpen,
                     snd::FileDesc& desc) override;
    snd::Result open(snd::Id fileId, snd::OpenMode mode, const snd::OpenFlags* flags, bool& syncOpen,
                     snd::FileDesc& desc) override;

private:
    // A deferred open: the descriptor waits for the stream manager's second, synchronous call.
    snd::Result Defer(snd::FileDesc& desc);

    std::unique_ptr<WwiseIOHookImpl> hook_;
};

// The streaming device's settings: the kit's defaults with 4 MiB of IO memory, 32 KiB
// transfers, the deferred scheduler, 5461 ms of read-ahead and 12 reads in flight.
snd::DeviceSettings MakeDeviceSettings();
// Prepares the hook and creates its device (deferred scheduler only), then installs the
// resolver. Answers whether the hook holds a device.
bool StartDevice(WwiseLowLevelIO& io, const snd::DeviceSettings& settings);
// Uninstalls the resolver and destroys the hook's device.
void StopDevice(WwiseLowLevelIO& io);

}  // namespace application
