// The client's dispatch: what is delivered, when, on which thread and in which order, and the
// rule that every asynchronous operation gives exactly one result, whatever becomes of the call.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hub_fixture.h"
#include "shim/online/client.h"
#include "test_folder.h"
#include "wire.h"

namespace shim::online::dispatch_test {
namespace {
namespace fs = std::filesystem;

// The low 32 bits hold the 77, which is why a cast to uint32_t prints "lobby 77" in the first test
// below.
constexpr OnlineId kLobby = make_id(kLobbyKind, kLobbyInstance, 77);

// The account `player` under `data_root`; no service unless one is named.
Config MakeConfig(const fs::path& data_root, std::string_view service = {}, const fs::path& boards_file = {}) {
    Config config;
    config.data_root = data_root;
    config.service = std::string(service);
    config.boards_file = boards_file;
    return config;
}

// A started client in a fresh folder, with no service named, so its lobby requests are answered by
// the client's own failures and need no time or network to pass. The tests here drive it by
// calling run_callbacks themselves.
class RunningClient : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = gravnor_test::FreshTestFolder("gravnor-dispatch");
        // A fatal failure in SetUp makes gtest skip the test body but still run TearDown, so
        // TearDown has to cope with a client that did not start.
        ASSERT_TRUE(client_.start(MakeConfig(root_)).ok);
    }
    void TearDown() override {
        // The client is stopped before its folder is removed. A test may have stopped it already,
        // so this can be a second stop.
        client_.stop();
        fs::remove_all(root_);
    }

    fs::path root_;
    Client client_;
};

// Events and warnings share one queue. The request and the warning are both made before any pump,
// so the handlers must see them in the order of the calls, and neither may run from inside the
// call that caused it.
TEST_F(RunningClient, LobbyDataAnswersOnlyInsideRunCallbacksInOrder) {
    std::vector<std::string> seen;
    client_.subscribe<LobbyDataChanged>([&](const LobbyDataChanged& e) {
        seen.push_back("lobby " + std::to_string(static_cast<uint32_t>(e.lobby)) + (e.success ? " ok" : " failed"));
        EXPECT_EQ(e.subject, e.lobby);
    });
    client_.set_warning_hook([&](int severity, std::string_view text) {
        seen.push_back("warning " + std::to_string(severity) + " " + std::string(text));
    });

    // True means only that an answer will come, not that the lobby was found: with no service the
    // answer is a failure, and it still arrives as an event.
    EXPECT_TRUE(client_.request_lobby_data(kLobby));
    client_.warn(1, "late");
    EXPECT_TRUE(seen.empty());
    client_.run_callbacks();
    EXPECT_EQ(seen, (std::vector<std::string>{"lobby 77 failed", "warning 1 late"}));
    // A second pump finds the queue empty. The count stays at 2 because a delivered entry is not
    // delivered again.
    client_.run_callbacks();
    EXPECT_EQ(seen.size(), 2u);
}

// The counterpart of the test above: false promises that no event follows. The three refusals are
// for an id of 0, an id of the wrong kind, and a client that has stopped. Were one of them queued
// as well, the caller would handle the same failure twice.
TEST_F(RunningClient, RequestsThatCannotBeMadeAnswerFalseAndQueueNothing) {
    int answers = 0;
    client_.subscribe<LobbyDataChanged>([&](const LobbyDataChanged&) { ++answers; });
    EXPECT_FALSE(client_.request_lobby_data(0));
    EXPECT_FALSE(client_.request_lobby_data(make_user_id(5)));
    client_.stop();
    EXPECT_FALSE(client_.request_lobby_data(kLobby));
    // Pumping a stopped client is allowed and delivers nothing.
    client_.run_callbacks();
    EXPECT_EQ(answers, 0);
}

// Changes the subscriptions and the queue from within a delivery. Both handlers are registered for
// the event being delivered when the first one removes the second.
TEST_F(RunningClient, HandlersMayUnsubscribeAndNestedPumpsReturnAtOnce) {
    std::vector<int> calls;
    // Declared ahead of the first handler, which captures it by reference. It gets its real value
    // below, before the first pump can run that handler.
    SubscriptionId second = 0;
    client_.subscribe<LobbyDataChanged>([&](const LobbyDataChanged&) {
        calls.push_back(1);
        // On the second pump this id is already gone, so unsubscribing it again must do no harm.
        client_.unsubscribe(second);
        client_.request_lobby_data(kLobby);  // waits for the next pump
        client_.run_callbacks();             // nested: returns at once
    });
    second = client_.subscribe<LobbyDataChanged>([&](const LobbyDataChanged&) { calls.push_back(2); });

    client_.request_lobby_data(kLobby);
    client_.run_callbacks();
    // A single 1 shows three things: the removed handler was skipped for the event already under
    // way, the request made by the handler was not delivered in the same pump, and the nested pump
    // did not start the handler again, which would have recursed.
    EXPECT_EQ(calls, (std::vector<int>{1}));
    client_.run_callbacks();
    // The second pump delivers the request queued during the first, giving the second 1. That
    // handler queues yet another request, which is still waiting when TearDown stops the client.
    EXPECT_EQ(calls, (std::vector<int>{1, 1}));
}

