// The service's fuzzing steps: the core's handling of what signed-in clients send once the codec
// has judged it, and the records file's rows as the service reads them back.
#include <sodium.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "auth.h"
#include "media_fuzz.h"
#include "service_core.h"
#include "service_records_sqlite.h"
#include "wire.h"

namespace media_fuzz {
namespace {

namespace online = shim::online;
namespace wire = shim::online::wire;

// The service clock at the start of a step, and how far a tick record moves it per unit.
constexpr uint64_t kStartMs = 1'700'000'000'000;
constexpr uint64_t kTickUnitMs = 250;
// The seed of the core's random source: a step replays the same ids and nonces every run.
constexpr uint64_t kRandomSeed = 92;
// The clients signed in before the records are played; the record's low bits pick one, and the
// value past the last is a tick.
constexpr int kClients = 3;
constexpr uint8_t kTickRecord = 3;
// The board the seed session makes.
constexpr const char* kBoardName = "fuzz board";

// Every client signs in with a key made from its own seed byte.
online::SecretKey ClientKey(int client) {
    unsigned char seed[crypto_sign_SEEDBYTES];
    std::fill(std::begin(seed), std::end(seed), static_cast<unsigned char>(0x40 + client));
    online::PublicKey publicKey{};
    online::SecretKey secretKey{};
    crypto_sign_seed_keypair(publicKey.data(), secretKey.data(), seed);
    return secretKey;
}

online::OnlineId ClientUser(int client) { return online::make_user_id(static_cast<uint32_t>(1000 + client)); }

// A service core on records in memory with its clients signed in through the real codec and the
// real sign-in crypto. Everything the core sends must decode as a client decodes it and go only
// to a connection it has not dropped.
class ServiceRun {
public:
    ServiceRun() {
        static const bool started = sodium_init() >= 0;
        if (!started) std::abort();
        std::string error;
        records_ = online::SqliteServiceRecords::open(online::kInMemoryRecords, &error);
        if (!records_) {
            broken = "the records in memory did not open: " + error;
            return;
        }
        core_ = std::make_unique<online::ServiceCore>(*records_, online::seeded_random_source(kRandomSeed),
                                                      [this] { return now_; });
        for (int client = 0; client < kClients; ++client) SignIn(client);
    }

    // Bytes from a client on a channel, then what the core answered.
    void Send(int client, int channel, std::span<const uint8_t> bytes) {
        core_->received(Connection(client), channel, bytes);
        Pump();
    }
    void Send(int client, wire::Body body, uint32_t requestId = 0) {
        const int channel = wire::channel_of(body);
        const std::vector<uint8_t> bytes = wire::encode({.request_id = requestId, .body = std::move(body)});
        Send(client, channel, bytes);
    }
    // Time passes and the core forgets what aged out.
    void Tick(uint64_t ms) {
        now_ += ms;
        core_->tick();
        Pump();
    }

    // What a client has been sent, decoded.
    const std::vector<wire::Message>& Inbox(int client) const { return inboxes_[static_cast<size_t>(client)]; }
    uint64_t Now() const { return now_; }
    // Whether the core refused a message as invalid.
    bool RefusedAny() const { return core_->invalid_messages() != 0; }
    bool Ready() const { return broken.empty() && core_; }

    std::string broken;

private:
    static online::ConnectionId Connection(int client) { return static_cast<online::ConnectionId>(client + 1); }

    void SignIn(int client) {
        const online::SecretKey key = ClientKey(client);
        core_->connected(Connection(client), "10.0.0." + std::to_string(client + 1) + ":7000");
        Send(client, wire::Hello{.user = ClientUser(client),
                                 .name = "fuzzer" + std::to_string(client),
                                 .region = 0,
                                 .account_key = online::public_key_of(key)});
        const wire::Challenge* challenge = nullptr;
        for (const wire::Message& message : Inbox(client))
            if (const auto* body = std::get_if<wire::Challenge>(&message.body)) challenge = body;
        if (!challenge) {
            broken = "a client got no challenge";
            return;
        }
        const online::RandomSource random =
            online::seeded_random_source(kRandomSeed + 1 + static_cast<uint64_t>(client));
        const online::Nonce clientNonce = online::make_nonce(random);
        const online::Nonce serviceNonce = challenge->service_nonce;
        Send(client,
             wire::Prove{.client_nonce = clientNonce,
                         .client_exchange_key = online::make_kx_key_pair(random).public_key,
                         .signature = online::sign_in_proof(key, serviceNonce, clientNonce, ClientUser(client))});
        if (!core_->signed_in(Connection(client))) broken = "a client did not sign in";
    }

