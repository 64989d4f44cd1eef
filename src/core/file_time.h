// The saved times of the game's records and the online service's server time travel as FILETIME
// values: 100-nanosecond units since 1601-01-01 (UTC). Conversions from and to seconds since 1970.
#pragma once

#include <cstdint>

namespace application {

inline constexpr int64_t kFileTimeUnitsPerSecond = 10'000'000;
// Seconds from 1601-01-01 to 1970-01-01.
inline constexpr int64_t kFileTimeEpochSeconds = 11'644'473'600;

// The FILETIME of seconds since 1970 (negative seconds: before 1970, not before 1601).
constexpr uint64_t FileTimeFromUnixSeconds(int64_t seconds) {
    return static_cast<uint64_t>((seconds + kFileTimeEpochSeconds) * kFileTimeUnitsPerSecond);
}

// Seconds since 1970 of a FILETIME (negative before 1970).
constexpr int64_t UnixSecondsFromFileTime(uint64_t fileTime) {
    return static_cast<int64_t>(fileTime / kFileTimeUnitsPerSecond) - kFileTimeEpochSeconds;
}

}  // namespace application