TEST(ClientStart, FailsOnPurposeWhenTheEnvironmentAsks) {
    ::setenv("GRAVNOR_ONLINE_FAIL", "init", 1);
    // The flag is copied into the config here, so it survives the unsetenv that follows. The
    // variable is cleared at once to keep it from reaching other tests in this process.
    Config config = Config::from_environment();
    ::unsetenv("GRAVNOR_ONLINE_FAIL");
    EXPECT_TRUE(config.fail_start);
    // The environment is read anew on each call; a value cached from the call above would make
    // this fail.
    EXPECT_FALSE(Config::from_environment().fail_start);
    // Any other value is said and changes nothing.
    ::setenv("GRAVNOR_ONLINE_FAIL", "yes", 1);
    // Standard error is held back from here until GetCapturedStderr. The comparison is with the
    // whole text, so the notice must be written exactly once with nothing beside it.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Config::from_environment().fail_start);
    ::unsetenv("GRAVNOR_ONLINE_FAIL");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "GRAVNOR_ONLINE_FAIL ignored: not init\n");

    Client client;
    // The process id keeps runs side by side from sharing the folder. The test does not create it,
    // because its absence at the end is what proves that a refused start leaves nothing on disk.
    config.data_root = fs::temp_directory_path() / ("gravnor-refused-" + std::to_string(::getpid()));
    const InitResult result = client.start(config);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find("GRAVNOR_ONLINE_FAIL"), std::string::npos);
    EXPECT_FALSE(client.is_running());
    EXPECT_FALSE(fs::exists(config.data_root));
}

// Handlers run only on the thread of run_callbacks, in the order their causes were queued, while
// another thread calls into the client all the time.
TEST(ClientThreads, HandlersRunOnlyInRunCallbacksInOrderWhileAnotherThreadCalls) {
    const fs::path root = fs::temp_directory_path() / ("gravnor-threads-" + std::to_string(::getpid()));
    // Clears what an earlier run with the same process id may have left behind.
    fs::remove_all(root);
    fs::create_directories(root);
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before start is given its path.
    std::ofstream(root / "boards.txt") << "gravnor-boards 1\n";
    Client client;
    ASSERT_TRUE(client.start(MakeConfig(root, Config::kLocalService, root / "boards.txt")).ok);
    // The local service signs the client in during start; no pump has run yet.
    ASSERT_TRUE(client.signed_in());

    // Within the service's message limit, so that every request is answered.
    constexpr uint32_t kRequests = 150;
    // The test's own thread is the only one that pumps, so its id is the one each handler must
    // see.
    const std::thread::id pump = std::this_thread::get_id();
    // This list and off_thread have no lock: only the handler writes them, and the test reads them
    // after the caller has been joined. A handler run on the other thread would break that along
    // with the rule under test.
    std::vector<uint32_t> serials;
    bool off_thread = false;
    client.subscribe<LobbyDataChanged>([&](const LobbyDataChanged& e) {
        // Combined with |=, so one call on a wrong thread is remembered however many right ones
        // follow.
        off_thread |= std::this_thread::get_id() != pump;
        serials.push_back(static_cast<uint32_t>(e.lobby));
    });
    std::atomic<bool> done = false;
    // Mixes queued requests with packets and with queries that return at once, so that the pump on
    // the other thread meets calls of different kinds at arbitrary moments. Only the lobby data
    // requests are counted.
    std::thread caller([&] {
        const std::byte payload[8] = {};
        // Serials start at 1 and become the lobby numbers, so the event at index i must carry i +
        // 1: index 0 carries 1 and index 149 carries 150.
        for (uint32_t serial = 1; serial <= kRequests; ++serial) {
            EXPECT_TRUE(client.request_lobby_data(make_lobby_id(serial)));
            client.send_packet(make_user_id(serial), payload, SendMode::unreliable, 0);
            (void)client.lobby_data(make_lobby_id(serial), "key");
            (void)client.member_count(make_lobby_id(serial));
            (void)client.server_time();
        }
        done = true;
    });
    while (!done) client.run_callbacks();
    // The loop's last pump may have begun before the caller's last request. After the join nothing
    // more is sent, so the pumps below can collect what is left.
    caller.join();
    // A poll of the local link answers everything sent before it.
    client.run_callbacks();
    client.run_callbacks();
    client.stop();
    fs::remove_all(root);

    EXPECT_FALSE(off_thread);
    // Fatal, because the loop below indexes the list up to kRequests. A lost answer or a doubled
    // one also shows here as a wrong count.
    ASSERT_EQ(serials.size(), kRequests);
    for (uint32_t i = 0; i < kRequests; ++i) ASSERT_EQ(serials[i], i + 1) << "out of order at " << i;
}

