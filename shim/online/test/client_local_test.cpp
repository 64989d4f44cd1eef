// The client in local mode: the service core inside the game on the account's own records file,
// signed in at once with no network; and the client's settings read from the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shim/online/client.h"
#include "test_folder.h"

namespace shim::online::local_test {
namespace {
namespace fs = std::filesystem;

constexpr const char* kBoards = "gravnor-boards 1\nboard \"Player Rank\" desc number\n";

class LocalClient : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = gravnor_test::FreshTestFolder("gravnor-local");
        std::ofstream(root_ / "boards.txt") << kBoards;
    }
    void TearDown() override {
        client_.stop();
        fs::remove_all(root_);
    }

    Config LocalConfig() const {
        Config config;
        config.data_root = root_ / "data";
        config.service = Config::kLocalService;
        config.boards_file = root_ / "boards.txt";
        return config;
    }
    fs::path AccountFolder() const { return root_ / "data" / "accounts" / "player"; }

    // The result of a call: the local service answers at the next run_callbacks.
    template <class Result>
    std::optional<Result> Await(CallId call) {
        std::optional<Result> result;
        client_.await_result<Result>(call, [&](const Result& got) { result = got; });
        client_.run_callbacks();
        return result;
    }

    fs::path root_;
    Client client_;
};

TEST_F(LocalClient, SignsInAtOnceAndServesLobbiesAlone) {
    const InitResult started = client_.start(LocalConfig());
    ASSERT_TRUE(started.ok) << started.message;
    EXPECT_TRUE(started.warnings.empty());
    EXPECT_TRUE(client_.signed_in());
    const OnlineId self = client_.self_id();

    std::vector<LobbyDataChanged> changes;
    client_.subscribe<LobbyDataChanged>([&](const LobbyDataChanged& e) { changes.push_back(e); });
    const std::optional<LobbyCreated> created = Await<LobbyCreated>(client_.create_lobby(Visibility::private_lobby, 2));
    ASSERT_TRUE(created);
    ASSERT_EQ(created->result, Result::ok);
    const OnlineId lobby = created->lobby;
    EXPECT_TRUE(is_lobby_id(lobby));
    EXPECT_EQ(client_.member_count(lobby), 1);
    EXPECT_EQ(client_.member_at(lobby, 0), self);
    EXPECT_EQ(client_.lobby_owner(lobby), self);
    EXPECT_EQ(client_.user_name(self), "player");

    // The writer gets its own change back; a peek reads any lobby, private ones too.
    EXPECT_TRUE(client_.set_lobby_data(lobby, "mode", "duel"));
    EXPECT_TRUE(client_.set_member_data(lobby, "ready", "1"));
    EXPECT_TRUE(client_.request_lobby_data(lobby));
    EXPECT_TRUE(client_.request_lobby_data(make_lobby_id(static_cast<uint32_t>(lobby) + 1)));
    EXPECT_EQ(client_.lobby_data(lobby, "mode"), "");  // nothing changes before the answers arrive
    client_.run_callbacks();
    const auto next = make_lobby_id(static_cast<uint32_t>(lobby) + 1);
    ASSERT_EQ(changes.size(), 4u);
    EXPECT_EQ(changes[0].subject, lobby);
    EXPECT_EQ(changes[1].subject, self);
    EXPECT_TRUE(changes[2].success);
    EXPECT_EQ(changes[3].lobby, next);
    EXPECT_FALSE(changes[3].success);
    EXPECT_EQ(client_.lobby_data(lobby, "mode"), "duel");
    EXPECT_EQ(client_.member_data(lobby, self, "ready"), "1");

    // The player's own lobby is never listed to it.
    const std::optional<LobbyList> list = Await<LobbyList>(client_.find_lobbies({}));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->count, 0);
    EXPECT_FALSE(list->transport_failed);

    EXPECT_TRUE(client_.leave_lobby(lobby));
    EXPECT_EQ(client_.member_count(lobby), 0);
    EXPECT_FALSE(client_.leave_lobby(lobby));
    EXPECT_FALSE(client_.set_lobby_data(lobby, "mode", "again"));
}

