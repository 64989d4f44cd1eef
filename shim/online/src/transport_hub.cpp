// The test hub: its network (the service core, the hub links, the virtual clock and the queue of
// what is in flight) and the Hub that starts clients on it.
#include "transport_hub.h"

#include <sodium.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "board_defs.h"
#include "client_core.h"
#include "wire.h"

namespace shim::online {

using test::Direction;
using test::Fate;

namespace {

constexpr uint64_t kMsPerSecond = 1000;
// Whole per mille.
constexpr uint32_t kPerMille = 1000;
// The service core's verdict on a message it took and acted on.
constexpr std::string_view kAccepted = "accepted";
// Spreads the hub's seed over its clients, each drawing from a stream of its own.
constexpr uint64_t kClientSeedStep = 0x9E37'79B9'7F4A'7C15;
// How many trace lines a failed add_client quotes.
constexpr size_t kTraceTailLines = 40;

size_t Leg(Direction direction) { return static_cast<size_t>(direction); }

// The name of the type at the head of the bytes; "?" when they hold no known type.
std::string TypeName(std::span<const uint8_t> bytes) {
    if (bytes.size() < wire::kEnvelopeSize) return "?";
    const std::string_view name = wire::type_name(static_cast<uint16_t>(bytes[0] | bytes[1] << 8));
    return name.empty() ? "?" : std::string(name);
}

const char* FateName(Fate fate) {
    switch (fate) {
        case Fate::in_flight:
            return "in flight";
        case Fate::delivered:
            return "delivered";
        case Fate::lost:
            return "lost";
        case Fate::refused:
            return "refused";
        case Fate::scripted:
            return "scripted";
    }
    return "?";
}

}  // namespace

// ---- The peers and their links --------------------------------------------------------------------

struct HubNetwork::Peer {
    PeerId id = 0;
    std::string name;
    LinkEvents* events = nullptr;  // while the link is open
    test::LinkFaults faults[2];
    uint64_t connection = 0;  // the connection as the client's side sees it; 0: down
    uint64_t doomed = 0;      // a cut connection, waiting to time out
    bool cut = false;
    bool held_down = false;  // Link::stay_down until Link::resume
    bool closed = false;
    bool connect_pending = false;
    uint64_t tail[2] = {0, 0};  // when the last ordered item of each leg is due
    std::map<test::AnswerKind, std::vector<int>> scripts;
};

// A peer's hub link: the Link face over the network's calls.
class HubNetwork::PeerLink final : public Link {
public:
    PeerLink(HubNetwork& network, PeerId peer) : network_(network), peer_(peer) {}
    ~PeerLink() override { network_.close(peer_); }

