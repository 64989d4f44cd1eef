// The UI-event listener list: join order, leaving, and listeners that make themselves or others
// leave (or new ones join) while a broadcast runs.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/gfx_dispatcher.h"

namespace {

using application::GFX_Value;

// Records its name into a shared trace and runs an action on each event.
class Listener final : public application::GFX_dispatcherHook {
public:
    Listener(std::string name, std::vector<std::string>& trace) : name_(std::move(name)), trace_(trace) {}
    void Dispatch(const char* event, const GFX_Value* values, int count) override {
        // std::to_string prints a double with six decimals, so listener b hearing "e" with 2
        // records "b:e:2.000000".
        trace_.push_back(name_ + ":" + event + ":" + std::to_string(application::UIValueNumber(values, count, 0)));
        // The action runs after the entry is recorded, so a listener that leaves here still shows
        // in the trace. Calling an empty std::function would throw, hence the test.
        if (action) action();
    }
    std::function<void()> action;

private:
    std::string name_;
    // Held by reference: the vector must outlive the listener, so each test declares it first.
    std::vector<std::string>& trace_;
};

void Broadcast(const char* name, double value = 1) {
    const GFX_Value argument = value;
    application::BroadcastUIEvent(name, &argument, 1);
}

TEST(UIListeners, ListenersHearEventsOldestFirstOnlyAfterJoiningAndOnce) {
    std::vector<std::string> trace;
    Listener a("a", trace), b("b", trace);
    Broadcast("e");
    EXPECT_TRUE(trace.empty());  // nobody joined yet
    // b joins before a, the reverse of their construction, so the expected order can only come
    // from joining.
    b.JoinUIEvents();
    a.JoinUIEvents();
    a.JoinUIEvents();  // never twice
    Broadcast("e", 2);
    EXPECT_EQ((std::vector<std::string>{"b:e:2.000000", "a:e:2.000000"}), trace);
    b.LeaveUIEvents();
    b.LeaveUIEvents();
    trace.clear();
    Broadcast("f", 3);
    EXPECT_EQ(std::vector<std::string>{"a:f:3.000000"}, trace);
}

TEST(UIListeners, AListenerMayUnlinkItselfOrAnotherDuringABroadcast) {
    std::vector<std::string> trace;
    Listener a("a", trace), b("b", trace), c("c", trace);
    for (Listener* each : {&a, &b, &c}) each->JoinUIEvents();
    a.action = [&] { a.LeaveUIEvents(); };
    // c stands after b and has not been called yet, so leaving now must keep this same broadcast
    // from reaching it.
    b.action = [&] { c.LeaveUIEvents(); };
    Broadcast("e");
    EXPECT_EQ((std::vector<std::string>{"a:e:1.000000", "b:e:1.000000"}), trace);
    trace.clear();
    Broadcast("e");
    EXPECT_EQ(std::vector<std::string>{"b:e:1.000000"}, trace);
}

TEST(UIListeners, DestroyingTheNextListenerAndNestingBroadcastsAreSafe) {
    std::vector<std::string> trace;
    Listener a("a", trace);
    auto b = std::make_unique<Listener>("b", trace);
    Listener c("c", trace);
    a.JoinUIEvents();
    b->JoinUIEvents();
    c.JoinUIEvents();
    bool nested = false;
    a.action = [&] {
        // b never calls LeaveUIEvents, so its destruction alone must take it off the list while
        // a's dispatch is still running. In the nested call b is already null and reset does
        // nothing.
        b.reset();
        // The inner broadcast reaches a again; without this flag, set before broadcasting, the
        // action would recurse without end.
        if (!nested) {
            nested = true;
            Broadcast("inner", 5);
        }
    };
    Broadcast("outer");
    // The inner broadcast finishes before the outer one moves on, so c hears "inner" first.
    EXPECT_EQ(
        (std::vector<std::string>{"a:outer:1.000000", "a:inner:5.000000", "c:inner:5.000000", "c:outer:1.000000"}),
        trace);
}

TEST(UIListeners, MissingOrMistypedArgumentsReadAsZeroOrFalse) {
    const GFX_Value values[] = {true, 2.5, std::string("x")};
    EXPECT_EQ(2.5, application::UIValueNumber(values, 3, 1));
    // The boolean true is not converted to 1.
    EXPECT_EQ(0.0, application::UIValueNumber(values, 3, 0));
    // Index 3 equals the count, one past the last value.
    EXPECT_EQ(0.0, application::UIValueNumber(values, 3, 3));
    EXPECT_TRUE(application::UIValueBoolean(values, 3, 0));
    EXPECT_FALSE(application::UIValueBoolean(values, 3, 2));
    EXPECT_FALSE(application::UIValueBoolean(nullptr, 0, 0));
}

}  // namespace