// ---- Exactly one result ---------------------------------------------------------------------------

using hub_fixture::HubClientTest;

// One asynchronous operation, with what it delivers written as text.
struct Operation {
    const char* name;
    // Makes the call on `client`; `subject` is another signed-in client (for its ticket).
    std::function<void(Client& client, Client& subject, bool bad_argument, std::vector<std::string>& results)> make;
};

// Turns a result into one comparable string: code 3 with a transport failure gives "LobbyCreated 3
// transport", code 2 without one gives "LobbyCreated 2".
std::string Summary(const char* type, int code, bool transport_failed) {
    return std::string(type) + " " + std::to_string(code) + (transport_failed ? " transport" : "");
}

// Result cannot be deduced from a lambda passed as a std::function, so each caller names it, as in
// AwaitInto<LobbyCreated>.
template <class Result>
void AwaitInto(Client& client, CallId call, std::vector<std::string>& results,
               std::function<std::string(const Result&)> summary) {
    // Even a call with a bad argument returns an id other than 0; its refusal arrives as a result
    // like any other failure.
    EXPECT_NE(call, 0u);
    // The summary is copied into the handler, but the list is held by reference, so it must stay
    // in place until the result has been delivered.
    client.await_result<Result>(call, [&results, summary](const Result& r) { results.push_back(summary(r)); });
}

