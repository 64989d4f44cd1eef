// The bank queue: one `snd-bank` thread runs loads and unloads strictly in the order they were
// asked for, reads `<id>.bnk` through a stream, checks and decodes it, and answers each request
// with one BankDone.
#include <pthread.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine_local.h"
#include "internal.h"
#include "snd/stream.h"
#include "streamed_local.h"

namespace snd {
namespace {

using detail::BankPtr;
using detail::record;

struct Request {
    enum class Kind { load, unload, clear } kind = Kind::load;
    Id bank = 0;
    std::string name;  // as asked for; empty when asked by id
    BankDone done = nullptr;
    void* cookie = nullptr;
    bool cancelled = false;  // answered cancelled when its turn comes
};

struct Queue {
    std::mutex mu;
    std::condition_variable cv;
    std::deque<Request> requests;
    bool running = false;
    bool quit = false;
    bool busy = false;         // a request is being worked on
    uint64_t clears_done = 0;  // clear requests finished
    std::thread thread;
    std::thread::id thread_id;
    float bytes_per_second = 4000000.0f;
    uint8_t priority = 50;
};

Queue& TheQueue() {
    static Queue queue;
    return queue;
}

// The name a request's lines show: the asked name, else the file's, else the id.
std::string Shown(const Request& request, const bank::Bank* desc) {
    if (!request.name.empty()) return request.name;
    if (desc && !desc->name.empty()) return desc->name;
    return std::to_string(request.bank);
}

// Reads the whole bank file through an automatic stream opened by id with codec 0.
Result ReadFile(Id bank, std::vector<uint8_t>& bytes) {
    float bytes_per_second;
    uint8_t priority;
    {
        Queue& q = TheQueue();
        std::lock_guard lock(q.mu);
        bytes_per_second = q.bytes_per_second;
        priority = q.priority;
    }
    const OpenFlags flags{0, 0, false};
    StreamHints hints;
    hints.bytes_per_ms = bytes_per_second / 1000.0f;
    hints.priority = priority;
    AutoStream* stream = nullptr;
    Result result = open_auto_stream(bank, &flags, hints, nullptr, true, &stream);
    if (result != Result::ok) return result;
    StreamInfo info;
    stream->info(&info);
    if (info.size > static_cast<int64_t>(bank::max_file_bytes)) {
        stream->destroy();
        return Result::bad_data;
    }
    bytes.reserve(static_cast<size_t>(info.size));
    result = stream->start();
    while (result == Result::ok) {
        const void* data = nullptr;
        uint32_t got = 0;
        result = stream->next_buffer(true, &data, &got);
        if (result != Result::ok) break;
        const auto* begin = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), begin, begin + got);
        stream->release_buffer();
    }
    stream->destroy();
    return result == Result::end_of_data ? Result::ok : result;
}

// The lookups the engine uses, built once at load.
BankPtr MakeLoaded(bank::Bank&& desc) {
    auto loaded = std::make_shared<detail::LoadedBank>();
    loaded->desc = std::move(desc);
    const bank::Bank& b = loaded->desc;
    for (uint32_t i = 0; i < b.events.size(); ++i) loaded->events.emplace(b.events[i].id, i);
    for (uint32_t i = 0; i < b.params.size(); ++i) loaded->params.emplace(b.params[i].id, i);
    for (uint32_t i = 0; i < b.groups.size(); ++i) loaded->groups.emplace(b.groups[i].id, i);
    return loaded;
}

Result Load(const Request& request, std::string& shown) {
    shown = Shown(request, nullptr);
    if (detail::registry_add_count(request.bank, +1) > 0) return Result::ok;
    std::vector<uint8_t> bytes;
    Result result = ReadFile(request.bank, bytes);
    if (result != Result::ok) {
        const Result answer = result == Result::not_found ? Result::not_found : Result::fail;
        detail::log(log_error, "bank %s (sound/%u.bnk): %s", shown.c_str(), request.bank,
                    result == Result::not_found ? "file not found" : "read failed");
        return answer;
    }
    bank::Bank desc;
    std::string error;
    bank::ReadOptions options;
    options.vorbis = detail::codec_registered();
    result = bank::read_bank(request.name, request.bank, bytes, desc, error, options);
    if (result != Result::ok) {
        detail::log(log_error, "%s", error.c_str());
        return result;
    }
    shown = Shown(request, &desc);
    detail::registry_add(MakeLoaded(std::move(desc)));
    return Result::ok;
}

