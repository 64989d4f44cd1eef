// The achievements: the scripts report game events (a battle result, an arcade clear, a story
// chapter opened, ...) by an event number and one value; each event runs its unlock rule over the
// progress record, the online record, the battle and the settings. The ids a rule finds are marked
// unlocked in the progress record and set on the online service, then stored. Until start-up
// installs the game's object, the neutral one answers every event with success and does nothing.
// Render thread only (script calls and the service's confirmations).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "shim/online/types.h"

namespace shim::online {
class Client;
struct AchievementStored;
}  // namespace shim::online

namespace application {

class GameProgress;
class OnlineDevice;

// The slot of the achievements object; its own body is the neutral one.
class Trophy_base {
public:
    virtual ~Trophy_base() = default;

    // The installed object, or the neutral one.
    static Trophy_base& Instance();
    // Installs the object (null goes back to the neutral one); it must outlive its use.
    static void Install(Trophy_base* trophy);

    // Runs the event's unlock rule with the value; false when the achievements could not be
    // stored or the object was busy.
    virtual bool Unlock(int32_t /*event*/, int32_t /*value*/) { return true; }
    virtual bool HasFreeSpace() const { return true; }
    // Marks every unlocked id; nothing to do on this platform.
    virtual void SetUnlockedIdAll() {}
    virtual bool IsBusy() const { return false; }
    // Non-zero when the last call was refused (`Trophy::kBusyStatus`).
    virtual int32_t Status() const { return 0; }
};

// The game's achievements on the online client, the progress record and the online device.
class Trophy final : public Trophy_base {
public:
    static constexpr int32_t kAchievementCount = 46;  // ids 1 to 46
    // The status of a call refused because the object was busy.
    static constexpr int32_t kBusyStatus = 170;
    // Events above this one answer true and do nothing.
    static constexpr int32_t kLastEvent = 17;
    // The events the scripts report.
    enum Event : int32_t {
        kMainMenu = 1,
        kArcadeBattleResult = 2,
        kBattleResult = 3,
        kOnlineBattleResult = 4,
        kArcadeClear = 5,
        kTutorialClear = 6,
        kArcadeSpecialIntrude = 7,
        kTimeAttack = 8,
        kSurvival = 9,
        kTrial = 10,
        kStoryClear = 11,
        kStoryChapterOpen = 12,
        kOnlineCreateRoom = 13,
        kCreateCustomizeColor = 14,
        kCustomizeProfile = 15,
        kCheatUnlock = 16,
        kInstall = 18,
        kDiskSpace = 19,
    };
    // The value of the events that take none from the script.
    static constexpr int32_t kNoValue = -1;

    // The game's object, on the process's online client, progress record and online device; made
    // on first use and kept to the end of the process (the client it was made on need not outlive
    // it).
    static Trophy& Instance();

    Trophy(shim::online::Client& client, GameProgress& progress, OnlineDevice& device);
    ~Trophy() override;
    Trophy(const Trophy&) = delete;
    Trophy& operator=(const Trophy&) = delete;

    // Runs the event's rule, then, when ids are due and the player is signed in, sets every due
    // id on the service and answers the store's result; the due ids are forgotten once stored.
    // Signed out, the ids stay due for the next event. Events above `kLastEvent` do nothing.
    bool Unlock(int32_t event, int32_t value) override;
    bool IsBusy() const override { return busy_ != 0; }
    int32_t Status() const override { return status_; }

    // The ids collected and not yet stored, each once, in the order they were found.
    const std::vector<int32_t>& DueIds() const { return ids_; }
    // The service's name of the achievement; "fail" for an id outside 1 to 46.
    static std::string_view AchievementName(int32_t id);
    // Whether the achievement carries a gallery invitation (1 to 28, 30 and 31).
    static bool HasInvitation(int32_t id);

private:
    using Rule = void (Trophy::*)();

    // The rule of an event; null for an event without one.
    static Rule RuleOf(int32_t event);
    // The unlock rules of the events.
    void NoRule() {}
    void BattleResultRule();
    void OnlineBattleResultRule();
    void ArcadeClearRule();
    void TutorialClearRule();
    void ArcadeSpecialIntrudeRule();
    void TimeAttackRule();
    void SurvivalRule();
    void TrialRule();
    void StoryClearRule();
    void StoryChapterOpenRule();
    void OnlineCreateRoomRule();
    void CreateCustomizeColorRule();
    void CustomizeProfileRule();
    void CheatUnlockRule();
    // The parts that several rules share.
    void CounterRule();
    void ClearRankRule();
    // Marks the achievement unlocked in the progress record (the first mark of an invitation
    // raises the notice) and makes it due.
    void Mark(int32_t id);
    void OnAchievementStored(const shim::online::AchievementStored& event);

    shim::online::Client& client_;
    GameProgress& progress_;
    OnlineDevice& device_;
    uint8_t busy_ = 0;  // never set on this platform
    int32_t status_ = 0;
    std::vector<int32_t> ids_;
    int32_t value_ = 0;  // the current event's value
    uint32_t appId_ = 0;
    shim::online::SubscriptionId stored_ = 0;
};

}  // namespace application
