// The ranking browser's face: one leaderboard row of the current board view, and the detailed
// online record the browser downloads for one row's player. The menus' "game" table reads both.
// The browser itself (board reads and detail downloads) is installed into the slot when it exists;
// until then the neutral browser answers no view and no detail.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "online/online_matching.h"

namespace application {

// One leaderboard row, copied out of the current view. The empty row: every number 0, flags clear,
// name empty.
struct RankingRow {
    static constexpr int32_t kTeamGroups = 2;
    static constexpr int32_t kTeamSlots = 3;
    static constexpr uint32_t kIconMask = 0x7FFF;  // the player icon in the icon word's low 15 bits
    static constexpr uint8_t kReplayFlag = 1u << 0;
    static constexpr uint8_t kCurrentFlag = 1u << 1;  // the row is the local player's

    int32_t rank = 0;
    uint32_t iconWord = 0;
    uint8_t flags = 0;
    // Two groups of three reserved words (group g, slot s at 3 x g + s); always 0.
    std::array<int32_t, kTeamGroups * kTeamSlots> team{};
    int64_t ratingPoint = 0;
    int64_t option1 = 0;
    std::string name;
};

class OnlineRankingBrowser {
public:
    // The detail state once a row's detail download has finished.
    static constexpr int32_t kDetailReady = 2;

    OnlineRankingBrowser() = default;
    virtual ~OnlineRankingBrowser() = default;
    OnlineRankingBrowser(const OnlineRankingBrowser&) = delete;
    OnlineRankingBrowser& operator=(const OnlineRankingBrowser&) = delete;

    // The installed browser, or the neutral one.
    static OnlineRankingBrowser& Instance();
    // Installs the browser (null goes back to the neutral one); it must outlive its use.
    static void Install(OnlineRankingBrowser* browser);

    // The row at the index of the current view; the empty row outside it or without a view.
    virtual RankingRow GetRow(int32_t /*index*/) const { return {}; }
    // The detail download's state: 0 none, kDetailReady finished.
    virtual int32_t GetDetailState() const { return 0; }
    // The downloaded detail record (a room member's layout); a fresh member record while none.
    virtual const OnlineRoomMember& GetDetailRecord() const;
};

}  // namespace application