    void Pump() {
        for (online::Outgoing& out : core_->take_output()) {
            const int client = static_cast<int>(out.connection) - 1;
            if (client < 0 || client >= kClients) {
                broken = "the core sent to a connection it was never given";
                continue;
            }
            if (dropped_.contains(client)) {
                broken = "the core sent to a connection after dropping it";
                continue;
            }
            if (out.drop) {
                dropped_.insert(client);
                continue;
            }
            wire::Decoded decoded = wire::decode(out.bytes, wire::Direction::service_to_client, out.channel);
            if (!decoded) {
                broken = "the core sent a message a client cannot decode: " + decoded.error;
                continue;
            }
            inboxes_[static_cast<size_t>(client)].push_back(std::move(*decoded.message));
        }
    }

    std::unique_ptr<online::SqliteServiceRecords> records_;
    std::unique_ptr<online::ServiceCore> core_;
    uint64_t now_ = kStartMs;
    std::vector<wire::Message> inboxes_[kClients];
    std::set<int> dropped_;
};

// Reads the records of a step's bytes: a head byte, then for a client's record a 16-bit length
// and the bytes.
class RecordReader {
public:
    explicit RecordReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool More() const { return at_ < bytes_.size(); }
    uint8_t Byte() { return More() ? bytes_[at_++] : 0; }
    std::span<const uint8_t> Run() {
        const size_t length = size_t{Byte()} | size_t{Byte()} << 8;
        const size_t taken = std::min(length, bytes_.size() - at_);
        const std::span<const uint8_t> run = bytes_.subspan(at_, taken);
        at_ += taken;
        return run;
    }
    int64_t Number() {
        uint64_t value = 0;
        for (int i = 0; i < 8; ++i) value |= uint64_t{Byte()} << (8 * i);
        return static_cast<int64_t>(value);
    }

private:
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
};

// A client's record: head = client | channel << 2; a tick: head = 3 | units << 2.
void AppendRecord(std::string& out, int client, int channel, const std::vector<uint8_t>& bytes) {
    out.push_back(static_cast<char>(client | channel << 2));
    out.push_back(static_cast<char>(bytes.size() & 0xFF));
    out.push_back(static_cast<char>(bytes.size() >> 8));
    out.append(bytes.begin(), bytes.end());
}
void AppendMessage(std::string& out, int client, const wire::Body& body, uint32_t requestId) {
    AppendRecord(out, client, wire::channel_of(body), wire::encode({.request_id = requestId, .body = body}));
}
void AppendTick(std::string& out, int units) { out.push_back(static_cast<char>(kTickRecord | units << 2)); }

// The first reply of that type a client holds, or nothing.
template <class T>
std::optional<T> FirstReply(const ServiceRun& run, int client) {
    for (const wire::Message& message : run.Inbox(client))
        if (const T* body = std::get_if<T>(&message.body)) return *body;
    return std::nullopt;
}

// A session of every client message type, each sent as a client of the game sends it, with the
// ids the core handed out on the way (a lobby, a board, a shared file, a ticket).
std::string MessagesSession() {
    ServiceRun run;
    std::string out;
    uint32_t request = 1;
    const auto send = [&](int client, const wire::Body& body, bool isRequest) {
        const uint32_t id = isRequest ? request++ : 0;
        AppendMessage(out, client, body, id);
        run.Send(client, body, id);
    };
    send(0, wire::LobbyCreate{.visibility = online::Visibility::public_lobby, .max_members = 4}, true);
    const online::OnlineId lobby = FirstReply<wire::LobbyCreated>(run, 0).value_or(wire::LobbyCreated{}).lobby;
    send(0, wire::LobbySet{.lobby = lobby, .scope = wire::DataScope::lobby, .key = "mode", .value = "versus"}, false);
    send(1,
         wire::LobbyFind{.distance = online::Distance::far,
                         .max_results = 10,
                         .filters = {{.kind = wire::FilterKind::text,
                                      .key = "mode",
                                      .compare = online::Compare::equal,
                                      .number = 0,
                                      .text = "versus"}}},
         true);
    send(1, wire::LobbyPeek{.lobby = lobby}, true);
    send(1, wire::LobbyJoin{.lobby = lobby}, true);
    send(1, wire::LobbySet{.lobby = lobby, .scope = wire::DataScope::own_member, .key = "ready", .value = "1"}, false);
    send(0, wire::LobbyInvite{.lobby = lobby, .invitee = ClientUser(2)}, false);
    send(
        0,
        wire::Relay{.target = ClientUser(1), .channel = 1, .mode = online::SendMode::reliable, .payload = {1, 2, 3, 4}},
        false);
    send(1,
         wire::Relay{.target = ClientUser(0), .channel = 0, .mode = online::SendMode::unreliable, .payload = {9, 8, 7}},
         false);
    const online::Ticket ticket = online::new_ticket(ClientUser(0), run.Now() / 1000, online::seeded_random_source(7));
    const online::TicketBytes ticketBytes = online::sign_ticket(ticket, ClientKey(0));
    send(1, wire::AuthCheck{.claimed = ClientUser(0), .ticket = {ticketBytes.begin(), ticketBytes.end()}}, true);
    send(0, wire::TicketCancel{.ticket = ticket.id}, false);
    send(2, wire::FriendsResolve{.names = {"fuzzer0", "fuzzer1", "nobody"}}, true);
    send(2,
         wire::BoardFind{
             .name = kBoardName, .create = true, .sort = online::Sort::descending, .display = online::Display::number},
         true);
    const uint64_t board = FirstReply<wire::Board>(run, 2).value_or(wire::Board{}).board;
    send(2, wire::ScoreUpload{.board = board, .method = online::Method::keep_best, .score = 1200, .details = {1, 2}},
         true);
    send(0, wire::ScoreUpload{.board = board, .method = online::Method::force, .score = 900, .details = {}}, true);
    send(2, wire::FileShare{.name = "replay.rep", .content = {5, 6, 7, 8}}, true);
    const uint64_t file = FirstReply<wire::Shared>(run, 2).value_or(wire::Shared{}).file;
    send(2, wire::FileAttach{.board = board, .file = file}, true);
    send(1, wire::EntriesGet{.board = board, .range = online::Range::global, .first = 1, .last = 10}, true);
    send(0, wire::EntriesGet{.board = board, .range = online::Range::around_user, .first = -2, .last = 2}, true);
    send(1, wire::FileGet{.file = file}, true);
    send(2, wire::StatsMirror{.stats = {{.name = "wins", .value = 3}, {.name = "losses", .value = 1}}}, false);
    AppendTick(out, 8);
    send(1, wire::LobbyLeave{.lobby = lobby}, false);
    send(0, wire::LobbyLeave{.lobby = lobby}, false);
    return out;
}

// ---- The records file's rows ----

// The tables a rows step fills and their columns.
struct Table {
    const char* insert;
    int columns;
};
constexpr Table kTables[] = {
    {"INSERT OR IGNORE INTO accounts(id, name, key, created) VALUES(?1, ?2, ?3, ?4)", 4},
    {"INSERT OR IGNORE INTO boards(id, name, sort, display) VALUES(?1, ?2, ?3, ?4)", 4},
    {"INSERT OR IGNORE INTO entries(board, user, score, details, file, updated) VALUES(?1, ?2, ?3, ?4, ?5, ?6)", 6},
    {"INSERT OR IGNORE INTO files(id, owner, name, content, created) VALUES(?1, ?2, ?3, ?4, ?5)", 5},
    {"INSERT OR IGNORE INTO stats(user, name, value) VALUES(?1, ?2, ?3)", 3},
};
enum class ValueKind : uint8_t { integer, real, text, blob, null };
constexpr int kValueKinds = 5;
// The most rows a step writes.
constexpr int kMaxRows = 64;

// The file a rows step writes, kept in memory-backed storage where the system has it.
std::filesystem::path RowsFile() {
    const std::filesystem::path folder = std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                                             : std::filesystem::temp_directory_path();
    static const std::filesystem::path path = folder / ("gravnor-rows-fuzz-" + std::to_string(::getpid()) + ".db");
    return path;
}
void RemoveRowsFile() {
    const std::string path = RowsFile().string();
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path + suffix);
}

// The most integers and texts a rows step asks the records about.
constexpr size_t kMaxAsked = 16;

// What the step asks about afterwards: the integers and texts it wrote.
struct Written {
    std::set<int64_t> numbers;
    std::set<std::string> texts;
};

// Binds one value of the record's kind; integers and texts are remembered for the look-ups.
void BindValue(sqlite3_stmt* statement, int column, RecordReader& reader, Written& written) {
    switch (static_cast<ValueKind>(reader.Byte() % kValueKinds)) {
        case ValueKind::integer: {
            const int64_t value = reader.Number();
            if (written.numbers.size() < kMaxAsked) written.numbers.insert(value);
            sqlite3_bind_int64(statement, column, value);
            return;
        }
        case ValueKind::real: {
            const int64_t bits = reader.Number();
            double value = 0;
            std::memcpy(&value, &bits, sizeof value);
            sqlite3_bind_double(statement, column, value);
            return;
        }
        case ValueKind::text: {
            const std::span<const uint8_t> run = reader.Run();
            const std::string text(run.begin(), run.end());
            if (written.texts.size() < kMaxAsked) written.texts.insert(text);
            sqlite3_bind_text(statement, column, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
            return;
        }
        case ValueKind::blob: {
            const std::span<const uint8_t> run = reader.Run();
            sqlite3_bind_blob(statement, column, run.data(), static_cast<int>(run.size()), SQLITE_TRANSIENT);
            return;
        }
        case ValueKind::null:
            sqlite3_bind_null(statement, column);
            return;
    }
}

// Writes the bytes' rows into the records file the service made, straight through SQLite, as an
// edited or damaged file would hold them.
bool WriteRows(std::span<const uint8_t> bytes, Written& written) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(RowsFile().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    RecordReader reader(bytes);
    for (int row = 0; row < kMaxRows && reader.More(); ++row) {
        const Table& table = kTables[reader.Byte() % std::size(kTables)];
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, table.insert, -1, &statement, nullptr) != SQLITE_OK) break;
        for (int column = 1; column <= table.columns; ++column) BindValue(statement, column, reader, written);
        sqlite3_step(statement);
        sqlite3_finalize(statement);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return true;
}

// A downloaded board's rows must travel to a client (board ids are never 0 on the wire).
std::string CheckRowsTravel(uint64_t board, const online::EntriesRecord& entries) {
    const std::vector<uint8_t> bytes = wire::encode(
        {.request_id = 1, .body = wire::Entries{.board = board, .total = entries.total, .rows = entries.rows}});
    if (entries.rows.size() > wire::kEntriesMax) return "a download gave more rows than the wire carries";
    if (bytes.empty()) return "a download gave rows the wire cannot carry";
    const wire::Decoded decoded = wire::decode(bytes, wire::Direction::service_to_client, wire::kControlChannel);
    return decoded ? std::string() : "a download gave rows a client cannot decode: " + decoded.error;
}

// Every read of the records over what the rows hold, and the writes that meet the rows.
std::string AskRecords(online::SqliteServiceRecords& records, const Written& written) {
    for (const std::string& text : written.texts) {
        records.account_by_name(text);
        if (const auto board = records.find_board(text, nullptr); board && board->id != 0) {
            if (board->sort == online::Sort::none || board->display == online::Display::none)
                return "a board was answered with a damaged sort or display";
        }
    }
    for (const int64_t number : written.numbers) {
        const uint64_t id = static_cast<uint64_t>(number);
        records.account_by_id(id);
        std::vector<uint8_t> content;
        records.shared_file(id, &content);
        const online::OnlineId friends[] = {id, ClientUser(0)};
        for (const online::Range range : {online::Range::global, online::Range::around_user, online::Range::friends}) {
            const online::EntriesQuery query{.board = id,
                                             .range = range,
                                             .first = range == online::Range::global ? 1 : -3,
                                             .last = range == online::Range::global ? 50 : 3,
                                             .user = id,
                                             .friends = friends};
            const auto entries = records.entries(query);
            if (entries && id != 0) {
                const std::string why = CheckRowsTravel(id, *entries);
                if (!why.empty()) return why;
            }
        }
        records.upload_score(id, id, online::Method::keep_best, 7, {}, kStartMs);
        records.attach_file(id, id, id);
    }
    const uint8_t content[] = {1, 2, 3};
    for (int i = 0; i <= online::kSharedFilesPerUserMax; ++i)
        records.share_file(ClientUser(0), "file", content, kStartMs + i);
    return {};
}

}  // namespace

