// The battle profile as the script host reads it: each side's score words and the challenger
// side. Until the battle rules install their profile, every score is 0 and there is no
// challenger.
#pragma once

#include <atomic>
#include <cstdint>

namespace application {

class BattleProfile {
public:
    virtual ~BattleProfile() = default;

    // The installed profile, or the empty one.
    static BattleProfile& Instance() {
        static BattleProfile empty;
        BattleProfile* profile = Installed().load(std::memory_order_acquire);
        return profile ? *profile : empty;
    }
    // Installs the profile (null goes back to the empty one); it must outlive its use.
    static void Install(BattleProfile* profile) { Installed().store(profile, std::memory_order_release); }

    // Score word k (0 to 2) of the side (0 or 1).
    virtual uint32_t GetScore(int /*side*/, int /*k*/) const { return 0; }
    // Non-zero while a challenger has come in.
    virtual uint32_t GetChallengerSide() const { return 0; }

private:
    static std::atomic<BattleProfile*>& Installed() {
        static std::atomic<BattleProfile*> profile{nullptr};
        return profile;
    }
};

}  // namespace application