// The order is part of the contract: Condition::expected is matched by position, five lobby and
// ticket calls first and then seven board and file calls. An operation added or moved here needs
// the same change in Expected or BoardFailures.
const Operation kOperations[] = {
    {"create_lobby",
     [](Client& client, Client&, bool bad, std::vector<std::string>& results) {
         AwaitInto<LobbyCreated>(client, client.create_lobby(Visibility::public_lobby, bad ? 5 : 2), results,
                                 [](const LobbyCreated& r) {
                                     return Summary("LobbyCreated", static_cast<int>(r.result), r.transport_failed);
                                 });
     }},
    {"join_lobby",
     [](Client& client, Client&, bool bad, std::vector<std::string>& results) {
         // The bad argument is a well-formed id of the wrong kind, a user where a lobby is wanted.
         AwaitInto<LobbyEntered>(client, client.join_lobby(bad ? make_user_id(9) : make_lobby_id(9)), results,
                                 [](const LobbyEntered& r) {
                                     return Summary("LobbyEntered", static_cast<int>(r.response), r.transport_failed);
                                 });
     }},
    {"find_lobbies",
     [](Client& client, Client&, bool bad, std::vector<std::string>& results) {
         LobbyQuery query;
         if (bad)
             query.filters.resize(
                 LobbyQuery::kFiltersMax + 1,
                 LobbyFilter{.key = "k", .is_number = true, .number = 0, .text = {}, .compare = Compare::equal});
         AwaitInto<LobbyList>(client, client.find_lobbies(query), results,
                              [](const LobbyList& r) { return Summary("LobbyList", r.count, r.transport_failed); });
     }},
    {"request_lobby_data",
     [](Client& client, Client&, bool bad, std::vector<std::string>& results) {
         // This call returns a bool and no call id, so its answer is taken by subscription. Each
         // operation gets a client of its own, so no other operation's events land in this list.
         client.subscribe<LobbyDataChanged>([&results](const LobbyDataChanged& e) {
             results.push_back(Summary("LobbyDataChanged", e.success, false));
         });
         // A bad argument is refused at once, with nothing to deliver.
         EXPECT_EQ(client.request_lobby_data(bad ? make_user_id(9) : make_lobby_id(9)), !bad);
     }},
    {"begin_auth",
     [](Client& client, Client& subject, bool bad, std::vector<std::string>& results) {
         client.subscribe<AuthChecked>([&results](const AuthChecked& e) {
             results.push_back(Summary("AuthChecked", static_cast<int>(e.response), false));
         });
         // The buffer is larger than the ticket; issue_ticket writes the true length, and the
         // vector is then cut to it. The bad case drops one more byte, leaving a ticket that is
         // genuine except for its missing end.
         std::vector<std::byte> ticket(1024);
         uint32_t length = 0;
         EXPECT_NE(subject.issue_ticket(ticket, length), 0u);
         ticket.resize(bad ? length - 1 : length);
         client.begin_auth(ticket, subject.self_id());
     }},
    {"find_board",
     [](Client& client, Client&, bool bad, std::vector<std::string>& results) {
         // Either a name one character over the limit or the valid name "bbbb".
         AwaitInto<BoardFound>(client, client.find_board(std::string(bad ? Client::kBoardNameMax + 1 : 4, 'b')),
                               results,
                               [](const BoardFound& r) { return Summary("BoardFound", r.found, r.transport_failed); });
     }},
    {"find_or_create_board",
     [](Client& client, Client&, bool bad, std::vector<std::string>& results) {
         AwaitInto<BoardFound>(
             client, client.find_or_create_board("Board", bad ? Sort::none : Sort::ascending, Display::number), results,
             [](const BoardFound& r) { return Summary("BoardFound", r.found, r.transport_failed); });
     }},
    {"upload_score",
     [](Client& client, Client&, bool bad, std::vector<std::string>& results) {
         // Parentheses matter: they make a vector of that many ones, whereas braces would list two
         // elements, the count and 1.
         const std::vector<int32_t> details(bad ? Client::kScoreDetailsMax + 1 : 2, 1);
         AwaitInto<ScoreUploaded>(
             client, client.upload_score(9, Method::keep_best, 1, details), results,
             [](const ScoreUploaded& r) { return Summary("ScoreUploaded", r.success, r.transport_failed); });
     }},
    {"download_entries",
     [](Client& client, Client&, bool bad, std::vector<std::string>& results) {
         AwaitInto<EntriesDownloaded>(
             client, client.download_entries(bad ? 0 : 9, Range::global, 1, 10), results,
             [](const EntriesDownloaded& r) { return Summary("EntriesDownloaded", r.count, r.transport_failed); });
     }},
    {"attach_file",
     [](Client& client, Client&, bool bad, std::vector<std::string>& results) {
         AwaitInto<FileAttached>(client, client.attach_file(9, bad ? kNoFile : 9), results, [](const FileAttached& r) {
             return Summary("FileAttached", static_cast<int>(r.result), r.transport_failed);
         });
     }},
    {"share_file",
     [](Client& client, Client&, bool bad, std::vector<std::string>& results) {
         const std::byte content[] = {std::byte{1}, std::byte{2}};
         // Writing the file succeeds under every condition, even without a connection. Only the
         // sharing that follows depends on the service.
         EXPECT_TRUE(client.write_file("shared.rep", content));
         AwaitInto<FileShared>(
             client, client.share_file(bad ? "shared:rep" : "shared.rep"), results,
             [](const FileShared& r) { return Summary("FileShared", static_cast<int>(r.result), r.transport_failed); });
     }},
    {"download_shared",
     [](Client& client, Client&, bool bad, std::vector<std::string>& results) {
         AwaitInto<SharedDownloaded>(
             client, client.download_shared(bad ? kNoFile : 9), results, [](const SharedDownloaded& r) {
                 return Summary("SharedDownloaded", static_cast<int>(r.result), r.transport_failed);
             });
     }},
};

// What the board and shared-file calls give when they fail: code 3 without a connection, 16 after
// the timeout, 2 on a bad argument or an invalid reply; the results without a result field say
// transport_failed.
std::vector<std::string> BoardFailures(int code) {
    // Code 2 comes from a refusal, not from the connection, so it has no transport mark.
    // BoardFailures(16) gives "FileAttached 16 transport" and BoardFailures(2) gives "FileAttached
    // 2", while the first four strings are the same for every code.
    const std::string transport = code == 2 ? "" : " transport";
    const std::string c = std::to_string(code);
    return {"BoardFound 0 transport",           "BoardFound 0 transport",        "ScoreUploaded 0 transport",
            "EntriesDownloaded 0 transport",    "FileAttached " + c + transport, "FileShared " + c + transport,
            "SharedDownloaded " + c + transport};
}

