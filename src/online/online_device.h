// The online device: the one front every caller uses for the platform's signed-in player. It
// answers the device state itself and forwards every account question to the signed-in account
// (online_device_local.h, made in online_play_account.cpp). The scripts see its codes as names
// (the tables below). Render thread, but for the start-up pass that makes the account.
#pragma once

#include <cstdint>
#include <string>

namespace application {

struct OnlinePlayRecord;

// Device status codes.
enum OnlineDeviceStatus : int32_t {
    kDeviceIdle = 0,
    kDeviceUpPending = 1,
    kDeviceOk = 2,
    kDeviceDownPending = 3,
};

// Device error codes.
enum OnlineDeviceError : int32_t {
    kDeviceErrorInternal = 1,
    kDeviceErrorNotSupported = 2,
    kDeviceErrorBadAdapter = 3,
    kDeviceErrorNotCable = 4,
    kDeviceErrorNetCondition = 5,
};

// Account status codes.
enum OnlineAccountStatus : int32_t {
    kAccountIdle = 0,
    kAccountLogin = 1,
    kAccountOnline = 2,
};

// Account error codes.
enum OnlineAccountError : int32_t {
    kAccountErrorNone = 0,
    kAccountErrorUnknown = 1,
    kAccountErrorNotCable = 2,
    kAccountErrorNetCondition = 3,
    kAccountErrorNoOnlineAccount = 4,
    kAccountErrorServerBusy = 5,
    kAccountErrorServerLost = 6,
    kAccountErrorServiceEnd = 7,
    kAccountErrorOnlineDataRequired = 8,
};

// The scripts' names of the codes; a code outside a table gets the table's last name ("error",
// "unknown", "idle", "none").
const char* DeviceStatusName(int32_t status);
const char* DeviceErrorName(int32_t error);
const char* AccountStatusName(int32_t status);
const char* AccountErrorName(int32_t error);

class OnlineDevice {
public:
    // The process's device, on the signed-in account; made on first use.
    static OnlineDevice& Instance();

    virtual ~OnlineDevice() = default;

    virtual int32_t GetDeviceStatus() const = 0;
    virtual int32_t GetDeviceLastError() const = 0;
    virtual void DeviceUp() = 0;
    virtual void DeviceDown() = 0;
    virtual void AccountConfirm(int32_t user) = 0;
    virtual int32_t GetAccountStatus() const = 0;
    // The device is up for the account, which is signed in and may play online.
    virtual bool IsAccountPlayable() const = 0;
    virtual int32_t GetAccountLastError() const = 0;
    // The signed-in player's name; "unknown" when not signed in.
    virtual std::string GetPersonaName() const = 0;
    // The signed-in player's live online record, or null when there is none (not signed in). It
    // is there before the statistics arrive, filled from the progress record, and takes them in
    // when they come.
    virtual OnlinePlayRecord* GetPlayRecord() = 0;
    virtual bool IsInviteAccepted() const = 0;
    // The local accounts that accepted an invitation: -1 for none.
    virtual int32_t GetIdleAccountInviteAccepted() const = 0;
    virtual int32_t GetAnyAccountInviteAccepted() const = 0;
    virtual void ShowGamerCardUI(int32_t a, int32_t b) = 0;
    virtual bool IsGamerCardUIShown() const = 0;
    virtual bool IsGuestUser() const = 0;
};

}  // namespace application
