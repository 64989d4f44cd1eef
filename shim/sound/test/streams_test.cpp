// The stream manager over the low-level IO hook: reads and seeks from many threads, errors,
// deferred opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "snd/stream.h"

namespace {

using snd::Result;

// Files kept in memory. The resolver gives every open a handle of its own, mapped to its file.
// The hook completes reads on its own thread in a seeded random order, or holds them.
class FakeIo : public snd::Resolver, public snd::IoHook {
public:
    explicit FakeIo(uint32_t seed) : rng_(seed), completer_([this] { Complete(); }) {}
    // Sets quit_ under the lock, so the completer either sees it in its wait condition or is woken
    // by the notify. Reads still pending at that moment are dropped without a done call, so the
    // device has to be gone before the fake is.
    ~FakeIo() {
        {
            std::lock_guard lock(mu_);
            quit_ = true;
        }
        cv_.notify_all();
        completer_.join();
    }

    // A name maps to an index in files_, so adding the same name again points new opens at the new
    // bytes while handles already given out keep the old ones.
    void Add(const std::string& name, std::vector<uint8_t> bytes) {
        std::lock_guard lock(mu_);
        names_[name] = files_.size();
        files_.push_back(std::move(bytes));
    }

    // --- Resolver
    Result open(const char* name, snd::OpenMode, const snd::OpenFlags*, bool& sync, snd::FileDesc& desc) override {
        std::lock_guard lock(mu_);
        // Noted before anything is decided, with sync as the caller passed it, so deferred and
        // failed opens are counted as well.
        opens_.push_back({sync, std::this_thread::get_id()});
        // A deferred open answers ok but leaves sync false and gives no handle, so it does not
        // count as an open file. The later open with sync true passes this branch and does the
        // real work.
        if (defer_ && !sync) {
            desc.device = device;
            return Result::ok;
        }
        auto it = names_.find(name);
        if (it == names_.end()) return Result::not_found;
        // Tested after the name lookup: an unknown name answers not_found even when opens are set
        // to fail.
        if (failDeferred_) return Result::fail;
        sync = true;
        desc.handle = nextHandle_++;
        fileOfHandle_[desc.handle] = it->second;
        desc.size = static_cast<int64_t>(files_[it->second].size());
        desc.device = device;
        ++openFiles_;
        return Result::ok;
    }
    Result open(snd::Id, snd::OpenMode, const snd::OpenFlags*, bool&, snd::FileDesc&) override { return Result::fail; }

    // --- IoHook
    Result close(snd::FileDesc& desc) override {
        std::lock_guard lock(mu_);
        Note();
        // Complete takes a read out of pending_ before calling done, so a close that follows the
        // last completion passes this check. Handles differ per open, so another stream's reads on
        // the same file do not trip it.
        for (const Pending& p : pending_) EXPECT_NE(p.handle, desc.handle) << "closed with a read in flight";
        --openFiles_;
        return Result::ok;
    }
    uint32_t block_size(snd::FileDesc&) override { return 2048; }
    // Only queues the transfer: ok means accepted, and the result comes later through done on the
    // completer thread. Position and buffer size must be multiples of the 2048 that block_size
    // reports, while wanted_bytes may be any smaller count, as at the end of a file.
    Result read(snd::FileDesc& desc, const snd::ReadHints&, snd::Transfer& t) override {
        std::lock_guard lock(mu_);
        Note();
        EXPECT_EQ(t.position % 2048, 0u);
        EXPECT_EQ(t.buffer_bytes % 2048, 0u);
        EXPECT_LE(t.wanted_bytes, t.buffer_bytes);
        pending_.push_back({&t, desc.handle});
        // Taken after the push, so the new read is included. A read whose done call is running has
        // already left the list and is not counted.
        maxInFlight_ = std::max(maxInFlight_, pending_.size());
        ++reads_;
        cv_.notify_all();
        return Result::ok;
    }
    Result write(snd::FileDesc&, const snd::ReadHints&, snd::Transfer&) override { return Result::fail; }
    // Takes nothing out of pending_: cancelled reads still complete through done.
    void cancel(snd::FileDesc&, snd::Transfer&, bool& all) override {
        std::lock_guard lock(mu_);
        Note();
        EXPECT_TRUE(all);
    }