// The lobby and ticket calls' expected results, then the board calls'.
std::vector<std::string> Expected(std::vector<std::string> lobby_calls, int board_code) {
    const std::vector<std::string> boards = BoardFailures(board_code);
    lobby_calls.insert(lobby_calls.end(), boards.begin(), boards.end());
    return lobby_calls;
}

// One way for a call to go wrong, applied to each operation in turn. Either hook may be left
// empty. An empty string in `expected` means that nothing at all may be delivered.
struct Condition {
    const char* what;
    bool bad_argument;
    // What happens to the client before (`before`) and after (`after`) the call.
    std::function<void(HubClientTest&, test::Hub&, Client&)> before;
    // Runs straight after the call, before any further frame, so it can overtake the service's
    // answer.
    std::function<void(HubClientTest&, test::Hub&, Client&)> after;
    std::vector<std::string> expected;  // by operation, in kOperations' order
};

class ExactlyOneResult : public HubClientTest {
public:
    // Gives every operation two new clients, so that a cut link, a subscription or an outstanding
    // call from one cannot affect the next.
    void Run(const Condition& condition) {
        int number = 0;
        for (const Operation& operation : kOperations) {
            SCOPED_TRACE(std::string(condition.what) + ": " + operation.name);
            const std::string suffix = std::to_string(++number);
            Client& subject = Add("subject" + suffix);
            Client& client = Add("caller" + suffix);
            // Handlers keep this reference while later operations add their own lists. A deque
            // leaves existing elements in place when it grows at the end; a vector could move
            // them.
            std::vector<std::string>& results = results_.emplace_back();
            if (condition.before) condition.before(*this, hub_, client);
            operation.make(client, subject, condition.bad_argument, results);
            if (condition.after) condition.after(*this, hub_, client);
            // Long enough for any answer, failure or timeout, and for a late reply to come.
            Frames(Client::kCallTimeoutMs + Client::kCallTimeoutMs / 2);
            // `number` was already raised for this operation, so the first one reads index 0.
            const std::string& expected = condition.expected[static_cast<size_t>(number - 1)];
            // Comparing the whole list catches a missing result, a wrong one and a second one
            // alike.
            EXPECT_EQ(results, expected.empty() ? std::vector<std::string>{} : std::vector<std::string>{expected});
        }
    }

private:
    std::deque<std::vector<std::string>> results_;  // as long as the clients that write them
};

// Has the signature of Condition's hooks, so it serves directly as `after` and is called from
// within a `before`. The client learns of the cut only when the peer timeout passes, hence the
// wait of that time plus four frames.
void CutAndWait(HubClientTest& test, test::Hub& hub, Client& client) {
    hub.disconnect(client);
    test.Frames(test::Hub::kPeerTimeoutMs + hub_fixture::kFrameMs * 4);
}

TEST_F(ExactlyOneResult, WhenNotSignedIn) {
    Run({"not signed in",
         false,
         [](HubClientTest& t, test::Hub& hub, Client& client) {
             // The check after the cut secures the premise: a client still signed in would be
             // testing another condition.
             CutAndWait(t, hub, client);
             EXPECT_FALSE(client.signed_in());
         },
         {},
         Expected({"LobbyCreated 3 transport", "LobbyEntered 5 transport", "LobbyList 0 transport",
                   "LobbyDataChanged 0", "AuthChecked 1"},
                  3)});
}

// The empty string belongs to request_lobby_data, which refuses through its return value and so
// owes no event. The other calls still deliver one result each.
TEST_F(ExactlyOneResult, WithABadArgument) {
    Run({"bad argument",
         true,
         {},
         {},
         Expected({"LobbyCreated 2", "LobbyEntered 5 transport", "LobbyList 0 transport", "", "AuthChecked 7"}, 2)});
}

// The same results as when not signed in, reached another way: here the calls are already
// outstanding when the link is cut, and the loss must finish each of them once.
TEST_F(ExactlyOneResult, WhenTheConnectionDropsMidCall) {
    Run({"dropped mid-call",
         false,
         {},
         CutAndWait,
         Expected({"LobbyCreated 3 transport", "LobbyEntered 5 transport", "LobbyList 0 transport",
                   "LobbyDataChanged 0", "AuthChecked 1"},
                  3)});
}