TEST_F(LocalClient, ASecondStartOnTheSameRecordsKeepsTheAccount) {
    ASSERT_TRUE(client_.start(LocalConfig()).ok);
    const OnlineId first = client_.self_id();
    client_.stop();
    EXPECT_TRUE(fs::exists(AccountFolder() / "local-service.db"));

    const InitResult again = client_.start(LocalConfig());
    ASSERT_TRUE(again.ok) << again.message;
    EXPECT_TRUE(again.warnings.empty());
    EXPECT_TRUE(client_.signed_in());
    EXPECT_EQ(client_.self_id(), first);
}

// Another data folder's account of the same name, on records that know the first one: refused,
// the player is told the two ways to play online (another name, or the name freed).
TEST_F(LocalClient, ANameTheRecordsGaveAnotherAccountSaysHowToPlayOnline) {
    ASSERT_TRUE(client_.start(LocalConfig()).ok);
    client_.stop();
    const fs::path records = AccountFolder() / "local-service.db";
    fs::rename(AccountFolder(), root_ / "first-player");
    fs::create_directories(AccountFolder());
    fs::copy_file(root_ / "first-player" / "local-service.db", records);

    testing::internal::CaptureStderr();
    const InitResult started = client_.start(LocalConfig());
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started.ok) << started.message;
    EXPECT_FALSE(client_.signed_in());
    ASSERT_EQ(started.warnings.size(), 1u);
    EXPECT_NE(started.warnings[0].find("refused account 'player' (the name belongs to another account); playing "
                                       "offline. To play online, start the game under a name of its own with "
                                       "GRAVNOR_ACCOUNT=NAME, or free the name on the service with "
                                       "`gravnor-service --forget-account player`"),
              std::string::npos)
        << started.warnings[0];
}

// The records bound the name to the old key: the new account is refused, plays offline, and the
// player is told where the old file is and how to free the name.
TEST_F(LocalClient, ARefusedSignInPlaysOfflineAndNamesTheKeptFile) {
    ASSERT_TRUE(client_.start(LocalConfig()).ok);
    client_.stop();
    std::ofstream(AccountFolder() / "account.txt", std::ios::trunc) << "damaged\n";

    testing::internal::CaptureStderr();
    const InitResult started = client_.start(LocalConfig());
    const std::string told = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started.ok) << started.message;
    EXPECT_FALSE(client_.signed_in());
    ASSERT_EQ(started.warnings.size(), 2u);  // the damaged file, then the refusal
    const std::string& refusal = started.warnings[1];
    EXPECT_NE(refusal.find("refused account 'player'"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find((AccountFolder() / "account.txt.damaged").string()), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("gravnor-service --forget-account player"), std::string::npos) << refusal;
    EXPECT_NE(told.find(refusal), std::string::npos);

    // Offline: calls fail at once.
    const std::optional<LobbyCreated> created = Await<LobbyCreated>(client_.create_lobby(Visibility::public_lobby, 2));
    ASSERT_TRUE(created);
    EXPECT_EQ(created->result, Result::no_connection);
}

TEST_F(LocalClient, ABadBoardsFileFailsTheStartWithItsLine) {
    std::ofstream(root_ / "boards.txt", std::ios::trunc) << "gravnor-boards 1\nboard Player\n";
    const InitResult started = client_.start(LocalConfig());
    EXPECT_FALSE(started.ok);
    EXPECT_NE(started.message.find("boards.txt:2:"), std::string::npos) << started.message;
    EXPECT_FALSE(client_.is_running());
}

