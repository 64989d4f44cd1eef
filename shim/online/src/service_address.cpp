// HOST:PORT and whole decimal numbers.
#include "service_address.h"

#include <charconv>

namespace shim::online {
namespace {

constexpr size_t kMaxHostBytes = 253;  // the longest DNS name

bool ValidHost(std::string_view host) {
    if (host.empty() || host.size() > kMaxHostBytes) return false;
    for (char c : host) {
        const bool plain =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!plain) return false;
    }
    return true;
}

}  // namespace

bool parse_decimal(std::string_view text, uint64_t max, uint64_t* value) {
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return failure == std::errc() && end == text.data() + text.size() && *value <= max;
}

bool parse_service_address(std::string_view text, bool allow_any_port, ServiceAddress* address) {
    const size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view host = text.substr(0, colon);
    uint64_t port = 0;
    if (!ValidHost(host) || !parse_decimal(text.substr(colon + 1), UINT16_MAX, &port)) return false;
    if (port == 0 && !allow_any_port) return false;
    address->host = std::string(host);
    address->port = static_cast<uint16_t>(port);
    return true;
}

bool is_loopback(const ServiceAddress& address) {
    return address.host == "localhost" || address.host.starts_with("127.");
}

}  // namespace shim::online