Result Unload(const Request& request, std::string& shown) {
    shown = Shown(request, nullptr);
    const int count = detail::registry_add_count(request.bank, -1);
    if (count < 0) return Result::unknown_id;
    if (count == 0) {
        const BankPtr gone = detail::registry_remove(request.bank);
        if (gone) {
            shown = Shown(request, &gone->desc);
            detail::the_mixer().drop_bank(gone);
        }
    }
    return Result::ok;
}

// Drops every bank at once: the voices stop, their streams close, then the data goes.
void ClearAll() {
    detail::the_mixer().clear();
    detail::decoder_flush();
    detail::registry_take_all();
}

void Answer(const Request& request, const std::string& shown, Result result) {
    record("bank done %s %s", shown.c_str(), result_name(result));
    if (request.done) request.done(request.bank, result, 0, request.cookie);
}

void Run() {
    pthread_setname_np(pthread_self(), "snd-bank");
    Queue& q = TheQueue();
    std::unique_lock lock(q.mu);
    while (true) {
        q.cv.wait(lock, [&] { return q.quit || !q.requests.empty(); });
        if (q.requests.empty()) break;  // quit with nothing left
        Request request = std::move(q.requests.front());
        q.requests.pop_front();
        q.busy = true;
        const bool quitting = q.quit;
        lock.unlock();
        std::string shown = Shown(request, nullptr);
        if (request.kind == Request::Kind::clear) {
            ClearAll();
        } else if (quitting || request.cancelled) {
            Answer(request, shown, Result::cancelled);
        } else {
            const Result result = request.kind == Request::Kind::load ? Load(request, shown) : Unload(request, shown);
            Answer(request, shown, result);
        }
        lock.lock();
        q.busy = false;
        if (request.kind == Request::Kind::clear) ++q.clears_done;
        q.cv.notify_all();
    }
}

}  // namespace

namespace detail {

void bank_queue_start() {
    Queue& q = TheQueue();
    std::lock_guard lock(q.mu);
    if (q.running) return;
    q.running = true;
    q.quit = false;
    q.thread = std::thread(Run);
    q.thread_id = q.thread.get_id();
}

void bank_queue_stop() {
    Queue& q = TheQueue();
    std::thread thread;
    {
        std::lock_guard lock(q.mu);
        if (!q.running) return;
        q.quit = true;
        q.running = false;
        thread = std::move(q.thread);
    }
    q.cv.notify_all();
    thread.join();
    std::lock_guard lock(q.mu);
    q.thread_id = {};
}

bool on_bank_thread() {
    Queue& q = TheQueue();
    std::lock_guard lock(q.mu);
    return q.running && std::this_thread::get_id() == q.thread_id;
}

bool bank_queue_idle() {
    Queue& q = TheQueue();
    std::lock_guard lock(q.mu);
    return q.requests.empty() && !q.busy;
}

Result bank_queue_push(BankOp op, Id bank, const char* name, const char* shown, BankDone done, void* cookie) {
    Queue& q = TheQueue();
    {
        std::lock_guard lock(q.mu);
        if (!q.running || q.quit) return Result::not_started;
        // Recorded before `snd-bank` can see the request, so its answer is recorded after it.
        record("bank %s %s -> accepted", op == BankOp::unload ? "unload" : "load", shown);
        Request request;
        request.kind = op == BankOp::load ? Request::Kind::load : Request::Kind::unload;
        request.bank = bank;
        request.name = name ? name : "";
        request.done = done;
        request.cookie = cookie;
        q.requests.push_back(std::move(request));
    }
    q.cv.notify_all();
    return Result::ok;
}

// Queued requests ahead of the clear answer cancelled; the clear then runs on `snd-bank`, in
// order after the request that runs now.
Result bank_queue_clear() {
    Queue& q = TheQueue();
    std::unique_lock lock(q.mu);
    if (!q.running) return Result::not_started;
    // Cancelled answers still come from `snd-bank`, in order, ahead of the clear.
    for (Request& request : q.requests) request.cancelled = true;
    const uint64_t target = q.clears_done + 1;
    Request clear;
    clear.kind = Request::Kind::clear;
    q.requests.push_back(std::move(clear));
    q.quit = false;
    q.cv.notify_all();
    q.cv.wait(lock, [&] { return q.clears_done >= target || !q.running; });
    return Result::ok;
}

void bank_read_hints(float bytes_per_second, uint8_t priority) {
    Queue& q = TheQueue();
    std::lock_guard lock(q.mu);
    q.bytes_per_second = bytes_per_second;
    q.priority = priority;
}

}  // namespace detail
}  // namespace snd
