// A matching front whose room state a test sets: busy or not, host or not, the search results, the
// current room's settings and its members. A read of a search result or member it does not hold
// fails the test. Installed as the front for as long as it lives.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "online/online_matching.h"

namespace application {

class ScriptedFrontBase : public OnlineMatching {
public:
    ScriptedFrontBase() { Install(this); }
    ~ScriptedFrontBase() override { Install(nullptr); }

    bool IsBusy() const override { return busy; }
    int32_t GetRoomCount() const override { return static_cast<int32_t>(results.size()); }
    int32_t GetRoomMemberCount() const override { return static_cast<int32_t>(members.size()); }
    bool IsHost() const override { return host; }
    const RoomOptions& GetRoomSettings() const override { return room; }
    const RoomSearchResult& GetSearchResult(int32_t index) const override {
        if (index >= 0 && index < GetRoomCount()) return results[static_cast<size_t>(index)];
        ADD_FAILURE() << "search result " << index << " read";
        return OnlineMatching::GetSearchResult(index);
    }
    const OnlineRoomMember& GetRoomMember(int32_t position) const override {
        if (position >= 0 && position < GetRoomMemberCount()) return members[static_cast<size_t>(position)];
        ADD_FAILURE() << "member " << position << " read";
        return OnlineMatching::GetRoomMember(position);
    }

    bool busy = false;
    bool host = false;
    RoomOptions room;
    std::vector<RoomSearchResult> results;
    std::vector<OnlineRoomMember> members;
};

}  // namespace application
