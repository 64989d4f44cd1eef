// The online device's insides: the signed-in account it forwards to, with the loader of the
// player's online record, and the device itself. Made by OnlineDevice::Instance() on the
// process's client; tests make their own on a test hub's client.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "online/online_device.h"
#include "save/online_play_record.h"
#include "shim/online/types.h"

namespace shim::online {
class Client;
struct SignInChanged;
}  // namespace shim::online

namespace application {

class GameProgress;
class SteamFriendInvite;
class SteamStats;

// The signed-in account, as the device sees it.
class OnlinePlayAccount {
public:
    virtual ~OnlinePlayAccount() = default;

    virtual int32_t GetStatus() const = 0;
    virtual int32_t GetLastError() const = 0;
    virtual void Confirm(int32_t user) = 0;
    virtual bool IsPlayable() const { return true; }
    virtual std::string GetPersonaName() const { return "not implemented"; }
    virtual OnlinePlayRecord* GetPlayRecord() { return nullptr; }
    virtual bool IsInviteAccepted() const = 0;
    virtual int32_t GetIdleAccountInviteAccepted() const = 0;
    virtual int32_t GetAnyAccountInviteAccepted() const = 0;
    virtual void ShowGamerCardUI(int32_t /*a*/, int32_t /*b*/) {}
    virtual bool IsGamerCardUIRequested() const { return false; }
    virtual bool IsGamerCardUIShown() const { return false; }
};

namespace online_detail {

// The player's online record, how far it was filled from the progress record, and, while a record
// filled before the statistics arrived waits for them, a copy of it as it was filled.
class OnlinePlayRecordLoader {
public:
    enum FillState : int32_t { kNotFilled = 0, kFilled = 2 };

    OnlinePlayRecord& Record() { return record_; }
    FillState State() const { return state_; }
    void SetState(FillState state) { state_ = state; }
    // Keeps the record as it stands as the one filled before the statistics.
    void KeepFilled() { filled_ = record_; }
    bool AwaitsStatistics() const { return filled_.has_value(); }
    // The record as it was filled; the wait for the statistics is over.
    OnlinePlayRecord TakeFilled() {
        const OnlinePlayRecord filled = *filled_;
        filled_.reset();
        return filled;
    }

private:
    OnlinePlayRecord record_{};
    FillState state_ = kNotFilled;
    std::optional<OnlinePlayRecord> filled_;
};

// The record's fields from the progress record: the rank at most the top rank, the points
// narrowed to 32 bits, the counters capped, every fighter's points and counters; then the best
// fighter, and the monthly wins asked of the leaderboard. The progress file keeps no rank points:
// before the statistics arrived they are at least the fewest that keep the rank.
void FillPlayRecord(const GameProgress& progress, bool statisticsReceived, OnlinePlayRecord& record);

}  // namespace online_detail

// The platform's signed-in player: online for the whole run, its name taken at start and again
// when a late sign-in brings it, its last confirmation's error, and its online record, filled
// from the progress record on the first request and taking in the statistics when they arrive.
class OnlinePlayAccountImpl final : public OnlinePlayAccount {
public:
    // Playable flags: the bit the account is playable by.
    static constexpr uint32_t kPlayableBit = 1u << 3;

    OnlinePlayAccountImpl(shim::online::Client& client, GameProgress& progress, SteamStats& stats,
                          SteamFriendInvite& invite);
    ~OnlinePlayAccountImpl() override;
    OnlinePlayAccountImpl(const OnlinePlayAccountImpl&) = delete;
    OnlinePlayAccountImpl& operator=(const OnlinePlayAccountImpl&) = delete;

    int32_t GetStatus() const override { return status_; }
    int32_t GetLastError() const override { return lastError_; }
    void Confirm(int32_t user) override;
    bool IsPlayable() const override { return (playableFlags_ & kPlayableBit) != 0; }
    std::string GetPersonaName() const override { return personaName_; }
    OnlinePlayRecord* GetPlayRecord() override;
    bool IsInviteAccepted() const override;
    int32_t GetIdleAccountInviteAccepted() const override { return -1; }
    int32_t GetAnyAccountInviteAccepted() const override { return IsInviteAccepted() ? 0 : -1; }
    void ShowGamerCardUI(int32_t, int32_t) override { gamerCardRequested_ = true; }
    bool IsGamerCardUIRequested() const override { return gamerCardRequested_; }

private:
    void OnSignInChanged(const shim::online::SignInChanged& event);
    void TakeStatistics();

    shim::online::Client& client_;
    GameProgress& progress_;
    SteamStats& stats_;
    SteamFriendInvite& invite_;
    shim::online::SubscriptionId signIn_ = 0;
    int32_t status_ = kAccountIdle;
    int32_t lastError_ = kAccountErrorNone;
    online_detail::OnlinePlayRecordLoader loader_;
    std::string personaName_;
    uint32_t playableFlags_ = 0;
    bool gamerCardRequested_ = false;
};

// The device: up once the scripts bring it up, and from then on for the whole run; every account
// question goes to the account.
class OnlineDeviceImpl final : public OnlineDevice {
public:
    explicit OnlineDeviceImpl(OnlinePlayAccount& account) : account_(account) {}

    int32_t GetDeviceStatus() const override { return status_; }
    int32_t GetDeviceLastError() const override { return kDeviceErrorNotSupported; }
    void DeviceUp() override { status_ = kDeviceOk; }
    void DeviceDown() override {}
    void AccountConfirm(int32_t user) override { account_.Confirm(user); }
    int32_t GetAccountStatus() const override { return account_.GetStatus(); }
    bool IsAccountPlayable() const override;
    int32_t GetAccountLastError() const override { return account_.GetLastError(); }
    std::string GetPersonaName() const override;
    OnlinePlayRecord* GetPlayRecord() override;
    bool IsInviteAccepted() const override;
    int32_t GetIdleAccountInviteAccepted() const override { return account_.GetIdleAccountInviteAccepted(); }
    int32_t GetAnyAccountInviteAccepted() const override { return account_.GetAnyAccountInviteAccepted(); }
    void ShowGamerCardUI(int32_t a, int32_t b) override { account_.ShowGamerCardUI(a, b); }
    bool IsGamerCardUIShown() const override { return account_.IsGamerCardUIShown(); }
    bool IsGuestUser() const override { return false; }

private:
    bool IsSignedIn() const { return account_.GetStatus() == kAccountOnline; }

    OnlinePlayAccount& account_;
    int32_t status_ = kDeviceIdle;
};

}  // namespace application