Outcome ServiceMessages(std::span<const uint8_t> bytes) {
    ServiceRun run;
    if (!run.Ready()) return {.loaded = false, .broken = run.broken};
    RecordReader reader(bytes);
    while (reader.More() && run.broken.empty()) {
        const uint8_t head = reader.Byte();
        if ((head & 3) == kTickRecord) {
            run.Tick(uint64_t{head} / 4 * kTickUnitMs);
            continue;
        }
        const std::span<const uint8_t> message = reader.Run();
        run.Send(head & 3, (head >> 2) & 3, message);
    }
    return {.loaded = !run.RefusedAny(), .broken = run.broken};
}

Outcome ServiceRows(std::span<const uint8_t> bytes) {
    RemoveRowsFile();
    std::string error;
    if (!online::SqliteServiceRecords::open(RowsFile().string(), &error))
        return {.loaded = false, .broken = "the records file could not be made: " + error};
    Written written;
    if (!WriteRows(bytes, written)) return {.loaded = false, .broken = "the records file could not be edited"};
    std::string reported;
    auto records = online::SqliteServiceRecords::open(RowsFile().string(), &error, [&](const std::string& line) {
        if (reported.empty()) reported = line;
    });
    Outcome outcome;
    if (records) outcome.broken = AskRecords(*records, written);
    if (outcome.broken.empty() && (reported.find('\n') != std::string::npos))
        outcome.broken = "the records reported an error of more than one line";
    outcome.loaded = records && reported.empty();
    records.reset();
    RemoveRowsFile();
    return outcome;
}

