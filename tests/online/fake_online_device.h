// An online device whose signed-in account the test sets: its status, its persona name and its play
// record (null: none); every other answer is the plain one of a signed-in player without
// invitations.
#pragma once

#include <cstdint>
#include <string>

#include "online/online_device.h"
#include "save/online_play_record.h"

namespace application {

class FakeOnlineDevice final : public OnlineDevice {
public:
    int32_t GetDeviceStatus() const override { return kDeviceOk; }
    int32_t GetDeviceLastError() const override { return kDeviceErrorNotSupported; }
    void DeviceUp() override {}
    void DeviceDown() override {}
    void AccountConfirm(int32_t) override {}
    int32_t GetAccountStatus() const override { return status; }
    bool IsAccountPlayable() const override { return status == kAccountOnline && record != nullptr; }
    int32_t GetAccountLastError() const override { return kAccountErrorNone; }
    std::string GetPersonaName() const override { return persona; }
    OnlinePlayRecord* GetPlayRecord() override { return record; }
    bool IsInviteAccepted() const override { return false; }
    int32_t GetIdleAccountInviteAccepted() const override { return -1; }
    int32_t GetAnyAccountInviteAccepted() const override { return -1; }
    void ShowGamerCardUI(int32_t, int32_t) override {}
    bool IsGamerCardUIShown() const override { return false; }
    bool IsGuestUser() const override { return false; }

    int32_t status = kAccountOnline;
    std::string persona = "player";
    OnlinePlayRecord* record = nullptr;
};

}  // namespace application
