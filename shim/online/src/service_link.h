// A client's connection to the service, one kind for each way of reaching it: over UDP (ENet, an
// I/O thread), inside the game (the service core in-process, on the account's own database) and
// through the test hub (a virtual clock, no threads). Every kind carries the same encoded
// messages; the client judges what arrives with the wire codec, whichever link brought it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace shim::online {

// What a link tells its client. The calls come from the link's own thread (udp), from
// Link::poll (local) or from the hub's advance (hub), never while the link holds a lock the
// client's calls into the link take, and never after Link::close has returned.
class LinkEvents {
public:
    virtual ~LinkEvents() = default;
    // A connection to the service is up: the client begins signing in.
    virtual void link_up() = 0;
    // Bytes of one message arrived on a channel.
    virtual void link_received(int channel, std::span<const uint8_t> bytes) = 0;
    // The connection is gone (or could not be made); `disconnect_data` is the service's reason
    // when it gave one, else 0. The link tries again by itself after Client::kSignInRetryMs
    // unless told to stay down.
    virtual void link_down(uint32_t disconnect_data) = 0;
    // Time passed: the client fails calls that waited too long and forgets what aged out.
    virtual void link_tick() = 0;
};

class Link {
public:
    virtual ~Link() = default;
    // Starts connecting; `events` outlives the link's open period.
    virtual void open(LinkEvents& events) = 0;
    // Queues one message for the service; any thread. Dropped when no connection is up.
    virtual void send(int channel, std::vector<uint8_t> bytes) = 0;
    // Drops the connection and makes no new one until `resume` (a refusal the client will not
    // retry, such as another protocol version or a key the service does not accept).
    virtual void stay_down() = 0;
    virtual void resume() = 0;
    // Hands over what arrived (a link without a thread of its own does its work here); called by
    // the client at every run_callbacks and while start waits to sign in.
    virtual void poll() = 0;
    // Disconnects (at most 1 s) and stops the link's thread; no events come after it returns.
    virtual void close() = 0;
    // Bytes handed to send that have not gone out to the service yet.
    virtual size_t waiting_bytes() const = 0;
    // Milliseconds since 1970 (UTC): the system clock, or the hub's virtual one.
    virtual uint64_t now_ms() const = 0;
    // Milliseconds of a clock that never goes back.
    virtual uint64_t monotonic_ms() const = 0;
};

}  // namespace shim::online
