// P2P packets relayed by the service, and the tickets peers check each other with. A peer's
// packets are readable once its session is open (by a send to it or an accept); before that they
// are held, within limits and for a while, and the player is asked once. Each ticket check begun
// here gets its verdict, later changes of it, or nothing once ended.
#include <algorithm>
#include <cstring>

#include "client_core.h"

namespace shim::online {
namespace {

bool ValidChannel(int channel) { return channel >= 0 && channel < Client::kP2pChannels; }

}  // namespace

// ---- Sessions and inboxes -----------------------------------------------------------------------

// Opens the session with `user`; what it held becomes readable.
void ClientCore::open_session(OnlineId user) {
    Session& session = sessions[user];
    if (session.open) return;
    session.open = true;
    for (auto& [channel, packet] : session.held) to_inbox(channel, std::move(packet));
    session.held.clear();
    session.held_bytes = 0;
}

// Makes a packet readable, unless its channel's inbox is full: then it is dropped and counted.
bool ClientCore::to_inbox(int channel, Packet packet) {
    if (inboxBytes[channel] + packet.bytes.size() > kInboxBytesMax) {
        ++droppedPackets;
        warn_limited("inbox full", "online: P2P channel " + std::to_string(channel) + " is full; dropped a packet (" +
                                       std::to_string(droppedPackets) + " dropped so far)");
        return false;
    }
    inboxBytes[channel] += packet.bytes.size();
    inboxes[channel].push_back(std::move(packet));
    packetArrived.notify_all();
    return true;
}

// RELAY_IN: readable when its sender's session is open, else held and the player asked once.
void ClientCore::on_relay_in(const wire::RelayIn& packet) {
    Packet arrived{.sender = packet.sender, .bytes = packet.payload};
    Session& session = sessions[packet.sender];
    if (session.open) {
        to_inbox(packet.channel, std::move(arrived));
        return;
    }
    if (session.held.size() >= kHeldPacketsMax || session.held_bytes + arrived.bytes.size() > kHeldBytesMax) {
        ++droppedPackets;
        warn_limited("held full", "online: dropped a packet of user " + id_text(packet.sender) +
                                      ", whose session is not accepted and holds too much");
    } else {
        if (session.held.empty()) session.held_since_ms = now_ms();
        session.held_bytes += arrived.bytes.size();
        session.held.emplace_back(packet.channel, std::move(arrived));
    }
    if (session.request_told) return;
    session.request_told = true;
    post(SessionRequested{.from = packet.sender});
}

// RELAY_FAILED: the target is offline, said once a session.
void ClientCore::on_relay_failed(const wire::RelayFailed& failure) {
    auto session = sessions.find(failure.target);
    if (session == sessions.end() || !session->second.open || session->second.failure_told) return;
    session->second.failure_told = true;
    post(SessionFailed{.peer = failure.target, .error = SessionError::target_offline});
}

// Forgets the sessions never accepted within kHeldKeptMs, with what they held.
void ClientCore::expire_held(uint64_t now) {
    std::erase_if(sessions, [&](const auto& entry) {
        const Session& session = entry.second;
        return !session.open && session.request_told && now - session.held_since_ms >= kHeldKeptMs;
    });
}

// The connection is gone: each open session fails once, and nothing of the sessions is kept.
void ClientCore::drop_sessions() {
    for (const auto& [peer, session] : sessions) {
        if (session.open) post(SessionFailed{.peer = peer, .error = SessionError::timeout});
    }
    sessions.clear();
    for (int channel = 0; channel < Client::kP2pChannels; ++channel) {
        inboxes[channel].clear();
        inboxBytes[channel] = 0;
    }
}

bool Client::send_packet(OnlineId to, std::span<const std::byte> data, SendMode mode, int channel) {
    std::lock_guard lock(core_->mutex);
    core_->record([&] {
        return "send_packet to=" + id_text(to) + " size=" + std::to_string(data.size()) +
               " mode=" + std::to_string(static_cast<int>(mode)) + " channel=" + std::to_string(channel);
    });
    const size_t limit = mode == SendMode::reliable ? kReliablePacketMax : kUnreliablePacketMax;
    if (!core_->signed_in() || !is_user_id(to) || to == self_id() || !ValidChannel(channel)) return false;
    if (static_cast<uint8_t>(mode) > static_cast<uint8_t>(SendMode::reliable)) return false;
    if (data.empty() || data.size() > limit) return false;
    if (core_->link->waiting_bytes() > kSendWaitingMax) return false;
    auto session = core_->sessions.find(to);
    const bool open = session != core_->sessions.end() && session->second.open;
    if (mode == SendMode::unreliable_no_delay && !open) return true;
    core_->open_session(to);
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    core_->send(wire::Relay{.target = to,
                            .channel = static_cast<uint8_t>(channel),
                            .mode = mode,
                            .payload = std::vector<uint8_t>(bytes, bytes + data.size())});
    return true;
}

std::optional<uint32_t> Client::next_packet_size(int channel) {
    std::lock_guard lock(core_->mutex);
    if (!ValidChannel(channel) || core_->inboxes[channel].empty()) return std::nullopt;
    return static_cast<uint32_t>(core_->inboxes[channel].front().bytes.size());
}

std::optional<PacketInfo> Client::read_packet(std::span<std::byte> buffer, int channel) {
    std::lock_guard lock(core_->mutex);
    if (!ValidChannel(channel) || core_->inboxes[channel].empty()) return std::nullopt;
    const Packet packet = std::move(core_->inboxes[channel].front());
    core_->inboxes[channel].pop_front();
    core_->inboxBytes[channel] -= packet.bytes.size();
    std::memcpy(buffer.data(), packet.bytes.data(), std::min(buffer.size(), packet.bytes.size()));
    return PacketInfo{.size = static_cast<uint32_t>(packet.bytes.size()), .sender = packet.sender};
}

bool Client::wait_packet(int channel, std::chrono::milliseconds limit, std::stop_token stop) {
    if (!ValidChannel(channel)) return false;
    std::unique_lock lock(core_->mutex);
    return core_->packetArrived.wait_for(lock, stop, limit, [&] { return !core_->inboxes[channel].empty(); });
}

bool Client::accept_session(OnlineId user) {
    std::lock_guard lock(core_->mutex);
    core_->record([&] { return "accept_session " + id_text(user); });
    if (!is_running() || !is_user_id(user) || user == self_id()) return false;
    core_->open_session(user);
    return true;
}

bool Client::close_session(OnlineId user) {
    std::lock_guard lock(core_->mutex);
    core_->record([&] { return "close_session " + id_text(user); });
    bool known = core_->sessions.erase(user) > 0;
    for (int channel = 0; channel < kP2pChannels; ++channel) {
        known |= std::erase_if(core_->inboxes[channel], [&](const Packet& packet) {
                     if (packet.sender != user) return false;
                     core_->inboxBytes[channel] -= packet.bytes.size();
                     return true;
                 }) > 0;
    }
    return known;
}

// ---- Tickets ------------------------------------------------------------------------------------

TicketHandle Client::issue_ticket(std::span<std::byte> out, uint32_t& length) {
    std::lock_guard lock(core_->mutex);
    core_->record([&] { return "issue_ticket"; });
    length = 0;
    if (!core_->signed_in() || out.size() < kTicketBytes) return 0;
    const uint64_t issued = (static_cast<int64_t>(core_->link->now_ms()) + core_->clockOffsetMs) / 1000;
    Ticket ticket = new_ticket(self_id(), issued, core_->random);
    while (ticket.id == 0) ticket = new_ticket(self_id(), issued, core_->random);
    const TicketBytes bytes = sign_ticket(ticket, core_->account->signing_key());
    std::memcpy(out.data(), bytes.data(), bytes.size());
    length = static_cast<uint32_t>(bytes.size());
    return ticket.id;
}

void Client::cancel_ticket(TicketHandle ticket) {
    std::lock_guard lock(core_->mutex);
    core_->record([&] { return "cancel_ticket " + std::to_string(ticket); });
    if (ticket && core_->signed_in()) core_->send(wire::TicketCancel{.ticket = ticket});
}

BeginAuth Client::begin_auth(std::span<const std::byte> ticket, OnlineId claimed) {
    std::lock_guard lock(core_->mutex);
    core_->record([&] { return "begin_auth " + id_text(claimed) + " size=" + std::to_string(ticket.size()); });
    const auto* first = reinterpret_cast<const uint8_t*>(ticket.data());
    const std::vector<uint8_t> bytes(first, first + ticket.size());
    if (!core_->signed_in()) {
        core_->post(AuthChecked{.user = claimed, .response = AuthResponse::subject_offline});
        return BeginAuth::not_signed_in;
    }
    if (!read_ticket(bytes) || !is_user_id(claimed)) {
        core_->post(AuthChecked{.user = claimed, .response = AuthResponse::invalid});
        return BeginAuth::malformed;
    }
    auto known = core_->authSessions.find(claimed);
    if (known != core_->authSessions.end() && same_bytes(known->second.ticket, bytes)) return BeginAuth::duplicate;
    AuthSession& session = core_->authSessions[claimed];
    session.ticket = bytes;
    session.request_id =
        core_->send_request(CallKind::check_ticket, 0, claimed, wire::AuthCheck{.claimed = claimed, .ticket = bytes});
    return BeginAuth::started;
}

void Client::end_auth(OnlineId user) {
    std::lock_guard lock(core_->mutex);
    core_->record([&] { return "end_auth " + id_text(user); });
    core_->authSessions.erase(user);
}

// AUTH_RESULT: the answer to a check (by its request id), or a later change of a passed one (a
// cancel, the subject signing out). Nothing for a check that was ended or begun again since.
void ClientCore::on_auth_result(uint32_t request_id, const wire::AuthResult& result) {
    OnlineId user = result.user;
    if (request_id) {
        auto call = calls.find(request_id);
        if (call == calls.end() || call->second.kind != CallKind::check_ticket) return;
        user = call->second.subject;
        calls.erase(call);
    }
    auto session = authSessions.find(user);
    if (session == authSessions.end() || session->second.request_id != request_id) return;
    session->second.request_id = 0;
    if (result.response != AuthResponse::ok) authSessions.erase(session);
    post(AuthChecked{.user = user, .response = result.response});
}

}  // namespace shim::online
