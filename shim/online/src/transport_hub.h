// The test hub's network: the service core on in-memory records, one hub link for each peer, a
// virtual clock and one queue of everything in flight, delivered in (time, sequence) order. A
// peer is anything on the far end of a hub link: a Client in the hub, or a test's own LinkEvents.
//
// Each peer's link has two legs (client to service, service to client) with seeded faults. Only
// unreliable relayed packets (their own channel) are lost, each with its own delay; everything
// else on a leg keeps its order and arrives. A drop by the service and a close by the client
// travel in order behind what was sent before them; a cut link is noticed by both sides after the
// peer timeout. No threads: the link's calls and the queue are touched by the test's thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "board_defs.h"
#include "random_source.h"
#include "service_core.h"
#include "service_link.h"
#include "service_records_sqlite.h"
#include "shim/online/test_hub.h"

namespace shim::online {

class HubNetwork {
public:
    using PeerId = size_t;
    // The clock and the service and client ticks move in steps of at most this long.
    static constexpr uint64_t kStepMs = 16;

    // The core's random source and the faults draw from `seed`; the clock starts at `epoch_ms`
    // (milliseconds since 1970).
    HubNetwork(uint64_t seed, uint64_t epoch_ms);
    ~HubNetwork();
    HubNetwork(const HubNetwork&) = delete;
    HubNetwork& operator=(const HubNetwork&) = delete;

    // A new peer and its link (not open yet); the link must go before the network.
    PeerId add_peer(const std::string& name);
    std::unique_ptr<Link> make_link(PeerId peer);

    // ---- The virtual clock ----

    void advance(uint64_t ms);
    bool run_until_idle(uint64_t max_ms);
    // Virtual milliseconds since the network started.
    uint64_t now_ms() const { return now_; }
    uint64_t epoch_ms() const { return epoch_; }
    // Whether nothing is in flight or due (a retry of a cut link does not count).
    bool idle() const;
    // Bytes the peer sent that are still on their way to the service.
    size_t waiting_bytes(PeerId peer) const;

    // ---- Faults and scripts ----

    void set_faults(PeerId peer, test::Direction direction, test::LinkFaults faults);
    void cut(PeerId peer);
    void mend(PeerId peer);
    void script_next(PeerId peer, test::AnswerKind kind, int code);
    void inject(PeerId peer, std::span<const uint8_t> bytes, int channel);
    void inject_to_client(PeerId peer, std::span<const uint8_t> bytes, int channel);

    // ---- Recording and inspection ----

    const std::vector<test::TraceEntry>& trace() const { return trace_; }
    std::string trace_text() const;
    ServiceCore& core() { return *core_; }
    // Keeps the service's board definitions in its records; false when they cannot be kept.
    bool define_boards(std::span<const BoardDef> boards) { return records_->define_boards(boards, nullptr); }
    const ServiceCore& core() const { return *core_; }

private:
    class PeerLink;
    friend class PeerLink;
    struct Peer;

    // One thing in flight, due at its place in the queue.
    struct InFlight {
        enum class Kind : uint8_t {
            message,  // bytes on a leg
            closed,   // the client closed its connection: the service hears it
            dropped,  // the service dropped the connection: the client hears it
            timeout,  // a cut connection times out on both sides
            connect,  // the client's link tries to connect
        };
        Kind kind = Kind::message;
        PeerId peer = 0;
        test::Direction direction = test::Direction::client_to_service;
        uint64_t connection = 0;
        int channel = 0;
        std::vector<uint8_t> bytes{};
        size_t entry = 0;     // the message's trace entry
        uint32_t reason = 0;  // a drop's disconnect data
    };

    // ---- What the links call ----
    void open(PeerId peer, LinkEvents& events);
    void send(PeerId peer, int channel, std::vector<uint8_t> bytes, bool injected);
    void stay_down(PeerId peer);
    void resume(PeerId peer);
    void close(PeerId peer);

    // ---- The queue ----
    void put(InFlight item, test::Direction direction, uint64_t delay_ms, bool may_reorder);
    uint64_t draw_delay(const test::LinkFaults& faults);
    uint32_t draw(uint32_t below);
    void deliver(InFlight& item);
    void deliver_to_service(InFlight& item);
    void deliver_to_client(InFlight& item);
    bool answer_scripted(Peer& peer, InFlight& item);
    void take_service_output();
    void connect(Peer& peer);
    void lose_connection(Peer& peer, uint64_t connection, uint32_t reason);
    void schedule_connect(Peer& peer, uint64_t at_ms);
    size_t record(const std::string& link, std::span<const uint8_t> bytes);
    void settle(size_t entry, test::Fate fate, std::string why = {});
    std::string leg_name(const Peer& peer, test::Direction direction) const;
    void tick();

    uint64_t epoch_;
    uint64_t now_ = 0;
    std::unique_ptr<SqliteServiceRecords> records_;
    std::unique_ptr<ServiceCore> core_;
    RandomSource faultRandom_;
    std::vector<std::unique_ptr<Peer>> peers_;
    std::map<uint64_t, PeerId> connections_;  // the connections the service knows
    uint64_t lastConnection_ = 0;
    std::map<std::pair<uint64_t, uint64_t>, InFlight> queue_;  // (due, sequence) → item
    uint64_t sequence_ = 0;
    std::vector<test::TraceEntry> trace_;
    std::optional<size_t> serviceEntry_;  // the entry of the message the service is taking
};

}  // namespace shim::online