// The requests reach the service only after the calls timed out: the late replies are dropped.
TEST_F(ExactlyOneResult, WhenNoAnswerComesInTime) {
    // Run goes on for one and a half timeouts, so the late request gets through within it only
    // while 3000 is less than half of kCallTimeoutMs. With a shorter timeout the test would still
    // pass but no longer see a late reply.
    const uint32_t late = Client::kCallTimeoutMs + 3000;
    Run({"timed out",
         false,
         [late](HubClientTest&, test::Hub& hub, Client& client) {
             // Equal minimum and maximum make the delay fixed. It is set after the client has
             // signed in and slows only what the client sends.
             hub.set_link(client, test::Direction::client_to_service, {.delay_min_ms = late, .delay_max_ms = late});
         },
         {},
         Expected({"LobbyCreated 16 transport", "LobbyEntered 5 transport", "LobbyList 0 transport",
                   "LobbyDataChanged 0", "AuthChecked 1"},
                  16)});
}

// A reply the codec refuses (here: a body cut off after the envelope, sent for every request id
// the client may have used) fails the call it names; the service's real answer, coming later,
// is dropped.
TEST_F(ExactlyOneResult, WhenTheReplyIsInvalid) {
    Run({"invalid reply",
         false,
         {},
         [](HubClientTest&, test::Hub& hub, Client& client) {
             // The test cannot see which request id the call was given, so it tries 1 to 64. The
             // range has to cover the ids a new client has used up to this call.
             constexpr uint32_t kRequestIdsTried = 64;
             for (uint32_t id = 1; id <= kRequestIdsTried; ++id) {
                 std::vector<uint8_t> cut = wire::encode(
                     {.request_id = id, .body = wire::LobbyCreated{.result = Result::ok, .lobby = make_lobby_id(1)}});
                 // Keeps the envelope with its request id and drops the body, so the client can
                 // still tell which call the broken reply belongs to.
                 cut.resize(wire::kEnvelopeSize);
                 hub.inject_to_client(client, cut);
             }
         },
         Expected({"LobbyCreated 2", "LobbyEntered 5 transport", "LobbyList 0 transport", "LobbyDataChanged 0",
                   "AuthChecked 7"},
                  2)});
}

// Unsolicited messages the codec refuses change nothing and are told once a second at most.
TEST_F(HubClientTest, InvalidMessagesFromTheServiceChangeNothingAndAreToldOnce) {
    Client& alice = Add("alice");
    const std::optional<LobbyCreated> created =
        Await<LobbyCreated>(alice, alice.create_lobby(Visibility::public_lobby, 2));
    ASSERT_TRUE(created && created->result == Result::ok);
    const OnlineId lobby = created->lobby;
    std::vector<std::string> warnings;
    alice.set_warning_hook([&](int, std::string_view text) { warnings.emplace_back(text); });
    hub_fixture::Recorder<LobbyDataChanged> changes(alice);

    // Builds a valid message without a request id, one the client never asked for. The bad ones
    // below differ from it in one respect each.
    const auto data = [&](std::string key) {
        return wire::encode(
            {.body = wire::LobbyData{.lobby = lobby, .subject = lobby, .data = {{std::move(key), "v"}}}});
    };
    std::vector<uint8_t> trailing = data("key");
    trailing.push_back(0);
    // The escape ends before the y, which is no hex digit, so the key has three characters: k, the
    // control byte and y.
    const std::vector<uint8_t> control_byte = data("k\x01y");
    const std::vector<uint8_t> wrong_channel = data("key");
    hub_.inject_to_client(alice, trailing);
    hub_.inject_to_client(alice, control_byte);
    // The bytes are valid; only the channel is wrong.
    hub_.inject_to_client(alice, wrong_channel, wire::kRelayReliableChannel);
    Settle();
    EXPECT_TRUE(changes.seen.empty());
    EXPECT_EQ(alice.lobby_data(lobby, "key"), "");
    // Three refusals but one warning, since they all fall within the same second.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("invalid message"), std::string::npos) << warnings[0];

    // The same message on the usual channel is accepted, which shows that the refusals were due to
    // the defects and that the connection outlived them.
    hub_.inject_to_client(alice, data("key"));
    Settle();
    EXPECT_EQ(changes.seen.size(), 1u);
    EXPECT_EQ(alice.lobby_data(lobby, "key"), "v");
}