    // Stops further picks but not a completion already under way. The notify is needed on release,
    // because the completer sleeps while reads are held.
    void Hold(bool hold) {
        std::lock_guard lock(mu_);
        hold_ = hold;
        cv_.notify_all();
    }
    // Fails the transfer that starts exactly at this position, not one that merely covers it. The
    // default, UINT64_MAX, is a position no read in these tests starts at.
    void FailAt(uint64_t position) {
        std::lock_guard lock(mu_);
        failAt_ = position;
    }
    void Defer(bool fail_later) {
        std::lock_guard lock(mu_);
        defer_ = true;
        failDeferred_ = fail_later;
    }
    // From here on close, read and cancel fail the test through Note; the opens, block_size and
    // write do not check it.
    void ForbidCalls() {
        std::lock_guard lock(mu_);
        forbidden_ = true;
    }
    size_t MaxInFlight() {
        std::lock_guard lock(mu_);
        return maxInFlight_;
    }
    int OpenFiles() {
        std::lock_guard lock(mu_);
        return openFiles_;
    }
    std::vector<std::pair<bool, std::thread::id>> Opens() {
        std::lock_guard lock(mu_);
        return opens_;
    }

    // Start sets this before it installs the resolver, so an open made through the resolver can
    // copy it into the descriptor.
    snd::DeviceId device = snd::no_device_id;

private:
    struct Pending {
        snd::Transfer* transfer;
        int64_t handle;
    };

    void Note() { EXPECT_FALSE(forbidden_) << "hook called after its device was destroyed"; }

