// Where the service is: HOST:PORT, as `GRAVNOR_SERVICE` and gravnor-service's options write it,
// and the whole-decimal reader that settings and options share.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace shim::online {

inline constexpr uint16_t kDefaultServicePort = 47310;
inline constexpr const char* kDefaultServiceHost = "127.0.0.1";

// HOST:PORT. HOST is a name or an IPv4 address.
struct ServiceAddress {
    std::string host = kDefaultServiceHost;
    uint16_t port = kDefaultServicePort;
};

// Reads "HOST:PORT"; a port of 0 only when `allow_any_port`. False when malformed.
bool parse_service_address(std::string_view text, bool allow_any_port, ServiceAddress* address);

// Whether the address is this machine's own (localhost or 127.x.x.x).
bool is_loopback(const ServiceAddress& address);

// Reads a whole decimal number (digits only) no greater than `max`.
bool parse_decimal(std::string_view text, uint64_t max, uint64_t* value);

}  // namespace shim::online
