// The rule for connections that have not signed in: the late ones go, then over the cap the
// requests still in their handshake before those that answered it (down to their share of the
// room), the oldest first.
#include "unverified.h"

#include <gtest/gtest.h>

#include <vector>

namespace shim::online {
namespace {

constexpr uint64_t kDeadlineMs = 5000;
constexpr uint64_t kNowMs = 100'000;

// A connect request in `slot`, still in its handshake, first seen `age_ms` ago, in the order of
// its age (older, smaller).
Unverified Waiting(size_t slot, uint64_t age_ms) {
    return {.slot = slot, .first_seen_ms = kNowMs - age_ms, .order = kNowMs - age_ms};
}
// The same for a connection that has answered the handshake.
Unverified Answered(size_t slot, uint64_t age_ms) {
    Unverified one = Waiting(slot, age_ms);
    one.answered = true;
    return one;
}

TEST(UnverifiedTest, DropsTheLateThenTheOldestOverTheCap) {
    using enum UnverifiedDrop;
    struct Case {
        const char* what;
        std::vector<Unverified> waiting;
        size_t max;
        std::vector<UnverifiedVerdict> dropped;
    };
    const Case cases[] = {
        {"in time and within the cap", {Waiting(1, 10), Waiting(2, 20)}, 2, {}},
        {"at the deadline and past it",
         {Waiting(1, kDeadlineMs), Waiting(2, kDeadlineMs - 1), Waiting(3, kDeadlineMs + 1)},
         8,
         {{1, late}, {3, late}}},
        {"the oldest over the cap, oldest first",
         {Waiting(1, 30), Waiting(2, 10), Waiting(3, 20), Waiting(4, 40)},
         2,
         {{4, over_cap}, {1, over_cap}}},
        {"the late do not count against the cap",
         {Waiting(1, kDeadlineMs), Waiting(2, 10), Waiting(3, 20)},
         2,
         {{1, late}}},
        {"newer requests in their handshake go before an older answered one",
         {Answered(1, 50), Waiting(2, 10), Waiting(3, 20), Waiting(4, 30), Waiting(5, 40), Waiting(6, 5)},
         4,
         {{5, over_cap}, {4, over_cap}}},
        {"answered ones over the cap go, the oldest first",
         {Answered(1, 10), Answered(2, 30), Answered(3, 20)},
         2,
         {{2, over_cap}}},
        {"requests in their handshake keep a quarter of the room from answered ones",
         {Answered(1, 40), Answered(2, 30), Answered(3, 20), Answered(4, 10), Waiting(5, 5)},
         4,
         {{1, over_cap}}},
        {"past their share, each kind gives up its oldest",
         {Answered(1, 40), Answered(2, 30), Waiting(3, 20), Waiting(4, 10), Waiting(5, 50), Answered(6, 5),
          Answered(7, 15)},
         4,
         {{5, over_cap}, {3, over_cap}, {1, over_cap}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(unverified_to_drop(c.waiting, kNowMs, kDeadlineMs, c.max), c.dropped);
    }
}

// Connections first seen in the same millisecond go in the order they were seen.
TEST(UnverifiedTest, TiesInTimeGoInTheOrderFirstSeen) {
    const std::vector<Unverified> waiting = {
        {.slot = 7, .first_seen_ms = kNowMs, .order = 3},
        {.slot = 8, .first_seen_ms = kNowMs, .order = 1},
        {.slot = 9, .first_seen_ms = kNowMs, .order = 2},
    };
    EXPECT_EQ(unverified_to_drop(waiting, kNowMs, kDeadlineMs, 1),
              (std::vector<UnverifiedVerdict>{{8, UnverifiedDrop::over_cap}, {9, UnverifiedDrop::over_cap}}));
}

}  // namespace
}  // namespace shim::online