    void open(LinkEvents& events) override { network_.open(peer_, events); }
    void send(int channel, std::vector<uint8_t> bytes) override {
        network_.send(peer_, channel, std::move(bytes), false);
    }
    void stay_down() override { network_.stay_down(peer_); }
    void resume() override { network_.resume(peer_); }
    // The hub delivers in advance: nothing waits here.
    void poll() override {}
    void close() override { network_.close(peer_); }
    size_t waiting_bytes() const override { return network_.waiting_bytes(peer_); }
    uint64_t now_ms() const override { return network_.epoch_ms() + network_.now_ms(); }
    uint64_t monotonic_ms() const override { return network_.now_ms(); }

private:
    HubNetwork& network_;
    PeerId peer_;
};

// ---- Construction -------------------------------------------------------------------------------

HubNetwork::HubNetwork(uint64_t seed, uint64_t epoch_ms) : epoch_(epoch_ms) {
    if (sodium_init() < 0) throw std::runtime_error("test hub: the crypto library cannot start");
    std::string error;
    records_ = SqliteServiceRecords::open(kInMemoryRecords, &error);
    if (!records_) throw std::runtime_error("test hub: " + error);
    core_ = std::make_unique<ServiceCore>(*records_, seeded_random_source(seed), [this] { return epoch_ + now_; });
    // The faults draw from a stream of their own, so that a fault set does not change the
    // service's nonces and serials.
    faultRandom_ = seeded_random_source(~seed);
    // The service's own verdict on a message it took goes into that message's trace entry.
    core_->set_trace([this](const TraceLine& line) {
        if (line.received && serviceEntry_ && line.verdict != kAccepted)
            settle(*serviceEntry_, Fate::refused, std::string(line.verdict));
    });
}

HubNetwork::~HubNetwork() = default;

HubNetwork::PeerId HubNetwork::add_peer(const std::string& name) {
    auto peer = std::make_unique<Peer>();
    peer->id = peers_.size();
    peer->name = name;
    peers_.push_back(std::move(peer));
    return peers_.back()->id;
}

std::unique_ptr<Link> HubNetwork::make_link(PeerId peer) { return std::make_unique<PeerLink>(*this, peer); }

// ---- What the links call ------------------------------------------------------------------------

void HubNetwork::open(PeerId id, LinkEvents& events) {
    Peer& peer = *peers_.at(id);
    peer.events = &events;
    peer.closed = false;
    schedule_connect(peer, now_);
}

// Bytes from the client: lost on a cut link, refused with no connection up.
void HubNetwork::send(PeerId id, int channel, std::vector<uint8_t> bytes, bool injected) {
    Peer& peer = *peers_.at(id);
    const size_t entry = record(leg_name(peer, Direction::client_to_service) + (injected ? " (injected)" : ""), bytes);
    if (!peer.connection || peer.closed) return settle(entry, Fate::refused, "no connection");
    InFlight item{.kind = InFlight::Kind::message,
                  .peer = id,
                  .direction = Direction::client_to_service,
                  .connection = peer.connection,
                  .channel = channel,
                  .bytes = std::move(bytes),
                  .entry = entry};
    put(std::move(item), Direction::client_to_service, draw_delay(peer.faults[0]),
        channel == wire::kRelayUnreliableChannel);
}

// The client drops its connection and makes no new one until resume.
void HubNetwork::stay_down(PeerId id) {
    Peer& peer = *peers_.at(id);
    peer.held_down = true;
    if (!peer.connection) return;
    put(InFlight{.kind = InFlight::Kind::closed, .peer = id, .connection = peer.connection},
        Direction::client_to_service, draw_delay(peer.faults[0]), false);
    peer.connection = 0;
}

void HubNetwork::resume(PeerId id) {
    Peer& peer = *peers_.at(id);
    peer.held_down = false;
    if (!peer.connection && peer.events) schedule_connect(peer, now_);
}

// The client closes its link: the service hears of it in order, the client hears nothing more.
void HubNetwork::close(PeerId id) {
    Peer& peer = *peers_.at(id);
    if (peer.closed) return;
    peer.closed = true;
    peer.events = nullptr;
    if (!peer.connection) return;
    put(InFlight{.kind = InFlight::Kind::closed, .peer = id, .connection = peer.connection},
        Direction::client_to_service, draw_delay(peer.faults[0]), false);
    peer.connection = 0;
}

// ---- Faults and scripts -------------------------------------------------------------------------

void HubNetwork::set_faults(PeerId peer, Direction direction, test::LinkFaults faults) {
    faults.loss_permille = std::clamp(faults.loss_permille, 0, static_cast<int>(kPerMille));
    faults.delay_max_ms = std::max(faults.delay_max_ms, faults.delay_min_ms);
    peers_.at(peer)->faults[Leg(direction)] = faults;
}

// Everything in flight on the peer's connection is lost from now on, and both sides notice the
// lost connection after the peer timeout.
void HubNetwork::cut(PeerId id) {
    Peer& peer = *peers_.at(id);
    if (peer.cut) return;
    peer.cut = true;
    const uint64_t connection = peer.connection;
    if (!connection) return;
    peer.doomed = connection;
    queue_.emplace(std::pair(now_ + test::Hub::kPeerTimeoutMs, ++sequence_),
                   InFlight{.kind = InFlight::Kind::timeout, .peer = id, .connection = connection});
}

// The link carries again; the connection it had is still lost, the client's next attempt gets
// through.
void HubNetwork::mend(PeerId id) { peers_.at(id)->cut = false; }

void HubNetwork::script_next(PeerId peer, test::AnswerKind kind, int code) {
    peers_.at(peer)->scripts[kind].push_back(code);
}

void HubNetwork::inject(PeerId peer, std::span<const uint8_t> bytes, int channel) {
    send(peer, channel, std::vector<uint8_t>(bytes.begin(), bytes.end()), true);
}

// Bytes to the client on its connection, behind what the service sent before.
void HubNetwork::inject_to_client(PeerId id, std::span<const uint8_t> bytes, int channel) {
    Peer& peer = *peers_.at(id);
    const size_t entry = record(leg_name(peer, Direction::service_to_client) + " (injected)", bytes);
    if (!peer.connection) return settle(entry, Fate::refused, "no connection");
    put(InFlight{.kind = InFlight::Kind::message,
                 .peer = id,
                 .connection = peer.connection,
                 .channel = channel,
                 .bytes = std::vector<uint8_t>(bytes.begin(), bytes.end()),
                 .entry = entry},
        Direction::service_to_client, draw_delay(peer.faults[1]), channel == wire::kRelayUnreliableChannel);
}

// ---- The queue ----------------------------------------------------------------------------------

// Queues an item on a leg. Items that may be reordered get their own delay and may be lost; the
// others are due no earlier than the leg's last ordered item. Nothing crosses a cut link.
void HubNetwork::put(InFlight item, Direction direction, uint64_t delay_ms, bool may_reorder) {
    Peer& peer = *peers_.at(item.peer);
    const bool message = item.kind == InFlight::Kind::message;
    if (peer.cut || (peer.doomed && item.connection == peer.doomed)) {
        if (message) settle(item.entry, Fate::lost, "link cut");
        return;
    }
    uint64_t due = now_ + delay_ms;
    if (may_reorder) {
        const test::LinkFaults& faults = peer.faults[Leg(direction)];
        if (faults.loss_permille > 0 && draw(kPerMille) < static_cast<uint32_t>(faults.loss_permille)) {
            if (message) settle(item.entry, Fate::lost, "seeded loss");
            return;
        }
    } else {
        due = std::max(due, peer.tail[Leg(direction)]);
        peer.tail[Leg(direction)] = due;
    }
    item.direction = direction;
    queue_.emplace(std::pair(due, ++sequence_), std::move(item));
}

uint64_t HubNetwork::draw_delay(const test::LinkFaults& faults) {
    return faults.delay_min_ms + draw(faults.delay_max_ms - faults.delay_min_ms + 1);
}

// A seeded number in 0..below-1.
uint32_t HubNetwork::draw(uint32_t below) {
    if (below <= 1) return 0;
    uint32_t value = 0;
    faultRandom_(std::span(reinterpret_cast<uint8_t*>(&value), sizeof value));
    return value % below;
}

void HubNetwork::schedule_connect(Peer& peer, uint64_t at_ms) {
    if (peer.connect_pending) return;
    peer.connect_pending = true;
    queue_.emplace(std::pair(at_ms, ++sequence_), InFlight{.kind = InFlight::Kind::connect, .peer = peer.id});
}

// ---- Delivery -----------------------------------------------------------------------------------

void HubNetwork::deliver(InFlight& item) {
    Peer& peer = *peers_.at(item.peer);
    switch (item.kind) {
        case InFlight::Kind::message:
            if (peer.doomed && item.connection == peer.doomed) return settle(item.entry, Fate::lost, "link cut");
            if (item.direction == Direction::client_to_service) return deliver_to_service(item);
            return deliver_to_client(item);
        case InFlight::Kind::closed:
            if (connections_.erase(item.connection)) {
                core_->disconnected(item.connection);
                take_service_output();
            }
            return;
        case InFlight::Kind::dropped:
            return lose_connection(peer, item.connection, item.reason);
        case InFlight::Kind::timeout:
            if (connections_.erase(item.connection)) {
                core_->disconnected(item.connection);
                take_service_output();
            }
            if (peer.doomed == item.connection) peer.doomed = 0;
            return lose_connection(peer, item.connection, 0);
        case InFlight::Kind::connect:
            peer.connect_pending = false;
            if (peer.closed || peer.held_down || peer.connection || !peer.events) return;
            if (peer.cut) return schedule_connect(peer, now_ + Client::kSignInRetryMs);
            return connect(peer);
    }
}

// The service takes the bytes, unless a scripted answer stands in for its own. Bytes the codec
// refuses are still handed over, so that the service counts them.
void HubNetwork::deliver_to_service(InFlight& item) {
    Peer& peer = *peers_.at(item.peer);
    if (!connections_.contains(item.connection)) return settle(item.entry, Fate::refused, "connection closed");
    const wire::Decoded decoded = wire::decode(item.bytes, wire::Direction::client_to_service, item.channel);
    if (!decoded) {
        settle(item.entry, Fate::refused, decoded.error);
    } else if (answer_scripted(peer, item)) {
        return;
    } else {
        settle(item.entry, Fate::delivered);
    }
    serviceEntry_ = item.entry;
    core_->received(item.connection, item.channel, item.bytes);
    serviceEntry_.reset();
    take_service_output();
}

void HubNetwork::deliver_to_client(InFlight& item) {
    Peer& peer = *peers_.at(item.peer);
    if (!peer.events || peer.connection != item.connection)
        return settle(item.entry, Fate::refused, "connection closed");
    settle(item.entry, Fate::delivered);
    peer.events->link_received(item.channel, item.bytes);
}

// A request whose answer a test scripted: the hub answers in the service's place (or not at all),
// and the service never sees the request.
bool HubNetwork::answer_scripted(Peer& peer, InFlight& item) {
    const wire::Decoded decoded = wire::decode(item.bytes, wire::Direction::client_to_service, item.channel);
    const wire::Message& request = *decoded.message;
    std::optional<test::AnswerKind> kind;
    std::optional<wire::Body> answer;
    auto next_code = [&](test::AnswerKind wanted) -> std::optional<int> {
        auto found = peer.scripts.find(wanted);
        if (found == peer.scripts.end() || found->second.empty()) return std::nullopt;
        const int code = found->second.front();
        found->second.erase(found->second.begin());
        kind = wanted;
        return code;
    };
    std::optional<int> code;
    if (std::holds_alternative<wire::LobbyCreate>(request.body)) {
        if ((code = next_code(test::AnswerKind::lobby_created)))
            answer = wire::LobbyCreated{.result = static_cast<Result>(*code), .lobby = 0};
    } else if (const auto* join = std::get_if<wire::LobbyJoin>(&request.body)) {
        if ((code = next_code(test::AnswerKind::lobby_entered)))
            answer = wire::LobbyJoined{.lobby = join->lobby, .response = static_cast<EnterResponse>(*code)};
    } else if (std::holds_alternative<wire::LobbyFind>(request.body)) {
        if ((code = next_code(test::AnswerKind::lobby_list))) answer = wire::LobbyFindDone{.count = 0};
    } else if (const auto* check = std::get_if<wire::AuthCheck>(&request.body)) {
        if ((code = next_code(test::AnswerKind::auth_checked)))
            answer = wire::AuthResult{.user = check->claimed, .response = static_cast<AuthResponse>(*code)};
    }
    if (!code) return false;
    settle(item.entry, Fate::scripted, *code == test::kSwallowed ? "answer swallowed" : "answered by the hub");
    if (*code == test::kSwallowed) return true;

    const wire::Message message{.request_id = request.request_id, .body = std::move(*answer)};
    std::vector<uint8_t> bytes = wire::encode(message);
    const size_t entry = record(leg_name(peer, Direction::service_to_client), bytes);
    trace_[entry].why = "scripted";
    put(InFlight{.kind = InFlight::Kind::message,
                 .peer = peer.id,
                 .connection = item.connection,
                 .channel = wire::channel_of(message.body),
                 .bytes = std::move(bytes),
                 .entry = entry},
        Direction::service_to_client, draw_delay(peer.faults[1]), false);
    return true;
}

// Puts what the service sent on the service-to-client legs, and its drops behind them.
void HubNetwork::take_service_output() {
    for (Outgoing& out : core_->take_output()) {
        auto found = connections_.find(out.connection);
        if (found == connections_.end()) continue;
        Peer& peer = *peers_.at(found->second);
        const uint64_t delay = draw_delay(peer.faults[1]);
        if (out.drop) {
            connections_.erase(found);
            put(InFlight{.kind = InFlight::Kind::dropped,
                         .peer = peer.id,
                         .connection = out.connection,
                         .reason = static_cast<uint32_t>(out.reason)},
                Direction::service_to_client, delay, false);
            continue;
        }
        const size_t entry = record(leg_name(peer, Direction::service_to_client), out.bytes);
        put(InFlight{.kind = InFlight::Kind::message,
                     .peer = peer.id,
                     .connection = out.connection,
                     .channel = out.channel,
                     .bytes = std::move(out.bytes),
                     .entry = entry},
            Direction::service_to_client, delay, out.channel == wire::kRelayUnreliableChannel);
    }
}

// A new connection: the service hears of it, then the client's link is up.
void HubNetwork::connect(Peer& peer) {
    const uint64_t connection = ++lastConnection_;
    connections_[connection] = peer.id;
    peer.connection = connection;
    core_->connected(connection, "hub:" + peer.name);
    take_service_output();
    peer.events->link_up();
}

// The client's side of a connection is gone: its link goes down and tries again later.
void HubNetwork::lose_connection(Peer& peer, uint64_t connection, uint32_t reason) {
    if (peer.connection != connection || !peer.events) return;
    peer.connection = 0;
    peer.events->link_down(reason);
    if (!peer.held_down && !peer.closed) schedule_connect(peer, now_ + Client::kSignInRetryMs);
}

// ---- The clock ----------------------------------------------------------------------------------

void HubNetwork::advance(uint64_t ms) {
    const uint64_t target = now_ + ms;
    do {
        const uint64_t step_end = std::min(target, now_ + kStepMs);
        while (!queue_.empty() && queue_.begin()->first.first <= step_end) {
            auto node = queue_.extract(queue_.begin());
            now_ = std::max(now_, node.key().first);
            deliver(node.mapped());
        }
        now_ = step_end;
        tick();
    } while (now_ < target);
}

size_t HubNetwork::waiting_bytes(PeerId peer) const {
    size_t bytes = 0;
    for (const auto& [due, item] : queue_) {
        if (item.peer == peer && item.kind == InFlight::Kind::message && item.direction == Direction::client_to_service)
            bytes += item.bytes.size();
    }
    return bytes;
}

bool HubNetwork::run_until_idle(uint64_t max_ms) {
    const uint64_t end = now_ + max_ms;
    while (!idle()) {
        if (now_ >= end) return false;
        advance(std::min(kStepMs, end - now_));
    }
    return true;
}

bool HubNetwork::idle() const {
    return std::all_of(queue_.begin(), queue_.end(), [&](const auto& entry) {
        const InFlight& item = entry.second;
        return item.kind == InFlight::Kind::connect && peers_.at(item.peer)->cut;
    });
}

// The service's tick, then every open link's.
void HubNetwork::tick() {
    core_->tick();
    take_service_output();
    for (const auto& peer : peers_) {
        if (peer->events) peer->events->link_tick();
    }
}

// ---- The trace ----------------------------------------------------------------------------------

size_t HubNetwork::record(const std::string& link, std::span<const uint8_t> bytes) {
    trace_.push_back(test::TraceEntry{.sent_ms = now_,
                                      .link = link,
                                      .type = TypeName(bytes),
                                      .size = bytes.size(),
                                      .fate = Fate::in_flight,
                                      .at_ms = 0,
                                      .why = {}});
    return trace_.size() - 1;
}

void HubNetwork::settle(size_t entry, Fate fate, std::string why) {
    test::TraceEntry& settled = trace_.at(entry);
    settled.fate = fate;
    settled.at_ms = now_;
    if (!why.empty()) settled.why = std::move(why);
}

std::string HubNetwork::leg_name(const Peer& peer, Direction direction) const {
    return direction == Direction::client_to_service ? peer.name + ">service" : "service>" + peer.name;
}

std::string HubNetwork::trace_text() const {
    std::string text;
    char line[256];
    for (const test::TraceEntry& entry : trace_) {
        std::snprintf(line, sizeof line, "%8llu ms  %-24s %-16s %7zu B  %s",
                      static_cast<unsigned long long>(entry.sent_ms), entry.link.c_str(), entry.type.c_str(),
                      entry.size, FateName(entry.fate));
        text += line;
        if (entry.fate != Fate::in_flight) text += " at " + std::to_string(entry.at_ms) + " ms";
        if (!entry.why.empty()) text += " (" + entry.why + ")";
        text += '\n';
    }
    return text;
}

}  // namespace shim::online