std::vector<reader_fuzz::Seed> ServiceSeeds(std::string_view step) {
    if (step == "service_messages") return {{"session", MessagesSession()}};
    if (step != "service_rows") return {};
    // Rows of every table, each a well-formed row of the kind the service writes.
    const auto number = [](std::string& out, int64_t value) {
        out.push_back(static_cast<char>(ValueKind::integer));
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(static_cast<uint64_t>(value) >> (8 * i)));
    };
    const auto text = [](std::string& out, std::string_view value, ValueKind kind = ValueKind::text) {
        out.push_back(static_cast<char>(kind));
        out.push_back(static_cast<char>(value.size()));
        out.push_back(0);
        out.append(value);
    };
    const int64_t user = static_cast<int64_t>(ClientUser(0));
    std::string rows;
    rows.push_back(0);  // accounts
    number(rows, user);
    text(rows, "fuzzer0");
    text(rows, std::string(32, 'k'), ValueKind::blob);
    number(rows, 1'700'000'000);
    rows.push_back(1);  // boards
    number(rows, 1);
    text(rows, kBoardName);
    number(rows, static_cast<int64_t>(online::Sort::descending));
    number(rows, static_cast<int64_t>(online::Display::number));
    rows.push_back(2);  // entries
    number(rows, 1);
    number(rows, user);
    number(rows, 1200);
    text(rows, std::string(8, '\0'), ValueKind::blob);
    number(rows, 1);
    number(rows, static_cast<int64_t>(kStartMs));
    rows.push_back(3);  // files
    number(rows, 1);
    number(rows, user);
    text(rows, "replay.rep");
    text(rows, "content", ValueKind::blob);
    number(rows, static_cast<int64_t>(kStartMs));
    rows.push_back(4);  // stats
    number(rows, user);
    text(rows, "wins");
    number(rows, 3);
    return {{"rows", rows}};
}

}  // namespace media_fuzz
