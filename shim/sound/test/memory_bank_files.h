// Files kept in memory behind a resolver and IO hook that complete every read at once (after an
// optional delay standing for the disk): the banks and streamed media (by id) and the game files
// (by name) that the engine's tests and the mixer benchmark read.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "snd/snd.h"
#include "snd/stream.h"

namespace engine_fixture {

using snd::Id;
using snd::Result;

// Files by id (`<id>.bnk`, `<id>.ogg`) and by name; reads complete inside `read`.
class MemoryFiles final : public snd::Resolver, public snd::IoHook {
public:
    void Put(Id file, std::vector<uint8_t> bytes) {
        std::lock_guard lock(mu_);
        files_[file] = std::move(bytes);
    }
    // A file opened by name; its handle is past every id's.
    void Put(const std::string& name, std::vector<uint8_t> bytes) {
        std::lock_guard lock(mu_);
        const int64_t handle = kFirstNamed + static_cast<int64_t>(names_.size());
        names_[name] = handle;
        named_[handle] = std::move(bytes);
    }
    // Each read takes this long on `snd-io`, as a disk would.
    void SetReadDelay(std::chrono::microseconds delay) {
        std::lock_guard lock(mu_);
        delay_ = delay;
    }
    // The flags the last open of the id came with, its reads, and the files opened and closed.
    snd::OpenFlags FlagsOf(Id file) {
        std::lock_guard lock(mu_);
        return flags_[file];
    }
    int ReadsOf(Id file) {
        std::lock_guard lock(mu_);
        return reads_[file];
    }
    int Opened() {
        std::lock_guard lock(mu_);
        return opened_;
    }
    int Closed() {
        std::lock_guard lock(mu_);
        return closed_;
    }

    Result open(const char* name, snd::OpenMode, const snd::OpenFlags*, bool& sync, snd::FileDesc& desc) override {
        std::lock_guard lock(mu_);
        auto it = names_.find(name);
        if (it == names_.end()) return Result::not_found;
        sync = true;
        desc.handle = it->second;
        desc.size = static_cast<int64_t>(named_[it->second].size());
        desc.device = device;
        ++opened_;
        return Result::ok;
    }
    Result open(Id file, snd::OpenMode, const snd::OpenFlags* flags, bool& sync, snd::FileDesc& desc) override {
        std::lock_guard lock(mu_);
        if (flags) flags_[file] = *flags;
        auto it = files_.find(file);
        if (it == files_.end()) return Result::not_found;
        sync = true;
        desc.handle = file;
        desc.size = static_cast<int64_t>(it->second.size());
        desc.device = device;
        ++opened_;
        return Result::ok;
    }
    Result close(snd::FileDesc&) override {
        std::lock_guard lock(mu_);
        ++closed_;
        return Result::ok;
    }
    uint32_t block_size(snd::FileDesc&) override { return 2048; }
    Result read(snd::FileDesc& desc, const snd::ReadHints&, snd::Transfer& t) override {
        std::chrono::microseconds delay;
        {
            std::lock_guard lock(mu_);
            delay = delay_;
            if (desc.handle < kFirstNamed) ++reads_[static_cast<Id>(desc.handle)];
            const std::vector<uint8_t>& bytes =
                desc.handle >= kFirstNamed ? named_[desc.handle] : files_[static_cast<Id>(desc.handle)];
            const size_t from = std::min<size_t>(t.position, bytes.size());
            const size_t n = std::min<size_t>(t.wanted_bytes, bytes.size() - from);
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), n, static_cast<uint8_t*>(t.buffer));
        }
        if (delay.count() > 0) std::this_thread::sleep_for(delay);
        t.done(&t, Result::ok);
        return Result::ok;
    }
    Result write(snd::FileDesc&, const snd::ReadHints&, snd::Transfer&) override { return Result::fail; }
    void cancel(snd::FileDesc&, snd::Transfer&, bool&) override {}

    snd::DeviceId device = snd::no_device_id;

private:
    static constexpr int64_t kFirstNamed = int64_t{1} << 32;

    std::mutex mu_;
    std::map<Id, std::vector<uint8_t>> files_;
    std::map<std::string, int64_t> names_;
    std::map<int64_t, std::vector<uint8_t>> named_;
    std::map<Id, snd::OpenFlags> flags_;
    std::map<Id, int> reads_;
    std::chrono::microseconds delay_{0};
    int opened_ = 0, closed_ = 0;
};

}  // namespace engine_fixture