// ---- The hub ------------------------------------------------------------------------------------

namespace shim::online::test {

struct Hub::Member {
    std::unique_ptr<Client> client;
    HubNetwork::PeerId peer = 0;
};

Hub::Hub(uint64_t seed, HubConfig config)
    : seed_(seed), network_(std::make_unique<HubNetwork>(seed, config.epoch_seconds * kMsPerSecond)) {
    if (!config.boards.empty()) {
        std::vector<BoardDef> boards;
        std::string error;
        if (!parse_board_defs(config.boards, "boards.txt", &boards, &error)) throw std::invalid_argument(error);
        if (!network_->define_boards(boards)) throw std::runtime_error("test hub: the boards cannot be kept");
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "gravnor-hub-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("test hub: cannot make a folder in " + pattern);
    folder_ = pattern;
}

Hub::~Hub() {
    for (auto& member : members_) member->client->stop();
    members_.clear();
    network_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

// Writes the client's friends list, starts it on a hub link and runs the clock until it is
// signed in.
Client& Hub::add_client(const std::string& name, const ClientOptions& options) {
    Config config;
    config.data_root = folder_ / name;
    config.account = name;
    config.service = "hub";
    config.region = options.region;
    config.sign_in_timeout_ms = 0;
    if (!options.friends.empty()) {
        const std::filesystem::path account_folder = config.data_root / "accounts" / name;
        std::filesystem::create_directories(account_folder);
        std::ofstream friends(account_folder / "friends.txt");
        friends << "gravnor-friends 1\n";
        for (const std::string& friend_name : options.friends) friends << friend_name << '\n';
    }

    auto member = std::make_unique<Member>();
    member->peer = network_->add_peer(name);
    member->client = std::make_unique<Client>();
    Client& client = *member->client;
    // The client's nonces and ticket ids come from the hub's seed too.
    client.core_->random = seeded_random_source(seed_ ^ kClientSeedStep * (member->peer + 1));
    members_.push_back(std::move(member));
    const InitResult started = client.start(config, network_->make_link(members_.back()->peer));
    if (!started.ok) throw std::runtime_error("hub client " + name + " did not start: " + started.message);
    for (uint64_t waited = 0; !client.signed_in(); waited += HubNetwork::kStepMs) {
        if (waited >= kSignInWaitMs) {
            const std::string text = trace_text();
            size_t from = text.size();
            for (size_t lines = 0; from > 0 && lines <= kTraceTailLines; --from)
                if (text[from - 1] == '\n') ++lines;
            throw std::runtime_error("hub client " + name + " did not sign in; the trace ends:\n" + text.substr(from));
        }
        advance(HubNetwork::kStepMs);
    }
    return client;
}

void Hub::advance(uint64_t ms) { network_->advance(ms); }
bool Hub::run_until_idle(uint64_t max_ms) { return network_->run_until_idle(max_ms); }
uint64_t Hub::now_ms() const { return network_->now_ms(); }

void Hub::set_link(const Client& client, Direction direction, LinkFaults faults) {
    network_->set_faults(peer_of(client), direction, faults);
}
void Hub::disconnect(const Client& client) { network_->cut(peer_of(client)); }
void Hub::reconnect(const Client& client) { network_->mend(peer_of(client)); }
void Hub::script_next(const Client& client, AnswerKind kind, int code) {
    network_->script_next(peer_of(client), kind, code);
}
void Hub::inject(const Client& client, std::span<const uint8_t> bytes, int channel) {
    network_->inject(peer_of(client), bytes, channel);
}

void Hub::inject_to_client(const Client& client, std::span<const uint8_t> bytes, int channel) {
    network_->inject_to_client(peer_of(client), bytes, channel);
}

const std::vector<TraceEntry>& Hub::trace() const { return network_->trace(); }
std::string Hub::trace_text() const { return network_->trace_text(); }

bool Hub::dump_trace(const std::filesystem::path& path) const {
    std::ofstream out(path);
    out << trace_text();
    return static_cast<bool>(out);
}

std::optional<LobbyView> Hub::lobby(OnlineId id) const { return network_->core().lobby(id); }

size_t Hub::peer_of(const Client& client) const {
    for (const auto& member : members_)
        if (member->client.get() == &client) return member->peer;
    throw std::invalid_argument("the client is not one of this hub's");
}

}  // namespace shim::online::test
