// The service core: the connections and their sign-in, the relay, ticket checks, friends
// look-ups and the abuse limits. Lobbies live in service_lobbies.cpp, leaderboards and shared
// files in service_boards.cpp. Each received message is
// decoded, weighed against its sender's limits and handed to the one handler of its type.
#include "service_core.h"

#include <algorithm>
#include <utility>

#include "account.h"
#include "service_core_local.h"

namespace shim::online {

using namespace service_core;

namespace {

// What a refused HELLO with a bad name says.
constexpr std::string_view kBadNameText = "the name must be 1 to 31 letters, digits, '_' or '-'";

}  // namespace

// ---- Limits -----------------------------------------------------------------------------------

// Takes `amount` tokens if there are so many, after adding what the time since the last take
// brought.
bool TokenBucket::take(double amount, uint64_t now_ms) {
    refill(now_ms);
    if (tokens < amount) return false;
    tokens -= amount;
    return true;
}

// Takes from both buckets, or from neither when either falls short.
bool service_core::take_both(TokenBucket& first, double first_amount, TokenBucket& second, double second_amount,
                             uint64_t now_ms) {
    first.refill(now_ms);
    second.refill(now_ms);
    if (first.tokens < first_amount || second.tokens < second_amount) return false;
    first.take(first_amount, now_ms);
    second.take(second_amount, now_ms);
    return true;
}

// Adds the tokens earned since the last refill, up to the burst.
void TokenBucket::refill(uint64_t now_ms) {
    if (now_ms > last_ms) tokens = std::min(burst, tokens + rate_per_s * static_cast<double>(now_ms - last_ms) / 1000);
    last_ms = std::max(last_ms, now_ms);
}

// ---- Construction -------------------------------------------------------------------------------

ServiceCore::ServiceCore(ServiceRecords& records, RandomSource random, Clock clock)
    : state_(std::make_unique<State>(records, std::move(random), std::move(clock))) {}

ServiceCore::~ServiceCore() = default;

State::State(ServiceRecords& records_, RandomSource random_, ServiceCore::Clock clock_)
    : records(records_), random(std::move(random_)), clock(std::move(clock_)) {
    uint32_t start = 0;
    random(std::span(reinterpret_cast<uint8_t*>(&start), sizeof start));
    next_lobby_serial = start;
}

// ---- Transport events ---------------------------------------------------------------------------

void ServiceCore::connected(ConnectionId connection, std::string address) {
    const uint64_t now = state_->clock();
    Connection& added = state_->connections[connection];
    added = Connection{};
    added.id = connection;
    added.address = std::move(address);
    added.connected_ms = now;
    added.limits = Limits(now);
}

void ServiceCore::received(ConnectionId connection, int channel, std::span<const uint8_t> bytes) {
    state_->receive(connection, channel, bytes);
}

void ServiceCore::disconnected(ConnectionId connection) {
    auto found = state_->connections.find(connection);
    if (found == state_->connections.end()) return;
    state_->sign_out(found->second);
    state_->connections.erase(found);
}

void ServiceCore::tick() { state_->tick(); }

std::vector<Outgoing> ServiceCore::take_output() { return std::exchange(state_->output, {}); }

void ServiceCore::set_trace(Trace trace) { state_->trace = std::move(trace); }

uint64_t ServiceCore::invalid_messages() const { return state_->invalid_total; }

size_t ServiceCore::signed_in_count() const { return state_->users.size(); }

bool ServiceCore::signed_in(ConnectionId connection) const {
    auto found = state_->connections.find(connection);
    return found != state_->connections.end() && found->second.user != 0;
}

std::optional<test::LobbyView> ServiceCore::lobby(OnlineId id) const {
    auto found = state_->lobbies.find(id);
    if (found == state_->lobbies.end()) return std::nullopt;
    const Lobby& lobby = found->second;
    test::LobbyView snapshot{.id = lobby.id,
                             .owner = lobby.owner,
                             .visibility = lobby.visibility,
                             .max_members = lobby.max_members,
                             .region = lobby.region,
                             .members = {},
                             .data = lobby.data};
    for (const LobbyMemberEntry& member : lobby.members) snapshot.members.push_back({member.user, member.data});
    return snapshot;
}

// ---- Receiving ----------------------------------------------------------------------------------

// Judges the bytes, weighs them against the sender's limits and hands the message to its handler.
void State::receive(ConnectionId id, int channel, std::span<const uint8_t> bytes) {
    auto found = connections.find(id);
    if (found == connections.end()) return;
    Connection& from = found->second;
    const uint64_t now = clock();
    if (!from.user && now - from.connected_ms >= ServiceCore::kSignInTimeoutMs) {
        drop(from, DropReason::sign_in_timeout);
        return;
    }

    wire::Decoded decoded = wire::decode(bytes, wire::Direction::client_to_service, channel);
    const auto traced = [&](std::string_view verdict) {
        if (trace)
            trace(TraceLine{.time_ms = now,
                            .connection = id,
                            .user = from.user,
                            .received = true,
                            .type = decoded.envelope ? decoded.envelope->type : uint16_t{0},
                            .size = bytes.size(),
                            .verdict = verdict});
    };
    if (!decoded) {
        traced(decoded.error);
        invalid(from, decoded.envelope);
        return;
    }
    const wire::Message& message = *decoded.message;
    if (!within_limits(from, message, now)) {
        traced("over the sender's limit");
        return;
    }

    const wire::MessageType type = wire::type_of(message.body);
    const bool signing_in = type == wire::MessageType::hello || type == wire::MessageType::prove;
    if (from.user && signing_in) {
        traced("sign-in message after sign-in");
        invalid(from, decoded.envelope);
        return;
    }
    if (!from.user && !signing_in) {
        traced("not signed in");
        if (message.request_id) send(from.id, message.request_id, wire::Error{.code = wire::ErrorCode::not_signed_in});
        return;
    }
    traced("accepted");
    std::visit([&](const auto& body) { on(from, message.request_id, body); }, message.body);
}

// Counts an invalid message, answers an invalid request, and drops a peer that sent too many.
void State::invalid(Connection& from, const std::optional<wire::Envelope>& envelope) {
    ++invalid_total;
    ++from.invalid;
    if (envelope && envelope->request_id && !wire::type_name(envelope->type).empty()) {
        const auto type = static_cast<wire::MessageType>(envelope->type);
        if (wire::direction_of(type) == wire::Direction::client_to_service &&
            wire::request_rule(type) == wire::RequestRule::required)
            send(from.id, envelope->request_id, wire::Error{.code = wire::ErrorCode::malformed});
    }
    if (from.invalid >= ServiceCore::kInvalidMessagesMax) drop(from, DropReason::too_many_invalid);
}

// Whether the message fits the sender's limits. Traffic over a limit is dropped; a sender that
// stays over a limit for too long is dropped as well. A shared file's bytes count against the
// file limit as well as the message against the message limit.
bool State::within_limits(Connection& from, const wire::Message& message, uint64_t now) {
    Limits& limits = from.limits;
    bool within;
    if (const auto* relay = std::get_if<wire::Relay>(&message.body)) {
        within =
            take_both(limits.relay_packets, 1, limits.relay_bytes, static_cast<double>(relay->payload.size()), now);
    } else if (const auto* share = std::get_if<wire::FileShare>(&message.body)) {
        within = take_both(limits.messages, 1, limits.file_bytes, static_cast<double>(share->content.size()), now);
    } else {
        within = limits.messages.take(1, now);
    }
    if (within) return true;
    over_limit(from, now);
    return false;
}

bool State::over_limit(Connection& from, uint64_t now) {
    Limits& limits = from.limits;
    if (!limits.over || now - limits.last_over_ms > kOverLimitGapMs) limits.over_since_ms = now;
    limits.over = true;
    limits.last_over_ms = now;
    if (now - limits.over_since_ms < kOverLimitDropMs) return true;
    drop(from, DropReason::over_limit);
    return false;
}

// ---- Sending ------------------------------------------------------------------------------------

// Queues a message for a connection, on the channel of its type.
void State::send(ConnectionId to, uint32_t request_id, wire::Body body) {
    wire::Message message{.request_id = request_id, .body = std::move(body)};
    const int channel = wire::channel_of(message.body);
    std::vector<uint8_t> bytes = wire::encode(message);
    if (bytes.empty()) return;  // only a message beyond every field's width, which the core never builds
    if (trace) {
        auto found = connections.find(to);
        trace(TraceLine{.time_ms = clock(),
                        .connection = to,
                        .user = found != connections.end() ? found->second.user : 0,
                        .received = false,
                        .type = static_cast<uint16_t>(wire::type_of(message.body)),
                        .size = bytes.size(),
                        .verdict = "sent"});
    }
    output.push_back(Outgoing{.connection = to, .channel = channel, .bytes = std::move(bytes)});
}

// Queues a message for a signed-in user; nothing when the user is not signed in.
void State::send_user(OnlineId user, uint32_t request_id, wire::Body body) {
    auto found = users.find(user);
    if (found != users.end()) send(found->second, request_id, std::move(body));
}

// Drops a connection after what was queued for it: its user signs out and the core forgets it.
void State::drop(Connection& connection, DropReason reason) {
    output.push_back(Outgoing{.connection = connection.id, .bytes = {}, .drop = true, .reason = reason});
    sign_out(connection);
    connections.erase(connection.id);
}

const Connection* State::connection_of(OnlineId user) const {
    auto found = users.find(user);
    return found == users.end() ? nullptr : &connections.at(found->second);
}

std::string State::name_of(OnlineId user) const {
    const Connection* connection = connection_of(user);
    return connection ? connection->name : std::string();
}

// ---- Sign-in ------------------------------------------------------------------------------------

// HELLO: the service's challenge, with whether the name is bound already.
void State::on(Connection& from, uint32_t, const wire::Hello& hello) {
    if (from.hello) return refuse(from, wire::RefusedReason::bad_hello, "HELLO came twice");
    if (!Account::valid_name(hello.name)) return refuse(from, wire::RefusedReason::bad_hello, kBadNameText);
    from.hello = hello;
    from.service_nonce = make_nonce(random);
    from.exchange = make_kx_key_pair(random);
    const bool known = records.account_by_name(hello.name).has_value();
    send(from.id, 0,
         wire::Challenge{
             .service_nonce = from.service_nonce, .service_exchange_key = from.exchange.public_key, .known = known});
}

// PROVE: the proof is checked under the bound key, or for a new account under the key its HELLO
// gave, which is then bound (trust on first use). A proven sign-in replaces the account's older
// connection; any other finds the service full at kSignedInMax users.
void State::on(Connection& from, uint32_t, const wire::Prove& prove) {
    if (!from.hello) return refuse(from, wire::RefusedReason::bad_hello, "PROVE came before HELLO");
    const wire::Hello hello = *from.hello;
    const std::optional<AccountRecord> bound = records.account_by_name(hello.name);
    if (bound && bound->id != hello.user)
        return refuse(from, wire::RefusedReason::name_taken, "the name belongs to another account");
    if (!bound && records.account_by_id(hello.user))
        return refuse(from, wire::RefusedReason::id_taken, "the id belongs to another account");
    const PublicKey key = bound ? bound->key : hello.account_key;
    if (!check_sign_in_proof(key, prove.signature, from.service_nonce, prove.client_nonce, hello.user))
        return refuse(from, wire::RefusedReason::bad_proof, "the proof does not match the account's key");
    if (!service_session_keys(from.exchange, prove.client_exchange_key))
        return refuse(from, wire::RefusedReason::bad_proof, "the key-exchange key is unusable");
    if (users.size() >= ServiceCore::kSignedInMax && !users.contains(hello.user))
        return refuse(from, wire::RefusedReason::service_full, "the service has as many players as it can take");
    const uint64_t now = clock();
    if (!bound && !records.bind_account(
                      AccountRecord{.id = hello.user, .name = hello.name, .key = key, .created = now / kMsPerSecond}))
        return refuse(from, wire::RefusedReason::service_full, "the service cannot keep the account now");

    if (auto older = users.find(hello.user); older != users.end())
        drop(connections.at(older->second), DropReason::replaced);
    from.hello.reset();
    from.user = hello.user;
    from.name = hello.name;
    from.region = hello.region;
    from.account_key = key;
    users[from.user] = from.id;
    send(from.id, 0, wire::Welcome{.service_time_ms = now});
}

// Answers a sign-in with REFUSED and drops the connection.
void State::refuse(Connection& from, wire::RefusedReason reason, std::string_view text) {
    send(from.id, 0, wire::Refused{.reason = reason, .text = std::string(text)});
    drop(from, DropReason::refused);
}

// A user signs out: it leaves its lobbies as disconnected, and the verifiers of its tickets hear
// that it is offline.
void State::sign_out(Connection& connection) {
    if (!connection.user) return;
    const OnlineId user = connection.user;
    leave_all_lobbies(user, connection.name);
    users.erase(user);
    connection.user = 0;

    std::vector<OnlineId> verifiers;
    for (auto binding = ticket_bindings.begin(); binding != ticket_bindings.end();) {
        if (binding->first.first != user) {
            ++binding;
            continue;
        }
        if (std::find(verifiers.begin(), verifiers.end(), binding->second.verifier) == verifiers.end())
            verifiers.push_back(binding->second.verifier);
        binding = ticket_bindings.erase(binding);
    }
    for (OnlineId verifier : verifiers)
        send_user(verifier, 0, wire::AuthResult{.user = user, .response = wire::AuthResponse::subject_offline});
}

// ---- Relay --------------------------------------------------------------------------------------

// RELAY: delivered stamped with its sender to a signed-in target other than the sender; otherwise
// the sender hears of it, at most once a second for each target.
void State::on(Connection& from, uint32_t, const wire::Relay& relay) {
    if (relay.target != from.user && users.contains(relay.target)) {
        send_user(
            relay.target, 0,
            wire::RelayIn{.sender = from.user, .channel = relay.channel, .mode = relay.mode, .payload = relay.payload});
        return;
    }
    const uint64_t now = clock();
    auto [last, first] = relay_failures.try_emplace({from.user, relay.target}, now);
    if (!first && now - last->second < kRelayFailedIntervalMs) return;
    last->second = now;
    send(from.id, 0, wire::RelayFailed{.target = relay.target, .error = wire::SessionError::target_offline});
}

// ---- Tickets ------------------------------------------------------------------------------------

// AUTH_CHECK: the first test that fails gives the answer; a ticket that passes is bound to its
// verifier.
void State::on(Connection& from, uint32_t request_id, const wire::AuthCheck& check) {
    send(from.id, request_id, wire::AuthResult{.user = check.claimed, .response = check_ticket(from.user, check)});
}

wire::AuthResponse State::check_ticket(OnlineId verifier, const wire::AuthCheck& check) {
    using enum wire::AuthResponse;
    const std::optional<Ticket> ticket = read_ticket(check.ticket);
    if (!ticket || ticket->subject != check.claimed) return invalid;
    const Connection* subject = connection_of(ticket->subject);
    if (!subject) return subject_offline;
    if (!ticket_signed_by(check.ticket, subject->account_key)) return invalid;
    const TicketKey key{ticket->subject, ticket->id};
    if (ticket_cancels.contains(key)) return cancelled;
    if (!ticket_in_date(ticket->issued, clock() / kMsPerSecond)) return invalid;
    auto bound = ticket_bindings.find(key);
    if (bound != ticket_bindings.end() && bound->second.verifier != verifier) return invalid;
    if (verifier == ticket->subject) return invalid;
    ticket_bindings[key] = TicketBinding{.verifier = verifier, .issued = ticket->issued};
    return ok;
}

// TICKET_CANCEL: counts for the sender's own tickets only; a verifier that holds it hears at once.
void State::on(Connection& from, uint32_t, const wire::TicketCancel& cancel) {
    const TicketKey key{from.user, cancel.ticket};
    ticket_cancels[key] = clock();
    auto bound = ticket_bindings.find(key);
    if (bound == ticket_bindings.end()) return;
    send_user(bound->second.verifier, 0,
              wire::AuthResult{.user = from.user, .response = wire::AuthResponse::cancelled});
    ticket_bindings.erase(bound);
}

// ---- Friends ------------------------------------------------------------------------------------

// FRIENDS_RESOLVE: each name with the id bound to it, 0 when none is. The ids found are the
// sender's friends from now on (a board's friends download reads them).
void State::on(Connection& from, uint32_t request_id, const wire::FriendsResolve& resolve) {
    wire::Friends answer;
    from.friends.clear();
    for (const std::string& name : resolve.names) {
        std::optional<AccountRecord> bound;
        if (Account::valid_name(name)) bound = records.account_by_name(name);
        answer.friends.push_back(wire::Friend{.name = name, .user = bound ? bound->id : 0});
        if (bound && bound->id != from.user) from.friends.push_back(bound->id);
    }
    send(from.id, request_id, std::move(answer));
}

// ---- Statistics -----------------------------------------------------------------------------------

// STATS_MIRROR: the sender's statistics, upserted. The codec has held every name to 1..64 bytes
// of 0x21..0x7E, as the client's records file does. It has no answer; a failure is the records'
// to report.
void State::on(Connection& from, uint32_t, const wire::StatsMirror& mirror) {
    records.store_stats(from.user, mirror.stats);
}

// ---- The service's own types ------------------------------------------------------------------------

// The types only the service sends never get here: the codec refuses them from a client.
template <class T>
void State::on(Connection&, uint32_t, const T&) {}

// ---- Ageing -------------------------------------------------------------------------------------

// Drops connections that did not sign in in time, and forgets relay failures, cancels and
// bindings that no longer matter.
void State::tick() {
    const uint64_t now = clock();
    std::vector<ConnectionId> late;
    for (const auto& [id, connection] : connections) {
        if (!connection.user && now - connection.connected_ms >= ServiceCore::kSignInTimeoutMs) late.push_back(id);
    }
    for (ConnectionId id : late) drop(connections.at(id), DropReason::sign_in_timeout);

    std::erase_if(relay_failures, [&](const auto& entry) { return now - entry.second >= kRelayFailedIntervalMs; });
    std::erase_if(ticket_cancels, [&](const auto& entry) { return now - entry.second >= kCancelKeptMs; });
    const uint64_t now_s = now / kMsPerSecond;
    std::erase_if(ticket_bindings,
                  [&](const auto& entry) { return entry.second.issued + kTicketMaxAgeSeconds < now_s; });
}

}  // namespace shim::online