    // Completes one pending read at a time, picked at random, with the lock released.
    void Complete() {
        std::unique_lock lock(mu_);
        for (;;) {
            // quit_ is tested ahead of hold_, so the destructor can join the thread even while
            // reads are held.
            cv_.wait(lock, [this] { return quit_ || (!hold_ && !pending_.empty()); });
            if (quit_) return;
            size_t i = std::uniform_int_distribution<size_t>(0, pending_.size() - 1)(rng_);
            Pending p = pending_[i];
            snd::Transfer& t = *p.transfer;
            const std::vector<uint8_t>& file = files_[fileOfHandle_.at(p.handle)];
            // The whole buffer is filled with 0xEE before the wanted bytes are copied. For a read
            // that wants 1000 bytes the rest stays 0xEE, so a reader given more than the file
            // holds would see wrong data.
            std::memset(t.buffer, 0xEE, t.buffer_bytes);
            std::memcpy(t.buffer, file.data() + t.position, t.wanted_bytes);
            bool fail = t.position == failAt_;
            // Must come before done: once the transfer is reported, the stream may close its file,
            // and close rejects a handle that is still listed. p is a copy, so the erase does not
            // invalidate it.
            pending_.erase(pending_.begin() + static_cast<long>(i));
            // done runs the stream manager's code, which may call back into read or close. Those
            // take mu_, which is not recursive, so holding it here could deadlock.
            lock.unlock();
            // A failing read has its bytes copied like any other; only the result differs.
            t.done(&t, fail ? Result::fail : Result::ok);
            lock.lock();
        }
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::mt19937 rng_;
    std::map<std::string, size_t> names_;
    std::map<int64_t, size_t> fileOfHandle_;  // each open gets a handle of its own
    int64_t nextHandle_ = 1;
    std::vector<std::vector<uint8_t>> files_;
    std::vector<Pending> pending_;
    std::vector<std::pair<bool, std::thread::id>> opens_;
    size_t maxInFlight_ = 0;
    int reads_ = 0;
    int openFiles_ = 0;
    uint64_t failAt_ = UINT64_MAX;
    bool hold_ = false;
    bool defer_ = false;
    bool failDeferred_ = false;
    bool forbidden_ = false;
    bool quit_ = false;
    // Declared last so that the mutex, the queue and the flags are all constructed before the
    // thread starts using them.
    std::thread completer_;
};

// The same size and seed give the same bytes, so a failing run can be repeated.
std::vector<uint8_t> Bytes(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    std::mt19937 rng(seed);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// A multiple of the hook's 2048-byte block, so whole-buffer reads meet the alignment checks in
// FakeIo::read.
constexpr uint32_t kGranularity = 8192;

class Streams : public ::testing::Test {
protected:
    void SetUp() override {
        if (!snd::memory_started()) {
            ASSERT_EQ(snd::memory_start(20), Result::ok);
        }
        ASSERT_EQ(snd::create_stream_manager(snd::default_stream_manager_settings()), Result::ok);
    }
    // The fake goes last, so that hook calls made while the manager shuts down still find a live
    // object.
    void TearDown() override {
        snd::set_resolver(nullptr);
        EXPECT_EQ(snd::destroy_stream_manager(), Result::ok);
        io_.reset();
    }

    // A fake whose device has 16 buffers and at most 4 reads in flight. The device goes before
    // its hook does.
    FakeIo& Make(uint32_t seed, bool start = true) {
        // The result is ignored on purpose: a test that already destroyed the device gets
        // unknown_id here, which is harmless.
        if (io_) snd::destroy_device(io_->device);
        io_ = std::make_unique<FakeIo>(seed);
        if (start) Start(*io_);
        return *io_;
    }

    void Start(FakeIo& io) {
        snd::DeviceSettings s = snd::default_device_settings();
        s.scheduler = snd::Scheduler::deferred;
        s.granularity = kGranularity;
        s.io_memory_bytes = 16 * kGranularity;
        s.max_transfers = 4;
        io.device = snd::create_device(s, io);
        ASSERT_NE(io.device, snd::no_device_id);
        snd::set_resolver(&io);
    }

    // Returns a started stream that the caller must destroy, or null when the open failed. With
    // sync false, ok does not yet mean that the file could be opened.
    static snd::AutoStream* Open(const char* name, Result expected = Result::ok, bool sync = true) {
        snd::StreamHints hints;
        hints.bytes_per_ms = 1000;
        snd::AutoStream* s = nullptr;
        EXPECT_EQ(snd::open_auto_stream(name, nullptr, hints, nullptr, sync, &s), expected) << name;
        if (s) {
            EXPECT_EQ(s->start(), Result::ok);
        }
        return s;
    }

    std::unique_ptr<FakeIo> io_;

    // Reads the stream from `from` to its end.
    static std::vector<uint8_t> ReadRest(snd::AutoStream& s, Result* last = nullptr) {
        std::vector<uint8_t> out;
        for (;;) {
            const void* data;
            uint32_t bytes;
            Result r = s.next_buffer(true, &data, &bytes);
            // Any result but ok ends the loop, so `last` tells a clean end (end_of_data) from an
            // error.
            if (r != Result::ok) {
                if (last) *last = r;
                return out;
            }
            out.insert(out.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + bytes);
            s.release_buffer();
        }
    }
};

TEST_F(Streams, RandomReadsAndSeeksFromFourThreadsGiveTheFileBytes) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        FakeIo& io = Make(seed);
        std::vector<std::vector<uint8_t>> files;
        for (int i = 0; i < 4; ++i) {
            // Sizes are 40967, 41967, 42967 and 43967 bytes, so each file ends in a partial
            // buffer, and a different seed per file shows up bytes delivered from the wrong one.
            files.push_back(Bytes(5 * kGranularity + 1000 * i + 7, seed * 10 + i));
            io.Add("f" + std::to_string(i), files.back());
        }
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([&, i] {
                const std::vector<uint8_t>& want = files[i];
                snd::AutoStream* s = Open(("f" + std::to_string(i)).c_str());
                ASSERT_NE(s, nullptr);
                std::mt19937 rng(seed * 100 + i);
                for (int round = 0; round < 20; ++round) {
                    // Reaches up to 99 bytes past the end, where seek must stop at the size: 41000
                    // in the 40967-byte file gives 40967, and the next buffer answers end_of_data.
                    uint64_t pos = rng() % (want.size() + 100);
                    uint64_t reached = 0;
                    ASSERT_EQ(s->seek(pos, &reached), Result::ok);
                    ASSERT_EQ(reached, std::min<uint64_t>(pos, want.size()));
                    // Between 0 and 24575 bytes. Small values make the next seek arrive while
                    // reads for the old position may still be in flight.
                    size_t take = rng() % (3 * kGranularity);
                    while (take > 0) {
                        const void* data;
                        uint32_t bytes;
                        Result r = s->next_buffer(true, &data, &bytes);
                        if (reached == want.size()) {
                            EXPECT_EQ(r, Result::end_of_data);
                            EXPECT_EQ(data, nullptr);
                            break;
                        }
                        ASSERT_EQ(r, Result::ok);
                        ASSERT_EQ(s->buffer_position(), reached);
                        ASSERT_EQ(std::memcmp(data, want.data() + reached, bytes), 0) << "at " << reached;
                        reached += bytes;
                        // The last buffer may be longer than what is left to take; without the
                        // min, take would wrap around and the loop would run on.
                        take -= std::min<size_t>(take, bytes);
                        s->release_buffer();
                    }
                }
                s->destroy();
            });
        }
        for (auto& t : threads) t.join();
        // Destroying the device first lets the file count below be checked after its closes are
        // done.
        EXPECT_EQ(snd::destroy_device(io.device), Result::ok);
        EXPECT_LE(io.MaxInFlight(), 4u);
        EXPECT_EQ(io.OpenFiles(), 0) << "every file closes through the hook";
    }
}

