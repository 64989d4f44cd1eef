// P2P packets between real clients through the test hub, under seeded delays, jitter and loss:
// reliable streams arrive whole and in order, unreliable ones lose and reorder but never repeat,
// sessions hold, open and close as the rules say, and sizes and targets are checked.
#include <algorithm>
#include <cstring>
#include <functional>
#include <future>
#include <stop_token>
#include <vector>

#include "hub_fixture.h"

namespace shim::online::hub_p2p_test {
namespace {

using hub_fixture::Recorder;
using test::Direction;

// Open sends on kChannel + 1, so the packet that opens a session never shows up among the numbers
// Drain reads here.
constexpr int kChannel = 3;
// Packets sent a frame: under the service's relay limit of 2000 a second.
constexpr uint32_t kPacketsPerFrame = 25;
constexpr size_t kPacketBytes = 64;

// The number sits in the first four bytes in the host's byte order, as Drain copies it back the
// same way. `size` must be at least 4, or the copy writes past the end of the packet.
std::vector<std::byte> Numbered(uint32_t number, size_t size = kPacketBytes) {
    std::vector<std::byte> packet(size, std::byte{0x5a});
    std::memcpy(packet.data(), &number, sizeof number);
    return packet;
}

class HubP2pTest : public hub_fixture::HubClientTest {
public:
    // Reads every readable packet of a channel: the numbers at their heads, in reading order.
    std::vector<uint32_t> Drain(Client& client, OnlineId sender, int channel = kChannel) {
        std::vector<uint32_t> numbers;
        // Sized for the largest packet either mode allows, so one buffer serves every read of the
        // loop.
        std::vector<std::byte> buffer(Client::kReliablePacketMax);
        while (const std::optional<uint32_t> size = client.next_packet_size(channel)) {
            const std::optional<PacketInfo> info = client.read_packet(buffer, channel);
            // Leaves the loop when a size was announced but no packet came, since the checks below
            // dereference the result.
            if (!info) break;
            EXPECT_EQ(info->size, *size);
            EXPECT_EQ(info->sender, sender);
            uint32_t number = 0;
            // The buffer is reused, so bytes of an earlier, longer packet may still follow a short
            // one. Copying at most info->size bytes into a zeroed number keeps them out.
            std::memcpy(&number, buffer.data(), std::min<size_t>(sizeof number, info->size));
            numbers.push_back(number);
        }
        return numbers;
    }
    // Sends `count` numbered packets at kPacketsPerFrame a frame, reading the receiver's channel
    // after each frame, then lets everything in flight arrive.
    std::vector<uint32_t> Stream(Client& from, Client& to, SendMode mode, uint32_t count) {
        std::vector<uint32_t> received;
        // The inner loop advances `sent`, so the outer one has no step of its own. 10,000 packets
        // at 25 a frame take 400 frames, with a read after each so the receiver's queue is emptied
        // as the stream runs.
        for (uint32_t sent = 0; sent < count;) {
            for (uint32_t i = 0; i < kPacketsPerFrame && sent < count; ++i, ++sent)
                EXPECT_TRUE(from.send_packet(to.self_id(), Numbered(sent), mode, kChannel));
            Frame();
            for (uint32_t number : Drain(to, from.self_id())) received.push_back(number);
        }
        // Packets sent in the last frames are still on their way when the loop ends; a final read
        // after settling picks them up.
        Settle();
        for (uint32_t number : Drain(to, from.self_id())) received.push_back(number);
        return received;
    }
    // Opens the receiver's side of the session by a send of its own.
    void Open(Client& receiver, Client& sender) {
        // A failed ASSERT returns from this helper and not from the test that called it, so the
        // test runs on with the failure recorded.
        ASSERT_TRUE(receiver.send_packet(sender.self_id(), Numbered(0), SendMode::reliable, kChannel + 1));
    }
};

TEST_F(HubP2pTest, TenThousandReliablePacketsArriveWholeAndInOrderUnderDelayJitterAndLoss) {
    Client& alice = Add("alice");
    Client& bob = Add("bob");
    // A packet from alice to bob crosses two legs, her way to the service and the service's way to
    // him. Faults on both legs of both clients also hit whatever travels back. A loss of 200
    // permille is one in five.
    for (Client* client : {&alice, &bob})
        for (Direction direction : {Direction::client_to_service, Direction::service_to_client})
            hub_.set_link(*client, direction, {.loss_permille = 200, .delay_min_ms = 5, .delay_max_ms = 80});
    // Must come before the stream: without a session the receiver holds at most 16 packets, as
    // SessionRules shows, and the rest of the 10,000 would be gone.
    Open(bob, alice);

    constexpr uint32_t kPackets = 10'000;
    const std::vector<uint32_t> received = Stream(alice, bob, SendMode::reliable, kPackets);
    // Stops the test on a wrong count, because the loop below indexes up to kPackets and would
    // read past a shorter vector.
    ASSERT_EQ(received.size(), kPackets);
    for (uint32_t i = 0; i < kPackets; ++i) ASSERT_EQ(received[i], i) << "at " << i;
}

TEST_F(HubP2pTest, UnreliablePacketsUnderLossAndReorderingNeverRepeat) {
    Client& alice = Add("alice");
    Client& bob = Add("bob");
    // One leg only, so each packet meets the loss once: 2000 * 0.8 = 1600 arrive. Faults on bob's
    // leg too would leave 2000 * 0.8 * 0.8 = 1280, below the range checked here.
    hub_.set_link(alice, Direction::client_to_service, {.loss_permille = 200, .delay_min_ms = 0, .delay_max_ms = 60});
    Open(bob, alice);

    constexpr uint32_t kPackets = 2000;
    std::vector<uint32_t> received = Stream(alice, bob, SendMode::unreliable, kPackets);
    // 80% expected: 1600, with a standard deviation under 18.
    EXPECT_GT(received.size(), 1500u);
    // Both bounds lie 100 from the expected count, more than five standard deviations.
    EXPECT_LT(received.size(), 1700u);
    // Has to be checked before the sort, which destroys the arrival order. Once sorted, a repeated
    // packet shows up as two equal neighbours, and the last element is the largest number
    // received.
    EXPECT_FALSE(std::is_sorted(received.begin(), received.end()));
    std::sort(received.begin(), received.end());
    EXPECT_EQ(std::adjacent_find(received.begin(), received.end()), received.end());
    EXPECT_LT(received.back(), kPackets);
}

// Runs a table of short scenarios, each between two new clients, so no session or held packet
// carries over from one case to the next.
TEST_F(HubP2pTest, SessionRules) {
    struct Case {
        const char* what;
        // Sends from `from` to `to` and does what the case is about, before `to` reads.
        std::function<void(HubP2pTest&, Client& from, Client& to)> run;
        // Packets that Drain finds on kChannel after `run` and a further settle.
        size_t readable;
        size_t requests;  // SessionRequested that `to` got
    };
    // Sends without running a frame in between, and expects each send to be taken even in the
    // cases where the packets are later dropped: the sender is not told.
    auto send = [](Client& from, Client& to, uint32_t count, SendMode mode = SendMode::reliable) {
        for (uint32_t i = 0; i < count; ++i) EXPECT_TRUE(from.send_packet(to.self_id(), Numbered(i), mode, kChannel));
    };
    const Case cases[] = {
        {"packets are held until accepted",
         [&](HubP2pTest& t, Client& from, Client& to) {
             // Three packets from one sender raise a single request, and none is readable until
             // the session is accepted.
             send(from, to, 3);
             t.Settle();
             EXPECT_FALSE(to.next_packet_size(kChannel));
             EXPECT_TRUE(to.accept_session(from.self_id()));
         },
         3, 1},
        {"a send opens the session",
         [&](HubP2pTest& t, Client& from, Client& to) {
             // The receiver's own send counts as its consent, so the packets are readable without
             // accept_session and no request is raised.
             t.Open(to, from);
             t.Settle();
             send(from, to, 3);
             t.Settle();
         },
         3, 0},
        {"closing drops unread packets",
         [&](HubP2pTest& t, Client& from, Client& to) {
             t.Open(to, from);
             send(from, to, 3);
             t.Settle();
             // The three packets had arrived and were readable; closing the session throws them
             // away, so the read that follows finds none.
             EXPECT_TRUE(to.close_session(from.self_id()));
         },
         0, 0},
        {"at most 16 packets are held",
         [&](HubP2pTest& t, Client& from, Client& to) {
             // Of the 20 packets sent, 16 are kept and 4 are lost, still with one request.
             send(from, to, 20);
             t.Settle();
             to.accept_session(from.self_id());
         },
         16, 1},
        {"held packets go after 10 s",
         [&](HubP2pTest& t, Client& from, Client& to) {
             send(from, to, 2);
             // Two frames past the limit, so the packets have expired by the time the session is
             // accepted. The request had already been raised, which is why one is still counted.
             t.Frames(10'000 + 2 * hub_fixture::kFrameMs);
             to.accept_session(from.self_id());
         },
         0, 1},
        {"no_delay without a session is dropped",
         [&](HubP2pTest& t, Client& from, Client& to) {
             // This mode is neither held nor announced: accepting afterwards yields no packet, and
             // no request is counted.
             send(from, to, 2, SendMode::unreliable_no_delay);
             t.Settle();
             to.accept_session(from.self_id());
         },
         0, 0},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++number;
        Client& from = Add("from" + std::to_string(number));
        Client& to = Add("to" + std::to_string(number));
        // Subscribed before the case runs, so a request raised while its frames pass is not
        // missed.
        Recorder<SessionRequested> requests(to);
        c.run(*this, from, to);
        Settle();
        EXPECT_EQ(Drain(to, from.self_id()).size(), c.readable);
        EXPECT_EQ(requests.seen.size(), c.requests);
    }
}

TEST_F(HubP2pTest, SizeTargetAndChannelLimits) {
    Client& alice = Add("alice");
    Client& bob = Add("bob");
    // Called on the spot to give a constant id. If the lobby is not created the id is 0, the same
    // target as the \"to nobody\" case.
    const OnlineId lobby = [&] {
        const std::optional<LobbyCreated> created =
            Await<LobbyCreated>(alice, alice.create_lobby(Visibility::public_lobby, 2));
        return created ? created->lobby : 0;
    }();
    struct Case {
        const char* what;
        OnlineId to;
        size_t size;
        SendMode mode;
        int channel;
        bool sent;
    };
    // Limits are tried on both sides: the largest size and the last channel are taken, one more is
    // refused. Channels run from 0 to kP2pChannels - 1.
    const Case cases[] = {
        {"empty", bob.self_id(), 0, SendMode::reliable, 0, false},
        {"largest unreliable", bob.self_id(), Client::kUnreliablePacketMax, SendMode::unreliable, 0, true},
        {"unreliable too large", bob.self_id(), Client::kUnreliablePacketMax + 1, SendMode::unreliable, 0, false},
        {"no_delay too large", bob.self_id(), Client::kUnreliablePacketMax + 1, SendMode::unreliable_no_delay, 0,
         false},
        {"largest reliable", bob.self_id(), Client::kReliablePacketMax, SendMode::reliable, 0, true},
        {"reliable too large", bob.self_id(), Client::kReliablePacketMax + 1, SendMode::reliable, 0, false},
        {"to self", alice.self_id(), 8, SendMode::reliable, 0, false},
        {"to a lobby", lobby, 8, SendMode::reliable, 0, false},
        {"to nobody", 0, 8, SendMode::reliable, 0, false},
        {"last channel", bob.self_id(), 8, SendMode::reliable, Client::kP2pChannels - 1, true},
        {"channel past the last", bob.self_id(), 8, SendMode::reliable, Client::kP2pChannels, false},
        {"negative channel", bob.self_id(), 8, SendMode::reliable, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Three of these sends succeed before bob has accepted anything, few enough to be held for
        // him.
        EXPECT_EQ(alice.send_packet(c.to, std::vector<std::byte>(c.size), c.mode, c.channel), c.sent);
    }
    Settle();
    bob.accept_session(alice.self_id());
    std::vector<std::byte> buffer(Client::kReliablePacketMax);
    // Two of the accepted packets went to channel 0 and are read in the order they were sent. The
    // third went to the last channel, so another read here finds nothing.
    EXPECT_EQ(bob.read_packet(buffer, 0)->size, Client::kUnreliablePacketMax);
    EXPECT_EQ(bob.read_packet(buffer, 0)->size, Client::kReliablePacketMax);
    EXPECT_FALSE(bob.read_packet(buffer, 0));

    // A slow link: sends are refused while more than the limit waits to go out, and taken again
    // once it has gone.
    hub_.set_link(alice, test::Direction::client_to_service,
                  {.loss_permille = 0, .delay_min_ms = 500, .delay_max_ms = 500});
    const std::vector<std::byte> largest(Client::kReliablePacketMax);
    size_t taken = 0;
    // The first condition only ends the loop if sends are never refused: it gives up after about
    // twice the limit.
    while (taken * Client::kReliablePacketMax <= 2 * Client::kSendWaitingMax &&
           alice.send_packet(bob.self_id(), largest, SendMode::reliable, 1))
        ++taken;
    const size_t relay_message = Client::kReliablePacketMax + 20;  // the relay message around the packet
    // A send is refused once the bytes waiting exceed the limit, so the message that crosses it is
    // still taken. With a limit of 100 and messages of 30, the fourth goes in at 90 waiting and
    // the fifth is refused at 120: 100 / 30 + 1 = 4.
    EXPECT_EQ(taken, Client::kSendWaitingMax / relay_message + 1);
    Settle();
    EXPECT_TRUE(alice.send_packet(bob.self_id(), largest, SendMode::reliable, 1));

    // Not signed in: nothing goes.
    hub_.disconnect(alice);
    // Runs one frame past the peer timeout, so the client has noticed the loss before it tries to
    // send.
    Frames(test::Hub::kPeerTimeoutMs + hub_fixture::kFrameMs);
    EXPECT_FALSE(alice.send_packet(bob.self_id(), Numbered(1), SendMode::reliable, 0));
}

// A pump thread's wait: it returns with the packet that arrives, at once when a packet is there or
// the wait is stopped, and answers false for a channel that does not exist.
TEST_F(HubP2pTest, WaitPacketReturnsWithTheArrivingPacketOrWhenStopped) {
    Client& alice = Add("alice");
    Client& bob = Add("bob");
    bob.accept_session(alice.self_id());
    const std::chrono::milliseconds none(0), long_wait(60'000);
    EXPECT_FALSE(bob.wait_packet(kChannel, none, {}));
    std::stop_source stopped;
    // Stopped before the wait begins, so a wait of 60 seconds must return at once.
    stopped.request_stop();
    EXPECT_FALSE(bob.wait_packet(kChannel, long_wait, stopped.get_token()));

    // std::launch::async forces a thread of its own; a deferred call would not start until get().
    // This thread has to stay free to send and to run the hub. Whether the packet comes before or
    // during the wait, the answer is true.
    std::future<bool> waiter = std::async(std::launch::async, [&] { return bob.wait_packet(kChannel, long_wait, {}); });
    ASSERT_TRUE(alice.send_packet(bob.self_id(), Numbered(7), SendMode::unreliable, kChannel));
    Settle();
    EXPECT_TRUE(waiter.get());
    // Waiting does not take the packet: it is still there for a second wait with no time to spare,
    // and for the read at the end.
    EXPECT_TRUE(bob.wait_packet(kChannel, none, {}));
    EXPECT_FALSE(bob.wait_packet(Client::kP2pChannels, long_wait, {}));
    EXPECT_EQ(Drain(bob, alice.self_id()), std::vector<uint32_t>{7});
}

TEST_F(HubP2pTest, AnOfflineTargetFailsTheSessionOnce) {
    Client& alice = Add("alice");
    Client& carol = Add("carol");
    // Copied while the client is still running; after stop() the id is used as the address of an
    // account that has gone offline.
    const OnlineId carol_id = carol.self_id();
    carol.stop();
    // An id this test adds no client for, to compare with carol, who was signed in and left.
    const OnlineId nobody = make_user_id(0x7fff'fff0u);
    Recorder<SessionFailed> failed(alice);
    for (int frame = 0; frame < 200; ++frame) {  // over three seconds
        // The results of the sends are ignored: what counts is that 200 sends to each target raise
        // one failure per target, in either mode.
        alice.send_packet(carol_id, Numbered(frame), SendMode::reliable, 0);
        alice.send_packet(nobody, Numbered(frame), SendMode::unreliable, 0);
        Frame();
    }
    Settle();
    ASSERT_EQ(failed.seen.size(), 2u);
    for (const SessionFailed& event : failed.seen) EXPECT_EQ(event.error, SessionError::target_offline);
    // The order of the two failures is not fixed, so both are accepted, but two failures for the
    // same peer are not.
    EXPECT_TRUE((failed.seen[0].peer == carol_id && failed.seen[1].peer == nobody) ||
                (failed.seen[0].peer == nobody && failed.seen[1].peer == carol_id));
}

}  // namespace
}  // namespace shim::online::hub_p2p_test
