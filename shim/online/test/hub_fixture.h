// What the tests that run clients through the test hub share: a hub with its clients stepped
// frame by frame, event recorders, and the trace written out when a test fails.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shim/online/client.h"
#include "shim/online/test_hub.h"

namespace shim::online::hub_fixture {

inline constexpr uint64_t kFrameMs = 16;
// Longer than a call may wait for its answer.
inline constexpr uint64_t kAwaitMaxMs = Client::kCallTimeoutMs + 1000;

// Every event of one type a client delivers.
template <class Event>
class Recorder {
public:
    explicit Recorder(Client& client)
        : client_(client), id_(client.subscribe<Event>([this](const Event& event) { seen.push_back(event); })) {}
    ~Recorder() { client_.unsubscribe(id_); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    std::vector<Event> seen;

private:
    Client& client_;
    SubscriptionId id_;
};

class HubClientTest : public ::testing::Test {
public:
    explicit HubClientTest(uint64_t seed = 59, test::HubConfig config = {}) : hub_(seed, std::move(config)) {}

    void TearDown() override {
        if (!HasFailure()) return;
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string path = ::testing::TempDir() + info->test_suite_name() + "." + info->name() + ".trace";
        if (hub_.dump_trace(path)) std::fprintf(stderr, "the hub's trace is in %s\n", path.c_str());
    }

    Client& Add(const std::string& name, const test::ClientOptions& options = {}) {
        Client& client = hub_.add_client(name, options);
        clients_.push_back(&client);
        return client;
    }

    // One frame: the hub's clock moves on, then every client runs its callbacks.
    void Frame() {
        hub_.advance(kFrameMs);
        for (Client* client : clients_) client->run_callbacks();
    }
    void Frames(uint64_t ms) {
        for (uint64_t run = 0; run < ms; run += kFrameMs) Frame();
    }
    // Frames until nothing is in flight, and one more so that what arrived is delivered.
    void Settle(uint64_t max_ms = 5000) {
        for (uint64_t run = 0; run < max_ms; run += kFrameMs) {
            Frame();
            if (hub_.run_until_idle(0)) break;
        }
        Frame();
    }

    // The result of one call, running frames until it is delivered.
    template <class Result>
    std::optional<Result> Await(Client& client, CallId call) {
        std::optional<Result> result;
        client.await_result<Result>(call, [&](const Result& got) { result = got; });
        for (uint64_t run = 0; !result && run < kAwaitMaxMs; run += kFrameMs) Frame();
        return result;
    }

    test::Hub hub_;
    std::vector<Client*> clients_;
};

}  // namespace shim::online::hub_fixture
