// Bank files kept in memory behind a resolver and IO hook that complete every read at once: what
// the engine's tests and the mixer benchmark load their banks from.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "snd/snd.h"
#include "snd/stream.h"

namespace engine_fixture {

using snd::Id;
using snd::Result;

// `<id>.bnk` files by id; reads complete inside `read`.
class MemoryFiles final : public snd::Resolver, public snd::IoHook {
public:
    void Put(Id file, std::vector<uint8_t> bytes) {
        std::lock_guard lock(mu_);
        files_[file] = std::move(bytes);
    }
    Result open(const char*, snd::OpenMode, const snd::OpenFlags*, bool&, snd::FileDesc&) override {
        return Result::fail;
    }
    Result open(Id file, snd::OpenMode, const snd::OpenFlags*, bool& sync, snd::FileDesc& desc) override {
        std::lock_guard lock(mu_);
        auto it = files_.find(file);
        if (it == files_.end()) return Result::not_found;
        sync = true;
        desc.handle = file;
        desc.size = static_cast<int64_t>(it->second.size());
        desc.device = device;
        return Result::ok;
    }
    Result close(snd::FileDesc&) override { return Result::ok; }
    uint32_t block_size(snd::FileDesc&) override { return 2048; }
    Result read(snd::FileDesc& desc, const snd::ReadHints&, snd::Transfer& t) override {
        {
            std::lock_guard lock(mu_);
            const std::vector<uint8_t>& bytes = files_[static_cast<Id>(desc.handle)];
            const size_t from = std::min<size_t>(t.position, bytes.size());
            const size_t n = std::min<size_t>(t.wanted_bytes, bytes.size() - from);
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(from), n, static_cast<uint8_t*>(t.buffer));
        }
        t.done(&t, Result::ok);
        return Result::ok;
    }
    Result write(snd::FileDesc&, const snd::ReadHints&, snd::Transfer&) override { return Result::fail; }
    void cancel(snd::FileDesc&, snd::Transfer&, bool&) override {}

    snd::DeviceId device = snd::no_device_id;

private:
    std::mutex mu_;
    std::map<Id, std::vector<uint8_t>> files_;
};

}  // namespace engine_fixture
