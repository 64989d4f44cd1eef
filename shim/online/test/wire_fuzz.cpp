// The fuzzing step over the wire codec: any bytes judged on every channel from either side.
#include "wire_fuzz.h"

#include <algorithm>

#include "wire.h"

namespace wire_fuzz {

namespace {

using namespace shim::online::wire;

// What an accepted message promises: it is of the side and channel it came on, it obeys its
// type's request-id rule, and it encodes back to exactly the bytes it came from.
std::string CheckAccepted(std::span<const uint8_t> bytes, const Decoded& decoded, Direction from, int channel) {
    const Message& message = *decoded.message;
    const MessageType type = type_of(message.body);
    if (!decoded.envelope || decoded.envelope->type != static_cast<uint16_t>(type)) return "type differs";
    if (direction_of(type) != from) return "accepted from the wrong side";
    if (channel_of(message.body) != channel) return "accepted on the wrong channel";
    const RequestRule rule = request_rule(type);
    if ((rule == RequestRule::required && message.request_id == 0) ||
        (rule == RequestRule::none && message.request_id != 0))
        return "request id rule broken";
    const std::vector<uint8_t> again = encode(message);
    if (!std::equal(again.begin(), again.end(), bytes.begin(), bytes.end())) return "does not encode back";
    return {};
}

}  // namespace

Outcome DecodeEverywhere(std::span<const uint8_t> bytes) {
    Outcome outcome;
    for (const Direction from : {Direction::client_to_service, Direction::service_to_client}) {
        for (int channel = -1; channel <= kChannelCount; ++channel) {
            const Decoded decoded = decode(bytes, from, channel);
            if (!decoded) {
                if (decoded.error.empty()) return {outcome.accepted, "refused without a reason"};
                continue;
            }
            ++outcome.accepted;
            outcome.broken = CheckAccepted(bytes, decoded, from, channel);
            if (!outcome.broken.empty()) return outcome;
        }
    }
    if (outcome.accepted > 1) outcome.broken = "accepted from more than one side or channel";
    return outcome;
}

}  // namespace wire_fuzz