// Warnings that a reader is still waiting for a buffer, counted by the log sink below.
std::atomic<int> g_stall_warnings{0};

void CountStallWarnings(int, const char* line) {
    if (std::strstr(line, "still waiting")) g_stall_warnings.fetch_add(1);
}

// One reader takes the first buffer of a small file over and over while other threads keep the
// device's lock busy, so that the reader often waits to take the lock back after its short
// spin. A completion the scheduler applies in that moment must not be slept through: with no
// other reads on the device nothing else would wake the reader before its time-out and its
// "still waiting" warning.
TEST_F(Streams, FirstBuffersOfSmallFilesAreNeverSleptThroughWhileTheLockIsBusy) {
    constexpr int kRounds = 10000;
    constexpr int kLockUsers = 8;
    FakeIo& io = Make(11);
    const std::vector<uint8_t> small = Bytes(1000, 50);
    io.Add("small", small);
    io.Add("other", Bytes(100, 51));
    g_stall_warnings = 0;
    snd::set_log(CountStallWarnings);

    std::atomic<bool> reading{true};
    std::vector<std::thread> lock_users;
    for (int i = 0; i < kLockUsers; ++i) {
        lock_users.emplace_back([&] {
            snd::AutoStream* s = Open("other");
            snd::StreamInfo info;
            while (reading) s->info(&info);
            s->destroy();
        });
    }
    int delivered = 0;
    // Stops at the first warning, which leaves delivered short of kRounds.
    for (int round = 0; round < kRounds && g_stall_warnings == 0; ++round) {
        snd::AutoStream* s = Open("small");
        ASSERT_NE(s, nullptr);
        const void* data = nullptr;
        uint32_t bytes = 0;
        ASSERT_EQ(s->next_buffer(true, &data, &bytes), Result::ok);
        // 1000 bytes fit in one 8192-byte buffer, so each round depends on the completion of a
        // single read.
        ASSERT_EQ(bytes, small.size());
        ASSERT_EQ(std::memcmp(data, small.data(), bytes), 0);
        s->release_buffer();
        s->destroy();
        ++delivered;
    }
    // Must precede the joins, since the lock users loop until they see it.
    reading = false;
    for (auto& t : lock_users) t.join();
    snd::set_log(nullptr);
    EXPECT_EQ(g_stall_warnings.load(), 0) << "the reader slept through the completion of its read";
    EXPECT_EQ(delivered, kRounds);
}

TEST_F(Streams, OpenAnswersNotFoundAndRefusesBadArguments) {
    // Creates the fake without a device or resolver, so the first open has nothing to ask.
    FakeIo& io = Make(1, false);
    snd::AutoStream* s = nullptr;
    snd::StreamHints hints;
    EXPECT_EQ(snd::open_auto_stream("x", nullptr, hints, nullptr, true, &s), Result::fail) << "no resolver yet";
    Start(io);
    EXPECT_EQ(snd::open_auto_stream("missing", nullptr, hints, nullptr, true, &s), Result::not_found);
    EXPECT_EQ(s, nullptr);
    // Each case spoils one argument. "x" was not added to the fake, so bad_param instead of
    // not_found shows that arguments are checked before the name is resolved. NaN is listed
    // because it compares false with everything and would slip past a plain `rate <= 0` test.
    struct Case {
        const char* name;
        float rate;
        uint8_t priority;
    } bad[] = {{nullptr, 1, 50}, {"x", 0, 50}, {"x", -1, 50}, {"x", NAN, 50}, {"x", 1, 101}};
    for (const Case& c : bad) {
        hints.bytes_per_ms = c.rate;
        hints.priority = c.priority;
        EXPECT_EQ(snd::open_auto_stream(c.name, nullptr, hints, nullptr, true, &s), Result::bad_param);
    }
}

TEST_F(Streams, EndOfDataAndBufferRules) {
    FakeIo& io = Make(1);
    io.Add("empty", {});
    io.Add("small", Bytes(100, 9));
    snd::AutoStream* empty = Open("empty");
    // Starts non-null, and bytes non-zero, so the checks below prove that the call cleared both.
    const void* data = &data;
    uint32_t bytes = 1;
    EXPECT_EQ(empty->next_buffer(true, &data, &bytes), Result::end_of_data);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(bytes, 0u);
    empty->destroy();

    snd::AutoStream* small = Open("small");
    ASSERT_EQ(small->next_buffer(true, &data, &bytes), Result::ok);
    EXPECT_EQ(bytes, 100u);
    EXPECT_EQ(small->next_buffer(true, &data, &bytes), Result::bad_param) << "a buffer is still held";
    small->release_buffer();
    // Answers end_of_data rather than not_ready even without waiting, because all 100 bytes have
    // been handed out.
    EXPECT_EQ(small->next_buffer(false, &data, &bytes), Result::end_of_data);
    small->destroy();
}

