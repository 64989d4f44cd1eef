// The online device's codes as the scripts see them: the names of the device's and the account's
// status and error codes.
#include "online/online_device.h"

#include <array>

namespace application {
namespace {

// ---- The codes' names --------------------------------------------------------------------------

// A table's name of the code: entry code - first, or the last entry (the name of any other code).
template <size_t N>
const char* CodeName(const std::array<const char*, N>& names, int32_t first, int32_t code) {
    const int64_t index = int64_t{code} - first;
    return index >= 0 && index < static_cast<int64_t>(N) - 1 ? names[static_cast<size_t>(index)] : names.back();
}

constexpr std::array<const char*, 5> kDeviceStatusNames = {"idle", "up_pending", "ok", "down_pending", "error"};
constexpr std::array<const char*, 6> kDeviceErrorNames = {"internal",  "not_supported", "bad_adapter",
                                                          "not_cable", "net_condition", "unknown"};
constexpr std::array<const char*, 3> kAccountStatusNames = {"login", "online", "idle"};
constexpr std::array<const char*, 9> kAccountErrorNames = {
    "unknown",     "not_cable",   "net_condition", "no_online_account",
    "server_busy", "server_lost", "service_end",   "online_data_required",
    "none"};

}  // namespace

const char* DeviceStatusName(int32_t status) { return CodeName(kDeviceStatusNames, kDeviceIdle, status); }
const char* DeviceErrorName(int32_t error) { return CodeName(kDeviceErrorNames, kDeviceErrorInternal, error); }
const char* AccountStatusName(int32_t status) { return CodeName(kAccountStatusNames, kAccountLogin, status); }
const char* AccountErrorName(int32_t error) { return CodeName(kAccountErrorNames, kAccountErrorUnknown, error); }

}  // namespace application
