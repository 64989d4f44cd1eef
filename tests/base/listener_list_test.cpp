// Listener lists: broadcasts nested in a listener's call, listeners linked while a broadcast runs,
// and a list that ends before its listeners.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/listener_list.h"

namespace {

// A listener that notes each broadcast it hears and may act on it.
struct Ear {
    Ear(std::vector<std::string>& heard, std::string name) : heard(heard), name(std::move(name)) {}
    void Hear(const std::string& what) {
        heard.push_back(name + ":" + what);
        if (onHear) onHear(what);
    }
    std::vector<std::string>& heard;
    std::string name;
    std::function<void(const std::string&)> onHear;
    vorlin::VrListenerLink<Ear> link{this};
};

using EarList = vorlin::VrListenerList<Ear>;

void Say(EarList& list, const std::string& what) {
    list.Broadcast([&what](Ear& ear) { ear.Hear(what); });
}

// An inner broadcast walks the whole list; what it unlinks, the outer one no longer calls, and the
// running broadcasts' cursors are no listeners.
TEST(VrListenerList, ABroadcastFromAListenerRunsNestedAndItsUnlinksHoldForTheOuterOne) {
    std::vector<std::string> heard;
    EarList list;
    Ear first(heard, "a"), second(heard, "b"), third(heard, "c");
    for (Ear* ear : {&first, &second, &third}) list.Add(ear->link);
    size_t countInside = 0;
    first.onHear = [&](const std::string& what) {
        if (what == "outer") Say(list, "inner");
    };
    second.onHear = [&](const std::string& what) {
        if (what == "inner") third.link.Leave();
        countInside = list.Count();
    };
    Say(list, "outer");
    EXPECT_EQ(heard, (std::vector<std::string>{"a:outer", "a:inner", "b:inner", "b:outer"}));
    EXPECT_EQ(countInside, 2u);
}

// A listener linked while a broadcast runs hears it; linking a linked listener again moves nothing.
TEST(VrListenerList, AListenerLinkedDuringABroadcastHearsIt) {
    std::vector<std::string> heard;
    EarList list;
    Ear first(heard, "a"), late(heard, "late");
    list.Add(first.link);
    first.onHear = [&](const std::string&) {
        list.Add(late.link);
        list.Add(first.link);
    };
    Say(list, "x");
    EXPECT_EQ(heard, (std::vector<std::string>{"a:x", "late:x"}));
    EXPECT_EQ(list.Count(), 2u);
}

// Listeners that outlive their list find themselves in none.
TEST(VrListenerList, AListEndingLetsItsListenersGo) {
    std::vector<std::string> heard;
    Ear ear(heard, "a");
    {
        EarList list;
        list.Add(ear.link);
    }
    EXPECT_FALSE(ear.link.IsLinked());
    ear.link.Leave();
}

}  // namespace