TEST_F(Streams, HeldReadsAnswerNotReadyWithoutWaiting) {
    FakeIo& io = Make(1);
    io.Add("f", Bytes(3 * kGranularity, 4));
    // Held before the open, so no read can complete ahead of the first next_buffer.
    io.Hold(true);
    snd::AutoStream* s = Open("f");
    const void* data;
    uint32_t bytes;
    EXPECT_EQ(s->next_buffer(false, &data, &bytes), Result::not_ready);
    // Has to come before the waiting call, which would otherwise have no completion to wake it.
    io.Hold(false);
    EXPECT_EQ(s->next_buffer(true, &data, &bytes), Result::ok);
    s->release_buffer();
    s->destroy();
}

TEST_F(Streams, AFailedTransferLeavesAStickyError) {
    FakeIo& io = Make(1);
    std::vector<uint8_t> bytes = Bytes(6 * kGranularity, 5);
    io.Add("f", bytes);
    // The start of the third buffer, byte 16384.
    io.FailAt(2 * kGranularity);
    snd::AutoStream* s = Open("f");
    Result last = Result::ok;
    std::vector<uint8_t> got = ReadRest(*s, &last);
    EXPECT_EQ(last, Result::fail);
    // Reads complete in random order, so the failure may arrive before the two good buffers are
    // taken. Anything from 0 to 16384 bytes is right, as long as it is the start of the file.
    EXPECT_LE(got.size(), 2 * kGranularity);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), bytes.begin()));
    uint64_t reached;
    // Position 0 is readable, yet the seek fails too: the error belongs to the stream, not to the
    // position.
    EXPECT_EQ(s->seek(0, &reached), Result::fail);
    const void* data;
    uint32_t n;
    EXPECT_EQ(s->next_buffer(true, &data, &n), Result::fail);
    snd::StreamInfo info;
    s->info(&info);
    EXPECT_TRUE(info.error);
    s->destroy();
}

TEST_F(Streams, DeferredOpenResolvesAgainOnTheSchedulerThread) {
    for (bool fail_later : {false, true}) {
        FakeIo& io = Make(1);
        std::vector<uint8_t> bytes = Bytes(2 * kGranularity + 5, 6);
        io.Add("f", bytes);
        io.Defer(fail_later);
        snd::AutoStream* s = Open("f", Result::ok, /*sync=*/false);
        Result last = Result::ok;
        std::vector<uint8_t> got = ReadRest(*s, &last);
        // Fetched after reading to the end or to the error, by which time the second open has
        // happened.
        auto opens = io.Opens();
        ASSERT_EQ(opens.size(), 2u);
        EXPECT_FALSE(opens[0].first);
        EXPECT_EQ(opens[0].second, std::this_thread::get_id());
        EXPECT_TRUE(opens[1].first);
        EXPECT_NE(opens[1].second, std::this_thread::get_id());
        // The first open answered ok in both cases, so a later failure can only reach the reader
        // through next_buffer.
        EXPECT_EQ(last, fail_later ? Result::fail : Result::end_of_data);
        if (!fail_later) {
            EXPECT_EQ(got, bytes);
        }
        s->destroy();
        EXPECT_EQ(snd::destroy_device(io.device), Result::ok);
    }
}

TEST_F(Streams, DestroyingTheDeviceEndsItsHookCallsAndFailsLiveStreams) {
    FakeIo& io = Make(1);
    io.Add("f", Bytes(10 * kGranularity, 7));
    snd::AutoStream* s = Open("f");
    const void* data;
    uint32_t bytes;
    // The buffer stays held across the destroy, so the release further down runs with its device
    // already gone.
    ASSERT_EQ(s->next_buffer(true, &data, &bytes), Result::ok);
    EXPECT_EQ(snd::destroy_device(io.device), Result::ok);
    // Set only after the destroy returns: calls made during it are allowed, any later one fails
    // the test.
    io.ForbidCalls();
    EXPECT_EQ(io.OpenFiles(), 0);
    s->release_buffer();
    EXPECT_EQ(s->next_buffer(true, &data, &bytes), Result::fail);
    uint64_t reached;
    EXPECT_EQ(s->seek(0, &reached), Result::fail);
    s->destroy();
    EXPECT_EQ(snd::destroy_device(io.device), Result::unknown_id);
}

}  // namespace
