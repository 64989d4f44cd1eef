// The service's lobbies, kept in memory: create, join, leave, lobby and member data with their
// limits, search with filters, peek and invitations.
#include <algorithm>
#include <charconv>

#include "service_core_local.h"

namespace shim::online::service_core {
namespace {

// The decimal digits of an i32 at most.
constexpr size_t kNumberDigitsMax = 10;

wire::DataMap ToDataMap(const DataTable& table) {
    wire::DataMap map;
    for (const auto& [key, value] : table) map.push_back(wire::DataEntry{.key = key, .value = value});
    return map;
}

// Keys and values of a table, in bytes.
size_t DataBytes(const DataTable& table) {
    size_t bytes = 0;
    for (const auto& [key, value] : table) bytes += key.size() + value.size();
    return bytes;
}

// The table after setting `key` to `value`, or removing it for an empty value, when the result
// stays within the limits.
std::optional<DataTable> Changed(const DataTable& table, const wire::LobbySet& set, size_t keys_max, size_t bytes_max) {
    DataTable changed = table;
    if (set.value.empty())
        changed.erase(set.key);
    else
        changed[set.key] = set.value;
    if (changed.size() > keys_max || DataBytes(changed) > bytes_max) return std::nullopt;
    return changed;
}

// A lobby value read as a number filter reads it: an optional '-' and 1 to 10 decimal digits
// within the range of an i32.
std::optional<int32_t> ParseNumber(std::string_view text) {
    const size_t digits = text.size() - (text.starts_with('-') ? 1 : 0);
    if (digits < 1 || digits > kNumberDigitsMax) return std::nullopt;
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "lobby value OP filter value".
template <class T>
bool Holds(const T& lobby_value, wire::Compare compare, const T& filter_value) {
    switch (compare) {
        case wire::Compare::less_equal:
            return lobby_value <= filter_value;
        case wire::Compare::less:
            return lobby_value < filter_value;
        case wire::Compare::equal:
            return lobby_value == filter_value;
        case wire::Compare::greater:
            return lobby_value > filter_value;
        case wire::Compare::greater_equal:
            return lobby_value >= filter_value;
        case wire::Compare::not_equal:
            return lobby_value != filter_value;
    }
    return false;
}

// Whether a lobby's data passes one filter. A number filter fails on a missing or unparsable
// value; a text filter reads a missing value as empty, as the client's lobby data does.
bool Passes(const DataTable& data, const wire::LobbyFilter& filter) {
    auto found = data.find(filter.key);
    if (filter.kind == wire::FilterKind::text) {
        const std::string_view value = found == data.end() ? std::string_view() : std::string_view(found->second);
        return Holds(value, filter.compare, std::string_view(filter.text));
    }
    if (found == data.end()) return false;
    const std::optional<int32_t> value = ParseNumber(found->second);
    return value && Holds(*value, filter.compare, filter.number);
}

}  // namespace

LobbyMemberEntry* Lobby::member(OnlineId user) {
    auto found = std::find_if(members.begin(), members.end(), [&](const auto& entry) { return entry.user == user; });
    return found == members.end() ? nullptr : &*found;
}

// ---- Helpers ------------------------------------------------------------------------------------

// A lobby id whose serial follows the last one made, skipping 0 and ids in use.
OnlineId State::new_lobby_id() {
    for (;;) {
        const uint32_t serial = next_lobby_serial++;
        if (serial == 0) continue;
        const OnlineId id = make_id(kLobbyKind, kLobbyInstance, serial);
        if (!lobbies.contains(id)) return id;
    }
}

int State::lobby_count(OnlineId user) const {
    return static_cast<int>(std::count_if(lobbies.begin(), lobbies.end(), [&](const auto& entry) {
        return std::any_of(entry.second.members.begin(), entry.second.members.end(),
                           [&](const auto& member) { return member.user == user; });
    }));
}

wire::LobbyState State::lobby_state(const Lobby& lobby) const {
    wire::LobbyState state{.lobby = lobby.id,
                           .owner = lobby.owner,
                           .visibility = lobby.visibility,
                           .max_members = static_cast<uint8_t>(lobby.max_members),
                           .members = {},
                           .data = ToDataMap(lobby.data)};
    for (const LobbyMemberEntry& member : lobby.members)
        state.members.push_back({.user = member.user, .name = name_of(member.user), .data = ToDataMap(member.data)});
    return state;
}

wire::LobbyFound State::lobby_found(const Lobby& lobby) const {
    return wire::LobbyFound{.lobby = lobby.id,
                            .owner = lobby.owner,
                            .owner_name = name_of(lobby.owner),
                            .members = static_cast<uint8_t>(lobby.members.size()),
                            .max_members = static_cast<uint8_t>(lobby.max_members),
                            .data = ToDataMap(lobby.data)};
}

// A member goes: the rest hear of it, the first remaining member in join order takes over a lobby
// whose owner went, and an empty lobby is deleted.
void State::remove_member(Lobby& lobby, OnlineId user, const std::string& name, wire::MemberChange change) {
    std::erase_if(lobby.members, [&](const auto& member) { return member.user == user; });
    if (lobby.members.empty()) {
        lobbies.erase(lobby.id);
        return;
    }
    if (lobby.owner == user) lobby.owner = lobby.members.front().user;
    for (const LobbyMemberEntry& member : lobby.members) {
        send_user(member.user, 0,
                  wire::LobbyMember{.lobby = lobby.id,
                                    .changed = user,
                                    .actor = user,
                                    .change = change,
                                    .name = name,
                                    .owner = lobby.owner});
    }
}

// A user that signs out leaves every lobby it is in as disconnected.
void State::leave_all_lobbies(OnlineId user, const std::string& name) {
    std::vector<OnlineId> left;
    for (auto& [id, lobby] : lobbies) {
        if (lobby.member(user)) left.push_back(id);
    }
    for (OnlineId id : left) remove_member(lobbies.at(id), user, name, wire::MemberChange::disconnected);
}

// Whether a search lists the lobby: public, not full, without the searcher, in the searcher's
// region when the search is close, and passing every filter.
bool State::matches(const Lobby& lobby, const wire::LobbyFind& find, const Connection& searcher) const {
    if (lobby.visibility != wire::Visibility::public_lobby || lobby.full()) return false;
    if (std::any_of(lobby.members.begin(), lobby.members.end(),
                    [&](const auto& member) { return member.user == searcher.user; }))
        return false;
    if (find.distance == wire::Distance::close && lobby.region != searcher.region) return false;
    return std::all_of(find.filters.begin(), find.filters.end(),
                       [&](const auto& filter) { return Passes(lobby.data, filter); });
}

// ---- Handlers -----------------------------------------------------------------------------------

// LOBBY_CREATE: the creator is its owner and first member, and gets its state before the answer.
void State::on(Connection& from, uint32_t request_id, const wire::LobbyCreate& create) {
    if (lobby_count(from.user) >= ServiceCore::kLobbiesPerUserMax) {
        send(from.id, request_id, wire::LobbyCreated{.result = wire::Result::failed, .lobby = 0});
        return;
    }
    const OnlineId id = new_lobby_id();
    Lobby& lobby = lobbies[id];
    lobby.id = id;
    lobby.owner = from.user;
    lobby.visibility = create.visibility;
    lobby.max_members = create.max_members;
    lobby.region = from.region;
    lobby.created = lobbies_created++;
    lobby.members.push_back(LobbyMemberEntry{.user = from.user, .data = {}});
    send(from.id, request_id, lobby_state(lobby));
    send(from.id, request_id, wire::LobbyCreated{.result = wire::Result::ok, .lobby = id});
}

// LOBBY_JOIN: a joiner gets the state, then success; the other members hear it entered.
void State::on(Connection& from, uint32_t request_id, const wire::LobbyJoin& join) {
    auto answer = [&](wire::EnterResponse response) {
        send(from.id, request_id, wire::LobbyJoined{.lobby = join.lobby, .response = response});
    };
    auto found = lobbies.find(join.lobby);
    if (found == lobbies.end()) return answer(wire::EnterResponse::no_such_lobby);
    Lobby& lobby = found->second;
    if (lobby.member(from.user)) return answer(wire::EnterResponse::success);
    if (lobby.full()) return answer(wire::EnterResponse::full);
    if (lobby_count(from.user) >= ServiceCore::kLobbiesPerUserMax) return answer(wire::EnterResponse::failed);

    lobby.members.push_back(LobbyMemberEntry{.user = from.user, .data = {}});
    send(from.id, request_id, lobby_state(lobby));
    answer(wire::EnterResponse::success);
    for (const LobbyMemberEntry& member : lobby.members) {
        if (member.user == from.user) continue;
        send_user(member.user, 0,
                  wire::LobbyMember{.lobby = lobby.id,
                                    .changed = from.user,
                                    .actor = from.user,
                                    .change = wire::MemberChange::entered,
                                    .name = from.name,
                                    .owner = lobby.owner});
    }
}

// LOBBY_LEAVE: nothing for a lobby the sender is not in.
void State::on(Connection& from, uint32_t, const wire::LobbyLeave& leave) {
    auto found = lobbies.find(leave.lobby);
    if (found == lobbies.end() || !found->second.member(from.user)) return;
    remove_member(found->second, from.user, from.name, wire::MemberChange::left);
}

// LOBBY_SET: lobby data from the owner only, member data always the sender's own. An accepted
// change goes to every member, the writer included; a refused one sends the writer the map as it
// stands. Nothing for a lobby the sender is not in.
void State::on(Connection& from, uint32_t, const wire::LobbySet& set) {
    auto found = lobbies.find(set.lobby);
    if (found == lobbies.end()) return;
    Lobby& lobby = found->second;
    LobbyMemberEntry* writer = lobby.member(from.user);
    if (!writer) return;

    const bool lobby_scope = set.scope == wire::DataScope::lobby;
    DataTable& table = lobby_scope ? lobby.data : writer->data;
    const OnlineId subject = lobby_scope ? lobby.id : from.user;
    std::optional<DataTable> changed;
    if (!lobby_scope)
        changed = Changed(table, set, wire::kMemberDataKeysMax, wire::kMemberDataBytesMax);
    else if (lobby.owner == from.user)
        changed = Changed(table, set, wire::kLobbyDataKeysMax, wire::kLobbyDataBytesMax);
    if (!changed) {
        send(from.id, 0, wire::LobbyData{.lobby = lobby.id, .subject = subject, .data = ToDataMap(table)});
        return;
    }
    table = std::move(*changed);
    for (const LobbyMemberEntry& member : lobby.members)
        send_user(member.user, 0, wire::LobbyData{.lobby = lobby.id, .subject = subject, .data = ToDataMap(table)});
}

// LOBBY_FIND: the matching lobbies, the searcher's region first, then in creation order, each as
// LOBBY_FOUND; then LOBBY_FIND_DONE with their count.
void State::on(Connection& from, uint32_t request_id, const wire::LobbyFind& find) {
    std::vector<const Lobby*> listed;
    for (const auto& [id, lobby] : lobbies) {
        if (matches(lobby, find, from)) listed.push_back(&lobby);
    }
    std::sort(listed.begin(), listed.end(), [&](const Lobby* a, const Lobby* b) {
        return std::pair(a->region != from.region, a->created) < std::pair(b->region != from.region, b->created);
    });
    if (listed.size() > find.max_results) listed.resize(find.max_results);
    for (const Lobby* lobby : listed) send(from.id, request_id, lobby_found(*lobby));
    send(from.id, request_id, wire::LobbyFindDone{.count = static_cast<uint8_t>(listed.size())});
}

// LOBBY_PEEK: any existing lobby, private ones included, answered as a search of one.
void State::on(Connection& from, uint32_t request_id, const wire::LobbyPeek& peek) {
    auto found = lobbies.find(peek.lobby);
    if (found != lobbies.end()) send(from.id, request_id, lobby_found(found->second));
    send(from.id, request_id, wire::LobbyFindDone{.count = static_cast<uint8_t>(found != lobbies.end())});
}

// LOBBY_INVITE: from a member, for a signed-in user other than the sender.
void State::on(Connection& from, uint32_t, const wire::LobbyInvite& invite) {
    auto found = lobbies.find(invite.lobby);
    if (found == lobbies.end() || !found->second.member(from.user)) return;
    if (invite.invitee == from.user || !users.contains(invite.invitee)) return;
    send_user(invite.invitee, 0,
              wire::LobbyInvited{.lobby = invite.lobby, .inviter = from.user, .inviter_name = from.name});
}

}  // namespace shim::online::service_core
