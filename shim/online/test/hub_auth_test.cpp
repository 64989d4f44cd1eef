// Tickets between real clients through the test hub: a subject issues a ticket, a verifier has
// the service check it, and every way a ticket can be bad, stale, cancelled or misused gives its
// verdict.
#include <functional>
#include <vector>

#include "hub_fixture.h"

namespace shim::online::hub_auth_test {
namespace {

using hub_fixture::Recorder;

constexpr size_t kTicketBufferBytes = 1024;
// 660,000 ms on the hub's clock, an age at which a ticket is refused as invalid.
constexpr uint64_t kElevenMinutesMs = 11 * 60 * 1000;

// The clients of one case: the ticket's subject, the verifier it is shown to, and someone else.
struct Parties {
    // References, so a case that stops the subject or cuts off the verifier acts on the very
    // client that the test goes on to use.
    Client& subject;
    Client& verifier;
    Client& other;
};

class HubAuthTest : public hub_fixture::HubClientTest {
public:
    // Gives the ticket cut to the length that was issued, because begin_auth judges the length as
    // well: one byte less is already malformed. The handle is wanted only by cases that cancel. A
    // handle of 0 means that no ticket was issued, and it is checked with EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    std::vector<std::byte> Ticket(Client& subject, TicketHandle* handle = nullptr) {
        std::vector<std::byte> ticket(kTicketBufferBytes);
        uint32_t length = 0;
        const TicketHandle issued = subject.issue_ticket(ticket, length);
        EXPECT_NE(issued, 0u);
        if (handle) *handle = issued;
        ticket.resize(length);
        return ticket;
    }
};

// Two answers are checked per case: what begin_auth returns at once, and the AuthChecked events
// that reach the verifier afterwards. They are separate, so a malformed ticket is refused on the
// spot and still brings one `invalid` event.
TEST_F(HubAuthTest, EachWayOfPresentingATicketGetsItsVerdict) {
    using enum AuthResponse;
    struct Case {
        const char* what;
        // Presents the ticket (and whatever comes with it); answers what begin_auth said last.
        std::function<BeginAuth(HubAuthTest&, Parties&)> present;
        BeginAuth begun;
        // In order of arrival: a ticket that passed can get a second verdict later, as in {ok,
        // cancelled}.
        std::vector<AuthResponse> verdicts;  // the verifier's AuthChecked for the claimed user
        bool claims_other = false;
    };
    const Case cases[] = {
        {"valid",
         [](HubAuthTest& t, Parties& p) { return p.verifier.begin_auth(t.Ticket(p.subject), p.subject.self_id()); },
         BeginAuth::started,
         {ok}},
        {"presented as someone else",
         [](HubAuthTest& t, Parties& p) { return p.verifier.begin_auth(t.Ticket(p.subject), p.other.self_id()); },
         BeginAuth::started,
         {invalid},
         true},
        {"one byte flipped",
         [](HubAuthTest& t, Parties& p) {
             std::vector<std::byte> ticket = t.Ticket(p.subject);
             // The length stays right, so begin_auth starts the check and the refusal comes as a
             // verdict.
             ticket[40] ^= std::byte{1};
             return p.verifier.begin_auth(ticket, p.subject.self_id());
         },
         BeginAuth::started,
         {invalid}},
        {"truncated",
         [](HubAuthTest& t, Parties& p) {
             std::vector<std::byte> ticket = t.Ticket(p.subject);
             ticket.pop_back();
             return p.verifier.begin_auth(ticket, p.subject.self_id());
         },
         BeginAuth::malformed,
         {invalid}},
        {"cancelled before the check",
         [](HubAuthTest& t, Parties& p) {
             TicketHandle handle = 0;
             std::vector<std::byte> ticket = t.Ticket(p.subject, &handle);
             p.subject.cancel_ticket(handle);
             // Lets the cancel take effect first; the case is about a ticket that is already void
             // when it is shown.
             t.Settle();
             return p.verifier.begin_auth(ticket, p.subject.self_id());
         },
         BeginAuth::started,
         {cancelled}},
        {"subject signed out",
         [](HubAuthTest& t, Parties& p) {
             std::vector<std::byte> ticket = t.Ticket(p.subject);
             // Taken before the stop, while the subject still runs, because the claim needs the id
             // afterwards.
             const OnlineId subject = p.subject.self_id();
             p.subject.stop();
             t.Settle();
             return p.verifier.begin_auth(ticket, subject);
         },
         BeginAuth::started,
         {subject_offline}},
        {"passed on to a second verifier",
         [](HubAuthTest& t, Parties& p) {
             std::vector<std::byte> ticket = t.Ticket(p.subject);
             // The first verifier to have a ticket checked uses it up for others, and Settle makes
             // sure that `other` is that one.
             EXPECT_EQ(p.other.begin_auth(ticket, p.subject.self_id()), BeginAuth::started);
             t.Settle();
             return p.verifier.begin_auth(ticket, p.subject.self_id());
         },
         BeginAuth::started,
         {invalid}},
        {"same verifier twice",
         [](HubAuthTest& t, Parties& p) {
             std::vector<std::byte> ticket = t.Ticket(p.subject);
             EXPECT_EQ(p.verifier.begin_auth(ticket, p.subject.self_id()), BeginAuth::started);
             // There is no Settle in between, so this comes while the first check is open. The
             // repeat is turned away and adds no event; the single `ok` belongs to the first call.
             return p.verifier.begin_auth(ticket, p.subject.self_id());
         },
         BeginAuth::duplicate,
         {ok}},
        {"eleven minutes old",
         [](HubAuthTest& t, Parties& p) {
             std::vector<std::byte> ticket = t.Ticket(p.subject);
             t.hub_.advance(kElevenMinutesMs);
             return p.verifier.begin_auth(ticket, p.subject.self_id());
         },
         BeginAuth::started,
         {invalid}},
        {"verifier not signed in",
         [](HubAuthTest& t, Parties& p) {
             std::vector<std::byte> ticket = t.Ticket(p.subject);
             t.hub_.disconnect(p.verifier);
             // One frame more than the peer timeout, so that the verifier has noticed the lost
             // connection before it is asked.
             t.Frames(test::Hub::kPeerTimeoutMs + hub_fixture::kFrameMs);
             return p.verifier.begin_auth(ticket, p.subject.self_id());
         },
         BeginAuth::not_signed_in,
         {subject_offline}},
        {"cancelled after the check",
         [](HubAuthTest& t, Parties& p) {
             TicketHandle handle = 0;
             std::vector<std::byte> ticket = t.Ticket(p.subject, &handle);
             const BeginAuth begun = p.verifier.begin_auth(ticket, p.subject.self_id());
             // The `ok` must arrive before the cancel is sent, or the case would turn into the one
             // cancelled before the check.
             t.Settle();
             p.subject.cancel_ticket(handle);
             return begun;
         },
         BeginAuth::started,
         {ok, cancelled}},
        {"subject signs out after the check",
         [](HubAuthTest& t, Parties& p) {
             const BeginAuth begun = p.verifier.begin_auth(t.Ticket(p.subject), p.subject.self_id());
             t.Settle();
             p.subject.stop();
             return begun;
         },
         BeginAuth::started,
         {ok, subject_offline}},
        {"ended before a cancel",
         [](HubAuthTest& t, Parties& p) {
             TicketHandle handle = 0;
             std::vector<std::byte> ticket = t.Ticket(p.subject, &handle);
             const BeginAuth begun = p.verifier.begin_auth(ticket, p.subject.self_id());
             t.Settle();
             // Ending the check also ends the verifier's interest in the ticket, so the cancel
             // that follows brings no second verdict.
             p.verifier.end_auth(p.subject.self_id());
             p.subject.cancel_ticket(handle);
             return begun;
         },
         BeginAuth::started,
         {ok}},
    };

    // Numbers the names, subject1, verifier1 and so on, because the cases share one hub and each
    // needs clients of its own.
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++number;
        Parties parties{Add("subject" + std::to_string(number)), Add("verifier" + std::to_string(number)),
                        Add("other" + std::to_string(number))};
        // Worked out before the case runs, since some cases stop the subject.
        const OnlineId claimed = c.claims_other ? parties.other.self_id() : parties.subject.self_id();
        // Set up before the ticket is presented, so that an event raised early is recorded too. It
        // listens to the verifier alone; what `other` receives is not part of the expected
        // verdicts.
        Recorder<AuthChecked> checked(parties.verifier);
        EXPECT_EQ(c.present(*this, parties), c.begun);
        Settle();
        std::vector<AuthResponse> verdicts;
        for (const AuthChecked& event : checked.seen) {
            EXPECT_EQ(event.user, claimed);
            verdicts.push_back(event.response);
        }
        EXPECT_EQ(verdicts, c.verdicts);
    }
}

