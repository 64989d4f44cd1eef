// The sound kit's file-location resolver and the streaming device's start and stop.
#include "sound/wwise_low_level_io.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/debug_log.h"
#include "base/utf8.h"
#include "sound/wwise_io_hook_local.h"

namespace application {
namespace {

// Turns the kit's file requests into paths below the base folder, and starts and stops the device
// that reads them. An open by id first gets a file name from its codec, then takes the same route
// as an open by name: MakeFullPath checks and joins it, and the hook opens the result. An open
// that need not be synchronous skips all this and only marks the descriptor. The folders are
// shared state under lock_, and the device id kept in the hook links descriptors to the running
// device.
bool IsSeparator(char c) { return c == '/' || c == '\\'; }

// A name that could leave the data folder: absolute, or with a ".." segment.
bool LeavesFolder(std::string_view name) {
    if (!name.empty() && IsSeparator(name.front())) return true;
    size_t start = 0;
    // Compares whole segments, so "a/../b" is caught while "a..b" passes. The bound includes
    // size() because a trailing separator leaves an empty last segment, for which substr is still
    // valid; after the last segment start is size() + 1 and the loop ends.
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !IsSeparator(name[end])) ++end;
        if (name.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

// Why a path is too long, or empty when it is not: `inside` is its part below the base folder,
// `full` the whole.
std::string LengthExcess(std::string_view inside, std::string_view full) {
    // Measured without the base folder, so this limit gives the same answer wherever the data
    // folder lies; the byte limit below covers the whole path.
    const size_t units = vorlin::Utf16Length(inside);
    if (units >= CAkFileLocationBase::kMaxPathUnits)
        return std::to_string(units) + " UTF-16 units below the data folder, where at most " +
               std::to_string(CAkFileLocationBase::kMaxPathUnits - 1) + " are taken";
    if (full.size() >= CAkFileLocationBase::kMaxSystemPathBytes)
        return std::to_string(full.size()) + " bytes, where the system takes at most " +
               std::to_string(CAkFileLocationBase::kMaxSystemPathBytes - 1);
    return {};
}

struct CodecName {
    uint32_t codec;
    const char* format;
};
// The id becomes the file's stem: id 1234 with codec 4 gives "1234.ogg". A codec not listed here
// makes MakeFullPathForId fail.
constexpr CodecName kCodecNames[] = {{0, "%u.bnk"}, {3, "%u.xma"}, {4, "%u.ogg"}};

}  // namespace

std::string NormaliseFolder(std::string_view folder) {
    std::string out(folder);
    std::replace(out.begin(), out.end(), '\\', '/');
    // An empty folder stays empty, so an unset one adds nothing to a path instead of a leading "/"
    // that would make it absolute. "data\sound" becomes "data/sound/", ready for plain joining.
    if (!out.empty() && out.back() != '/') out += '/';
    return out;
}

void CAkFileLocationBase::SetBaseFolder(std::string_view folder) {
    std::lock_guard guard(lock_);
    baseFolder_ = NormaliseFolder(folder);
}

void CAkFileLocationBase::SetBankFolder(std::string_view folder) {
    std::lock_guard guard(lock_);
    bankFolder_ = NormaliseFolder(folder);
}

void CAkFileLocationBase::SetLanguageFolder(std::string_view folder) {
    std::lock_guard guard(lock_);
    languageFolder_ = NormaliseFolder(folder);
}

std::string CAkFileLocationBase::BaseFolder() const {
    // The copy is made under the lock, so the caller's string is unaffected by a later
    // SetBaseFolder.
    std::lock_guard guard(lock_);
    return baseFolder_;
}

snd::Result CAkFileLocationBase::MakeFullPath(const char* fileName, const snd::OpenFlags* flags, snd::OpenMode,
                                              std::string& path) const {
    // Emptied first, so a caller never finds an old path after a failure.
    path.clear();
    if (!fileName || LeavesFolder(fileName)) return snd::Result::fail;
    std::lock_guard guard(lock_);
    std::string inside;
    // The bank folder comes before the language folder: with base "data/", a language-specific
    // "12.ogg" of company 0 becomes "data/sound/Japanese/12.ogg". Without flags, the name sits
    // directly below the base folder.
    if (flags && flags->company == 0) inside += bankFolder_;
    if (flags && flags->language_specific) inside += languageFolder_;
    inside += fileName;
    std::string full = baseFolder_ + inside;
    if (const std::string excess = LengthExcess(inside, full); !excess.empty()) {
        // Repeated requests for the same overlong path are logged once. Only the latest is
        // remembered, so two such paths asked for in turn are logged each time.
        if (full != lastTooLong_)
            vorlin::DebugLog(vorlin::kLogAlways)
                << "path \"" << full << "\" refused for its length: " << excess << "\n";
        lastTooLong_ = std::move(full);
        return snd::Result::fail;
    }
    path = std::move(full);
    return snd::Result::ok;
}

snd::Result CAkFileLocationBase::MakeFullPathForId(snd::Id fileId, const snd::OpenFlags* flags, snd::OpenMode mode,
                                                   std::string& path) const {
    path.clear();
    // Without flags there is no codec to choose the extension by, and only company 0 has files
    // named by id.
    if (!flags || flags->company != 0) return snd::Result::fail;
    const CodecName* codec = std::find_if(std::begin(kCodecNames), std::end(kCodecNames),
                                          [&](const CodecName& c) { return c.codec == flags->codec; });
    if (codec == std::end(kCodecNames)) return snd::Result::fail;
    // Ten digits of a 32-bit id, four characters of extension and the terminator take 15 bytes.
    char name[16];
    std::snprintf(name, sizeof name, codec->format, fileId);
    return MakeFullPath(name, flags, mode, path);
}

WwiseLowLevelIO::WwiseLowLevelIO() : hook_(std::make_unique<WwiseIOHookImpl>()) {}

// Defined here, where the hook's type is complete, as unique_ptr needs for deleting it.
WwiseLowLevelIO::~WwiseLowLevelIO() = default;

// Answers ok without looking at the name, so a missing or refused file shows only in an open with
// syncOpen set.
snd::Result WwiseLowLevelIO::Defer(snd::FileDesc& desc) {
    desc.size = 0;
    desc.first_block = 0;
    desc.param = nullptr;
    desc.device = hook_->DeviceId();
    hook_->DeferOpen(desc);
    return snd::Result::ok;
}

snd::Result WwiseLowLevelIO::open(const char* fileName, snd::OpenMode mode, const snd::OpenFlags* flags, bool& syncOpen,
                                  snd::FileDesc& desc) {
    if (!syncOpen) return Defer(desc);
    std::string path;
    if (MakeFullPath(fileName, flags, mode, path) != snd::Result::ok) return snd::Result::fail;
    return hook_->OpenFile(path.c_str(), mode, desc);
}

snd::Result WwiseLowLevelIO::open(snd::Id fileId, snd::OpenMode mode, const snd::OpenFlags* flags, bool& syncOpen,
                                  snd::FileDesc& desc) {
    if (!syncOpen) return Defer(desc);
    std::string path;
    if (MakeFullPathForId(fileId, flags, mode, path) != snd::Result::ok) return snd::Result::fail;
    return hook_->OpenFile(path.c_str(), mode, desc);
}

// Starts from the kit's defaults, so settings not named here keep them. The 4 MiB of IO memory
// divide into 128 granules of 32 KiB, each 16 blocks of the hook, and the 12 transfers make
// PrepareDevice grow the ring from 8 records.
snd::DeviceSettings MakeDeviceSettings() {
    snd::DeviceSettings settings = snd::default_device_settings();
    settings.io_memory = nullptr;
    settings.io_memory_bytes = 4 << 20;
    settings.io_alignment = 4;
    settings.pool_flags = 2;
    settings.granularity = 32 << 10;
    settings.scheduler = snd::Scheduler::deferred;
    settings.target_buffer_ms = 5461.0f;
    settings.max_transfers = 12;
    return settings;
}

bool StartDevice(WwiseLowLevelIO& io, const snd::DeviceSettings& settings) {
    if (settings.scheduler != snd::Scheduler::deferred) return false;
    WwiseIOHookImpl& hook = io.Hook();
    // The ring is sized before the device exists, because reads may arrive once it does. An
    // existing device is kept as it is. The device is given the hook by reference, so io must
    // outlive it.
    if (hook.DeviceId() == snd::no_device_id && hook.PrepareDevice(settings))
        hook.SetDeviceId(snd::create_device(settings, hook));
    if (hook.DeviceId() == snd::no_device_id) return false;
    snd::set_resolver(&io);
    return true;
}

void StopDevice(WwiseLowLevelIO& io) {
    // The resolver goes first, so the kit no longer calls io for new opens while the device is
    // torn down. Resetting the id afterwards lets StartDevice create a device again.
    snd::set_resolver(nullptr);
    WwiseIOHookImpl& hook = io.Hook();
    if (hook.DeviceId() != snd::no_device_id) snd::destroy_device(hook.DeviceId());
    hook.SetDeviceId(snd::no_device_id);
}

}  // namespace application