// Nothing answers at the address: start goes ahead offline and says so in one line.
TEST_F(LocalClient, NoServiceAnsweringPlaysOfflineWithOneLine) {
    Config config = LocalConfig();
    config.service = "127.0.0.1:9";  // the discard port: nothing answers there
    config.sign_in_timeout_ms = 50;
    testing::internal::CaptureStderr();
    const InitResult started = client_.start(config);
    const std::string told = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(started.ok) << started.message;
    EXPECT_FALSE(client_.signed_in());
    ASSERT_EQ(started.warnings.size(), 1u);
    EXPECT_EQ(started.warnings[0], "no service answers at 127.0.0.1:9; playing offline, trying again every 5 s");
    EXPECT_EQ(told, "online: " + started.warnings[0] + "\n");
}

// ---- Settings -----------------------------------------------------------------------------------

// Sets one environment variable for a scope, then unsets it.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (value) ::setenv(name, value, 1);
    }
    ~ScopedVariable() { ::unsetenv(name_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
};

TEST(ClientConfig, ReadsEachSettingOrNamesTheMalformedOne) {
    const fs::path program_dir = "/opt/gravnor";
    struct Case {
        const char* variable;
        const char* value;  // null: unset
        std::function<bool(const Config&)> holds;
        bool malformed = false;
    };
    const Case cases[] = {
        {"GRAVNOR_SERVICE", nullptr, [](const Config& c) { return c.service == Config::kDefaultService; }},
        {"GRAVNOR_SERVICE", "local", [](const Config& c) { return c.service == "local"; }},
        {"GRAVNOR_SERVICE", "lan-host.example:5000",
         [](const Config& c) { return c.service == "lan-host.example:5000"; }},
        {"GRAVNOR_SERVICE", "10.0.0.2", {}, true},
        {"GRAVNOR_SERVICE", "10.0.0.2:0", {}, true},
        {"GRAVNOR_SERVICE", "10.0.0.2:65536", {}, true},
        {"GRAVNOR_SERVICE", "bad host:1", {}, true},
        {"GRAVNOR_REGION", nullptr, [](const Config& c) { return c.region == 0; }},
        {"GRAVNOR_REGION", "255", [](const Config& c) { return c.region == 255; }},
        {"GRAVNOR_REGION", "256", {}, true},
        {"GRAVNOR_REGION", "-1", {}, true},
        {"GRAVNOR_SIGNIN_TIMEOUT_MS", nullptr,
         [](const Config& c) { return c.sign_in_timeout_ms == Config::kDefaultSignInTimeoutMs; }},
        {"GRAVNOR_SIGNIN_TIMEOUT_MS", "0", [](const Config& c) { return c.sign_in_timeout_ms == 0; }},
        {"GRAVNOR_SIGNIN_TIMEOUT_MS", "10000", [](const Config& c) { return c.sign_in_timeout_ms == 10000; }},
        {"GRAVNOR_SIGNIN_TIMEOUT_MS", "10001", {}, true},
        {"GRAVNOR_SIGNIN_TIMEOUT_MS", "1.5", {}, true},
        {"GRAVNOR_BOARDS", nullptr,
         [&](const Config& c) { return c.boards_file == program_dir / "online" / "boards.txt"; }},
        {"GRAVNOR_BOARDS", "/srv/boards.txt", [](const Config& c) { return c.boards_file == "/srv/boards.txt"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + "=" + (c.value ? c.value : "(unset)"));
        ScopedVariable variable(c.variable, c.value);
        const Config config = Config::from_environment(program_dir);
        if (c.malformed) {
            EXPECT_NE(config.error.find(c.variable), std::string::npos) << config.error;
            // A start with a malformed setting fails with its message, before the account is touched.
            Client client;
            const InitResult started = client.start(config);
            EXPECT_FALSE(started.ok);
            EXPECT_EQ(started.message, config.error);
            EXPECT_FALSE(client.is_running());
        } else {
            EXPECT_EQ(config.error, "");
            EXPECT_TRUE(c.holds(config));
        }
    }
}

}  // namespace
}  // namespace shim::online::local_test
