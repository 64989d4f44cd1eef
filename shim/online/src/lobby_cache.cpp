// The client's lobbies: the calls that create, join and search for them, the cache that the
// service's messages keep (joined lobbies with their members, listed and peeked ones with their
// owner and data), lobby and member data, and the friends list with its invitations. The cache
// changes when a message arrives, which may be before its event is delivered.
#include <algorithm>

#include "client_core.h"

namespace shim::online {
namespace {

const wire::DataEntry* Entry(const wire::DataMap& map, std::string_view key) {
    auto found = std::find_if(map.begin(), map.end(), [&](const wire::DataEntry& entry) { return entry.key == key; });
    return found == map.end() ? nullptr : &*found;
}

// Whether the map stays within its limits once `key` is set to `value` ("" removes it).
bool FitsAfter(const wire::DataMap& map, std::string_view key, std::string_view value, size_t keys_max,
               size_t bytes_max) {
    size_t keys = 0;
    size_t bytes = 0;
    for (const wire::DataEntry& entry : map) {
        if (entry.key == key) continue;
        ++keys;
        bytes += entry.key.size() + entry.value.size();
    }
    if (!value.empty()) {
        ++keys;
        bytes += key.size() + value.size();
    }
    return keys <= keys_max && bytes <= bytes_max;
}

}  // namespace

bool valid_request(const wire::Body& body) {
    const wire::MessageType type = wire::type_of(body);
    const uint32_t request_id = wire::request_rule(type) == wire::RequestRule::required ? 1 : 0;
    const wire::Message message{.request_id = request_id, .body = body};
    return static_cast<bool>(
        wire::decode(wire::encode(message), wire::Direction::client_to_service, wire::channel_of(body)));
}

// ---- The cache ----------------------------------------------------------------------------------

const CachedLobby* ClientCore::joined(OnlineId lobby) const {
    auto found = lobbies.find(lobby);
    return found != lobbies.end() && found->second.joined ? &found->second : nullptr;
}

std::string ClientCore::name_of(OnlineId user) const {
    auto found = names.find(user);
    return found == names.end() ? std::string() : found->second;
}

// The service's lobby messages, and any reply of a type this client never asks for (which fails
// the call it names).
void ClientCore::on_lobby_message(uint32_t request_id, const wire::Message& message) {
    auto call = calls.find(request_id);
    PendingCall* pending = call == calls.end() ? nullptr : &call->second;
    // The call a reply belongs to when it is of one of these kinds; a reply to another kind fails it.
    auto reply_to = [&](std::initializer_list<CallKind> kinds) -> PendingCall* {
        if (!pending) return nullptr;
        if (std::find(kinds.begin(), kinds.end(), pending->kind) != kinds.end()) return pending;
        const PendingCall failed = *pending;
        calls.erase(call);
        fail(failed, Result::failed);
        return nullptr;
    };
    // The call answered by a reply that ends it.
    auto finish = [&](std::initializer_list<CallKind> kinds) -> std::optional<PendingCall> {
        PendingCall* answered = reply_to(kinds);
        if (!answered) return std::nullopt;
        const PendingCall done = std::move(*answered);
        calls.erase(call);
        return done;
    };

    std::visit(
        [&](const auto& body) {
            using T = std::decay_t<decltype(body)>;
            if constexpr (std::is_same_v<T, wire::LobbyState>) {
                if (!reply_to({CallKind::create_lobby, CallKind::join_lobby})) return;
                CachedLobby& lobby = lobbies[body.lobby];
                lobby = CachedLobby{.owner = body.owner, .joined = true, .members = {}, .data = body.data};
                for (const wire::LobbyMemberState& member : body.members) {
                    lobby.members.push_back(CachedMember{.user = member.user, .data = member.data});
                    if (!member.name.empty()) names[member.user] = member.name;
                }
            } else if constexpr (std::is_same_v<T, wire::LobbyCreated>) {
                if (auto done = finish({CallKind::create_lobby}))
                    post_result(done->call, LobbyCreated{.result = body.result, .lobby = body.lobby});
            } else if constexpr (std::is_same_v<T, wire::LobbyJoined>) {
                if (auto done = finish({CallKind::join_lobby}))
                    post_result(done->call, LobbyEntered{.lobby = body.lobby, .response = body.response});
            } else if constexpr (std::is_same_v<T, wire::LobbyData>) {
                auto lobby = lobbies.find(body.lobby);
                if (lobby == lobbies.end() || !lobby->second.joined) return;
                if (body.subject == body.lobby) {
                    lobby->second.data = body.data;
                } else {
                    auto& members = lobby->second.members;
                    auto member = std::find_if(members.begin(), members.end(),
                                               [&](const CachedMember& m) { return m.user == body.subject; });
                    if (member == members.end()) return;
                    member->data = body.data;
                }
                post(LobbyDataChanged{.lobby = body.lobby, .subject = body.subject, .success = true});
            } else if constexpr (std::is_same_v<T, wire::LobbyMember>) {
                auto lobby = lobbies.find(body.lobby);
                if (lobby == lobbies.end() || !lobby->second.joined) return;
                auto& members = lobby->second.members;
                auto member = std::find_if(members.begin(), members.end(),
                                           [&](const CachedMember& m) { return m.user == body.changed; });
                if (body.change == wire::MemberChange::entered) {
                    if (member == members.end() && members.size() < static_cast<size_t>(Client::kLobbyMembersMax))
                        members.push_back(CachedMember{.user = body.changed, .data = {}});
                    if (!body.name.empty()) names[body.changed] = body.name;
                } else if (member != members.end()) {
                    members.erase(member);
                }
                lobby->second.owner = body.owner;
                post(LobbyMembersChanged{.lobby = body.lobby,
                                         .changed = body.changed,
                                         .actor = body.actor,
                                         .change = static_cast<uint8_t>(body.change)});
            } else if constexpr (std::is_same_v<T, wire::LobbyFound>) {
                PendingCall* search = reply_to({CallKind::find_lobbies, CallKind::peek_lobby});
                if (!search || search->found.size() >= static_cast<size_t>(LobbyQuery::kResultsMax)) return;
                search->found.push_back(body.lobby);
                CachedLobby& lobby = lobbies[body.lobby];
                lobby.owner = body.owner;
                lobby.data = body.data;
                if (!body.owner_name.empty()) names[body.owner] = body.owner_name;
            } else if constexpr (std::is_same_v<T, wire::LobbyFindDone>) {
                auto done = finish({CallKind::find_lobbies, CallKind::peek_lobby});
                if (!done) return;
                if (done->kind == CallKind::peek_lobby) {
                    const bool found =
                        std::find(done->found.begin(), done->found.end(), done->subject) != done->found.end();
                    post(LobbyDataChanged{.lobby = done->subject, .subject = done->subject, .success = found});
                    return;
                }
                // A new search replaces the listed lobbies the player is not in.
                std::erase_if(lobbies, [&](const auto& entry) {
                    return !entry.second.joined &&
                           std::find(done->found.begin(), done->found.end(), entry.first) == done->found.end();
                });
                listed = done->found;
                post_result(done->call, LobbyList{.count = static_cast<int>(listed.size())});
            } else {
                if (pending) reply_to({});
            }
        },
        message.body);
}

// The connection is gone: each joined lobby says every other member was disconnected, then goes.
void ClientCore::drop_lobbies() {
    const OnlineId self = account ? account->id() : 0;
    for (const auto& [id, lobby] : lobbies) {
        if (!lobby.joined) continue;
        for (const CachedMember& member : lobby.members) {
            if (member.user == self) continue;
            post(LobbyMembersChanged{.lobby = id,
                                     .changed = member.user,
                                     .actor = member.user,
                                     .change = static_cast<uint8_t>(MemberChange::disconnected)});
        }
    }
    std::erase_if(lobbies, [](const auto& entry) { return entry.second.joined; });
}

// ---- Lobby calls --------------------------------------------------------------------------------

CallId Client::create_lobby(Visibility visibility, int max_members) {
    std::lock_guard lock(core_->mutex);
    core_->record([&] {
        return "create_lobby visibility=" + std::to_string(static_cast<int>(visibility)) +
               " max=" + std::to_string(max_members);
    });
    const wire::LobbyCreate create{.visibility = visibility, .max_members = static_cast<uint8_t>(max_members)};
    if (max_members < 1 || max_members > kLobbyMembersMax || !valid_request(create))
        return core_->failed_call(CallKind::create_lobby, 0, Result::failed);
    if (auto refused = core_->refuse_call()) return core_->failed_call(CallKind::create_lobby, 0, *refused);
    const CallId call = core_->new_call_id();
    core_->send_request(CallKind::create_lobby, call, 0, create);
    return call;
}

CallId Client::join_lobby(OnlineId lobby) {
    std::lock_guard lock(core_->mutex);
    core_->record([&] { return "join_lobby " + id_text(lobby); });
    if (!is_lobby_id(lobby)) return core_->failed_call(CallKind::join_lobby, lobby, Result::failed);
    if (auto refused = core_->refuse_call()) return core_->failed_call(CallKind::join_lobby, lobby, *refused);
    const CallId call = core_->new_call_id();
    core_->send_request(CallKind::join_lobby, call, lobby, wire::LobbyJoin{.lobby = lobby});
    return call;
}

bool Client::leave_lobby(OnlineId lobby) {
    std::lock_guard lock(core_->mutex);
    core_->record([&] { return "leave_lobby " + id_text(lobby); });
    if (!core_->joined(lobby)) return false;
    core_->lobbies.erase(lobby);
    if (core_->signed_in()) core_->send(wire::LobbyLeave{.lobby = lobby});
    return true;
}

CallId Client::find_lobbies(const LobbyQuery& query) {
    std::lock_guard lock(core_->mutex);
    core_->record([&] {
        return "find_lobbies filters=" + std::to_string(query.filters.size()) +
               " distance=" + std::to_string(static_cast<int>(query.distance)) +
               " max=" + std::to_string(query.max_results);
    });
    wire::LobbyFind find{.distance = query.distance, .max_results = 0, .filters = {}};
    bool valid = query.max_results >= 1 && query.max_results <= LobbyQuery::kResultsMax &&
                 query.filters.size() <= static_cast<size_t>(LobbyQuery::kFiltersMax);
    if (valid) {
        find.max_results = static_cast<uint8_t>(query.max_results);
        for (const LobbyFilter& filter : query.filters) {
            find.filters.push_back(wire::LobbyFilter{
                .kind = filter.is_number ? wire::FilterKind::number : wire::FilterKind::text,
                .key = filter.key,
                .compare = filter.compare,
                .number = filter.number,
                .text = filter.text,
            });
        }
        valid = valid_request(find);
    }
    if (!valid) return core_->failed_call(CallKind::find_lobbies, 0, Result::failed);
    if (auto refused = core_->refuse_call()) return core_->failed_call(CallKind::find_lobbies, 0, *refused);
    const CallId call = core_->new_call_id();
    core_->send_request(CallKind::find_lobbies, call, 0, std::move(find));
    return call;
}

OnlineId Client::lobby_at(int index) const {
    std::lock_guard lock(core_->mutex);
    if (index < 0 || static_cast<size_t>(index) >= core_->listed.size()) return 0;
    return core_->listed[static_cast<size_t>(index)];
}

bool Client::request_lobby_data(OnlineId lobby) {
    std::lock_guard lock(core_->mutex);
    core_->record([&] { return "request_lobby_data " + id_text(lobby); });
    if (!is_running() || !is_lobby_id(lobby)) return false;
    if (!core_->signed_in()) {
        core_->post(LobbyDataChanged{.lobby = lobby, .subject = lobby, .success = false});
        return true;
    }
    core_->send_request(CallKind::peek_lobby, 0, lobby, wire::LobbyPeek{.lobby = lobby});
    return true;
}

// ---- Lobby and member data ----------------------------------------------------------------------

std::string Client::lobby_data(OnlineId lobby, std::string_view key) const {
    std::lock_guard lock(core_->mutex);
    auto found = core_->lobbies.find(lobby);
    if (found == core_->lobbies.end()) return {};
    const wire::DataEntry* entry = Entry(found->second.data, key);
    return entry ? entry->value : std::string();
}

bool Client::set_lobby_data(OnlineId lobby, std::string_view key, std::string_view value) {
    std::lock_guard lock(core_->mutex);
    core_->record(
        [&] { return "set_lobby_data " + id_text(lobby) + " " + std::string(key) + "=" + std::string(value); });
    const CachedLobby* cached = core_->joined(lobby);
    if (!core_->signed_in() || !cached || cached->owner != self_id()) return false;
    const wire::LobbySet set{
        .lobby = lobby, .scope = wire::DataScope::lobby, .key = std::string(key), .value = std::string(value)};
    if (!valid_request(set) || !FitsAfter(cached->data, key, value, wire::kLobbyDataKeysMax, wire::kLobbyDataBytesMax))
        return false;
    core_->send(set);
    return true;
}

std::string Client::member_data(OnlineId lobby, OnlineId user, std::string_view key) const {
    std::lock_guard lock(core_->mutex);
    const CachedLobby* cached = core_->joined(lobby);
    if (!cached) return {};
    for (const CachedMember& member : cached->members) {
        if (member.user != user) continue;
        const wire::DataEntry* entry = Entry(member.data, key);
        return entry ? entry->value : std::string();
    }
    return {};
}

bool Client::set_member_data(OnlineId lobby, std::string_view key, std::string_view value) {
    std::lock_guard lock(core_->mutex);
    core_->record(
        [&] { return "set_member_data " + id_text(lobby) + " " + std::string(key) + "=" + std::string(value); });
    const CachedLobby* cached = core_->joined(lobby);
    if (!core_->signed_in() || !cached) return false;
    auto self = std::find_if(cached->members.begin(), cached->members.end(),
                             [&](const CachedMember& member) { return member.user == self_id(); });
    if (self == cached->members.end()) return false;
    const wire::LobbySet set{
        .lobby = lobby, .scope = wire::DataScope::own_member, .key = std::string(key), .value = std::string(value)};
    if (!valid_request(set) || !FitsAfter(self->data, key, value, wire::kMemberDataKeysMax, wire::kMemberDataBytesMax))
        return false;
    core_->send(set);
    return true;
}

int Client::member_count(OnlineId lobby) const {
    std::lock_guard lock(core_->mutex);
    const CachedLobby* cached = core_->joined(lobby);
    return cached ? static_cast<int>(cached->members.size()) : 0;
}

OnlineId Client::member_at(OnlineId lobby, int index) const {
    std::lock_guard lock(core_->mutex);
    const CachedLobby* cached = core_->joined(lobby);
    if (!cached || index < 0 || static_cast<size_t>(index) >= cached->members.size()) return 0;
    return cached->members[static_cast<size_t>(index)].user;
}

OnlineId Client::lobby_owner(OnlineId lobby) const {
    std::lock_guard lock(core_->mutex);
    auto found = core_->lobbies.find(lobby);
    return found == core_->lobbies.end() ? 0 : found->second.owner;
}

// ---- Friends and invitations --------------------------------------------------------------------

// FRIENDS: the ids of friends.txt's names; names the list does not hold are not taken.
void ClientCore::on_friends(const wire::Friends& answer) {
    for (const wire::Friend& resolved : answer.friends) {
        if (!resolved.user || std::find(friendNames.begin(), friendNames.end(), resolved.name) == friendNames.end())
            continue;
        friends.insert(resolved.user);
        names[resolved.user] = resolved.name;
    }
}

// LOBBY_INVITED: posted only when the inviter is a friend.
void ClientCore::on_invited(const wire::LobbyInvited& invited) {
    if (!friends.contains(invited.inviter)) return;
    if (!invited.inviter_name.empty()) names[invited.inviter] = invited.inviter_name;
    post(LobbyInvited{.lobby = invited.lobby, .inviter = invited.inviter});
}

bool Client::is_friend(OnlineId user, uint32_t flags) const {
    std::lock_guard lock(core_->mutex);
    return flags != 0 && core_->friends.contains(user);
}

void Client::invite_friends_to_lobby(OnlineId lobby) {
    std::lock_guard lock(core_->mutex);
    core_->record([&] { return "invite_friends_to_lobby " + id_text(lobby); });
    std::string invited;
    if (core_->signed_in() && is_lobby_id(lobby)) {
        for (OnlineId user : core_->friends) {
            core_->send(wire::LobbyInvite{.lobby = lobby, .invitee = user});
            invited += (invited.empty() ? "" : ", ") + core_->name_of(user);
        }
    }
    warn(kWarningSeverity,
         "invitation: lobby " + id_text(lobby) + " sent to: " + (invited.empty() ? "nobody" : invited));
}

}  // namespace shim::online