TEST_F(HubAuthTest, NoTicketWithoutSignInOrRoom) {
    Client& alice = Add("alice");
    // 95 bytes are too few for a ticket, and the answer is handle 0.
    std::vector<std::byte> small(95);
    uint32_t length = 0;
    EXPECT_EQ(alice.issue_ticket(small, length), 0u);

    // Every ticket is new: two issues give two tickets that both pass, with different verifiers.
    Client& bob = Add("bob");
    Client& carol = Add("carol");
    Recorder<AuthChecked> bob_checked(bob);
    Recorder<AuthChecked> carol_checked(carol);
    const std::vector<std::byte> first = Ticket(alice);
    const std::vector<std::byte> second = Ticket(alice);
    EXPECT_NE(first, second);
    // Each ticket goes to a verifier of its own, because one ticket shown to both would be refused
    // the second time.
    bob.begin_auth(first, alice.self_id());
    carol.begin_auth(second, alice.self_id());
    Settle();
    ASSERT_EQ(bob_checked.seen.size(), 1u);
    ASSERT_EQ(carol_checked.seen.size(), 1u);
    EXPECT_EQ(bob_checked.seen[0].response, AuthResponse::ok);
    EXPECT_EQ(carol_checked.seen[0].response, AuthResponse::ok);

    hub_.disconnect(alice);
    Frames(test::Hub::kPeerTimeoutMs + hub_fixture::kFrameMs);
    // The buffer is large enough this time, so the 0 can only come from the lost sign-in and not
    // from lack of room.
    std::vector<std::byte> buffer(kTicketBufferBytes);
    EXPECT_EQ(alice.issue_ticket(buffer, length), 0u);
}

}  // namespace
}  // namespace shim::online::hub_auth_test
