// The stage's audience: small integer codes that battle code and scripts broadcast to every stage
// node that listens (the crowd cheers at the round call, the stage preloads fighter data), the
// round masks with which stage nodes and objects name the rounds they appear in, and the stage's
// own random numbers for its object scripts, drawn from the stage generator that online peers
// seed alike. Render thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/bi_linkable.h"

struct lua_State;

namespace application {

class BattleAudienceDispatcher {
public:
    // The codes, in the order scripts and battle code number them.
    enum Code : int32_t {
        kStageStart = 0,  // stage start and every new round
        kFightCall = 1,
        kKoCall = 2,
        kWinnerCall = 3,
        kQuake = 4,        // a heavy vertical screen quake
        kExcitingHit = 5,  // a landed hit of a long combo
        kCachePlayer1 = 6,
        kCachePlayer2 = 7,
    };

    class Listener;
    // A listener's place in the process-wide list.
    class ListenerLink : public vorlin::VrBiLinkable<ListenerLink> {};

    // A listener hears every broadcast while it is linked; destroying it unlinks it.
    class Listener {
    public:
        Listener() = default;
        virtual ~Listener();
        Listener(const Listener&) = delete;
        Listener& operator=(const Listener&) = delete;

        virtual void Notify(int32_t code) = 0;

        // Links the listener as the newest of the list (nothing when it is linked already).
        void LinkAudience();
        // Safe at any time, also from inside a broadcast and for a listener not linked.
        void UnlinkAudience();
        bool IsAudienceLinked() const { return !link_.IsSelfLinked(); }

    private:
        friend class BattleAudienceDispatcher;
        // The link stays first in the object so that the list can find its listener.
        struct Link : ListenerLink {
            Listener* owner = nullptr;
        } link_;
    };

    // Calls Notify(code) of every linked listener, oldest first. A listener may unlink or destroy
    // itself or any other listener while it is notified: a listener gone before its turn is not
    // called, and one linked during the broadcast hears the next one.
    static void Broadcast(int32_t code);
    // The code of a script's audience event name ("fight_call", "ko_call", "winner_call",
    // "cache_1p", "cache_2p"); none for another name.
    static std::optional<int32_t> FindScriptCode(std::string_view name);
    // Listeners currently linked.
    static size_t ListenerCount();
};

// Round masks: bit i set = shown in the round with index i (the first round is index 0).
inline constexpr int32_t kEveryRoundMask = 0xFFFF;
// What two non-zero masks without a common round combine to: shown in no round (0 would read as
// every round).
inline constexpr int32_t kNoRoundMask = 0x40000000;
// Rounds after this one count as this one.
inline constexpr int32_t kLastDistinctRound = 5;
// The bit an object's round flags carry when it keeps its animation rate through excitement; no
// round value ever sets it.
inline constexpr uint32_t kBlockRapidBit = 0x80000000u;

// The round mask of an "APPEARANCE_ROUND" value at the stack index: every round for a non-table;
// otherwise each number entry t[1..#t] sets the bit of its value truncated toward zero, taken
// modulo 32 (negatives wrap to 0..31); the value 31 is skipped. An empty result is every round.
int32_t ReadRoundMask(lua_State* L, int index);
// A node's mask within its parent's: the common rounds; two non-zero masks without one give
// kNoRoundMask. The sign bit (an object's block-rapid flag) takes no part.
int32_t CombineRoundMasks(int32_t own, int32_t parent);
// Whether the mask shows in the round (counted from 1, limited to 1..5): a mask of 0 always does.
bool IsRoundShownIn(int32_t mask, int32_t round);
// The same for the battle's current round.
bool IsRoundShown(int32_t mask);

// Registers "random" (the stage random) and "randomseed" (which does nothing) in the table
// "math" of the state.
void RegisterStageRandom(lua_State* L);

}  // namespace application