TEST_F(ExactlyOneResult, CallIdsAreNeverZeroAndTheCallsOutstandingAreBounded) {
    Client& client = Add("busy");
    // Holds the requests back for a second, so none can be answered and free a place while the
    // loop fills the limit.
    hub_.set_link(client, test::Direction::client_to_service, {.delay_min_ms = 1000, .delay_max_ms = 1000});
    std::vector<LobbyEntered> entered;
    // Runs to the limit inclusive, one call too many. Lobby numbers are i + 1, so the refused call
    // is the one for kCallsOutstandingMax + 1.
    for (int i = 0; i <= Client::kCallsOutstandingMax; ++i) {
        const CallId call = client.join_lobby(make_lobby_id(static_cast<uint32_t>(i + 1)));
        ASSERT_NE(call, 0u);
        client.await_result<LobbyEntered>(call, [&](const LobbyEntered& e) { entered.push_back(e); });
    }
    Frame();
    ASSERT_EQ(entered.size(), 1u);  // the one over the limit, at once
    EXPECT_EQ(entered[0].lobby, make_lobby_id(Client::kCallsOutstandingMax + 1));
    EXPECT_TRUE(entered[0].transport_failed);
    // The service answers what its message limit lets through; the rest time out. One each.
    Frames(Client::kCallTimeoutMs + 1000);
    std::set<OnlineId> lobbies;
    for (const LobbyEntered& e : entered) lobbies.insert(e.lobby);
    EXPECT_EQ(entered.size(), static_cast<size_t>(Client::kCallsOutstandingMax) + 1);
    // The set drops duplicates, so equal sizes mean that no lobby was answered twice; with the
    // count above, each call has exactly one result.
    EXPECT_EQ(lobbies.size(), entered.size());
    // Index 0 is the refused call, so index 1 is the first of the delayed ones, and it carries the
    // service's own answer, not a timeout.
    EXPECT_EQ(entered[1].response, EnterResponse::no_such_lobby);
}

// A lost connection takes what belonged to it: each lobby reports every other member as
// disconnected and is dropped, each open session fails once, and sign-in is lost and then gained
// again by the link's retry.
TEST_F(HubClientTest, ALostConnectionTakesItsLobbiesAndSessionsWithIt) {
    Client& alice = Add("alice");
    Client& bob = Add("bob");
    std::optional<LobbyCreated> created = Await<LobbyCreated>(alice, alice.create_lobby(Visibility::public_lobby, 2));
    ASSERT_TRUE(created && created->result == Result::ok);
    const OnlineId lobby = created->lobby;
    ASSERT_TRUE(Await<LobbyEntered>(bob, bob.join_lobby(lobby)));
    const std::byte hello[] = {std::byte{1}};
    // Opens a session between the two, so that the lost connection has one to fail.
    ASSERT_TRUE(alice.send_packet(bob.self_id(), hello, SendMode::reliable, 0));
    Settle();
    ASSERT_EQ(alice.member_count(lobby), 2);

    // The recorders start only now, so the events of the joining do not enter the counts below.
    hub_fixture::Recorder<LobbyMembersChanged> members(alice);
    hub_fixture::Recorder<SessionFailed> sessions(alice);
    hub_fixture::Recorder<SignInChanged> sign_in(alice);
    std::vector<std::string> warnings;
    alice.set_warning_hook([&](int, std::string_view text) { warnings.emplace_back(text); });
    hub_.disconnect(alice);
    Frames(test::Hub::kPeerTimeoutMs + hub_fixture::kFrameMs * 4);

    EXPECT_FALSE(alice.signed_in());
    // One event, for bob; alice gets none about herself.
    ASSERT_EQ(members.seen.size(), 1u);
    EXPECT_EQ(members.seen[0].lobby, lobby);
    EXPECT_EQ(members.seen[0].changed, bob.self_id());
    EXPECT_EQ(members.seen[0].change, static_cast<uint8_t>(MemberChange::disconnected));
    EXPECT_EQ(alice.member_count(lobby), 0);
    // The lobby is already gone from the client, so there is nothing left to leave.
    EXPECT_FALSE(alice.leave_lobby(lobby));
    ASSERT_EQ(sessions.seen.size(), 1u);
    EXPECT_EQ(sessions.seen[0].peer, bob.self_id());
    EXPECT_EQ(sessions.seen[0].error, SessionError::timeout);
    ASSERT_EQ(sign_in.seen.size(), 1u);
    EXPECT_FALSE(sign_in.seen[0].signed_in);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("lost the connection"), std::string::npos) << warnings[0];

    hub_.reconnect(alice);
    // Waits longer than one retry interval, with a second to spare for the sign-in itself.
    Frames(Client::kSignInRetryMs + 1000);
    EXPECT_TRUE(alice.signed_in());
    ASSERT_EQ(sign_in.seen.size(), 2u);
    EXPECT_TRUE(sign_in.seen[1].signed_in);
    // Signing in again must not report the old session's failure a second time.
    EXPECT_EQ(sessions.seen.size(), 1u);
}

// ---- Awaited results, friends and invitations -------------------------------------------------

TEST_F(RunningClient, AResultReachesItsAwaiterOnceAndAnUnawaitedOneIsDropped) {
    std::vector<std::string> seen;
    const CallId awaited = client_.create_lobby(Visibility::public_lobby, 2);  // no service: fails at once
    const CallId cancelled = client_.create_lobby(Visibility::public_lobby, 2);
    // Its result is a LobbyCreated but it is awaited below as a LobbyList. The types do not match,
    // so the handler must not run and the result is dropped.
    const CallId other_type = client_.create_lobby(Visibility::public_lobby, 2);
    EXPECT_NE(awaited, cancelled);
    // The call has already failed, yet awaiting it now is in time, because results are handed out
    // only by run_callbacks.
    client_.await_result<LobbyCreated>(awaited, [&](const LobbyCreated& r) {
        seen.push_back("awaited " + std::to_string(static_cast<int>(r.result)));
    });
    client_.await_result<LobbyCreated>(cancelled, [&](const LobbyCreated&) { seen.push_back("cancelled"); });
    client_.cancel_await(cancelled);
    client_.await_result<LobbyList>(other_type, [&](const LobbyList&) { seen.push_back("other type"); });
    client_.run_callbacks();
    // Shows that the dropped results do not turn up later and that the awaited one is not
    // repeated.
    client_.run_callbacks();
    EXPECT_EQ(seen, (std::vector<std::string>{"awaited 3"}));
}

// Invitations go to every resolved friend; one arrives only from a user on the invitee's list.
// A friend's name is resolved at sign-in, so a friend bound later is known from the next one.
TEST_F(HubClientTest, InvitationsGoToFriendsAndComeOnlyFromFriends) {
    // Bob has not signed in yet, so his name cannot be resolved here, and "nobody" never signs in
    // at all. Bob, who comes next, finds alice already bound.
    Client& alice = Add("alice", {.region = 0, .friends = {"bob", "nobody"}});
    Client& bob = Add("bob", {.region = 0, .friends = {"alice"}});
    // The friendship is one-sided: carol lists bob, but bob does not list her, so her invitation
    // must not reach him.
    Client& carol = Add("carol", {.region = 0, .friends = {"bob"}});
    // Names are resolved at sign-in: alice signs in again, now that bob's name is bound.
    EXPECT_FALSE(alice.is_friend(bob.self_id(), 1));
    hub_.disconnect(alice);
    Frames(test::Hub::kPeerTimeoutMs + hub_fixture::kFrameMs * 4);
    hub_.reconnect(alice);
    Frames(Client::kSignInRetryMs + 1000);
    ASSERT_TRUE(alice.signed_in());
    EXPECT_TRUE(alice.is_friend(bob.self_id(), 1));
    // The same user is a friend for 1 but not for 0, so the second argument takes part in the
    // answer.
    EXPECT_FALSE(alice.is_friend(bob.self_id(), 0));
    EXPECT_FALSE(alice.is_friend(carol.self_id(), 1));
    EXPECT_EQ(alice.user_name(bob.self_id()), "bob");

    hub_fixture::Recorder<LobbyInvited> invited(bob);
    std::vector<std::string> warnings;
    // Only alice's warnings are collected; what carol's client says does not count towards the one
    // expected.
    alice.set_warning_hook([&](int, std::string_view text) { warnings.emplace_back(text); });
    for (Client* host : {&alice, &carol}) {
        std::optional<LobbyCreated> created =
            Await<LobbyCreated>(*host, host->create_lobby(Visibility::private_lobby, 2));
        ASSERT_TRUE(created && created->result == Result::ok);
        host->invite_friends_to_lobby(created->lobby);
        // Lets each host's invitation arrive before the next host acts, so that an invitation from
        // carol would show up in bob's count.
        Settle();
    }
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find(" sent to: bob"), std::string::npos) << warnings[0];
    ASSERT_EQ(invited.seen.size(), 1u);
    EXPECT_EQ(invited.seen[0].inviter, alice.self_id());
    EXPECT_EQ(bob.user_name(alice.self_id()), "alice");
}

}  // namespace
}  // namespace shim::online::dispatch_test
