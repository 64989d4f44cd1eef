#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shim/online/client.h"

namespace shim::online {
namespace {
namespace fs = std::filesystem;

constexpr OnlineId kLobby = make_id(kLobbyKind, kLobbyInstance, 77);

class RunningClient : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("gravnor-dispatch-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        ASSERT_TRUE(client_.start({root_, "player"}).ok);
    }
    void TearDown() override {
        client_.stop();
        fs::remove_all(root_);
    }

    fs::path root_;
    Client client_;
};

TEST_F(RunningClient, LobbyDataAnswersOnlyInsideRunCallbacksInOrder) {
    std::vector<std::string> seen;
    client_.subscribe<LobbyDataChanged>([&](const LobbyDataChanged& e) {
        seen.push_back("lobby " + std::to_string(static_cast<uint32_t>(e.lobby)) + (e.success ? " ok" : " failed"));
        EXPECT_EQ(e.subject, e.lobby);
    });
    client_.set_warning_hook([&](int severity, std::string_view text) {
        seen.push_back("warning " + std::to_string(severity) + " " + std::string(text));
    });

    EXPECT_TRUE(client_.request_lobby_data(kLobby));
    client_.warn(1, "late");
    EXPECT_TRUE(seen.empty());
    client_.run_callbacks();
    EXPECT_EQ(seen, (std::vector<std::string>{"lobby 77 failed", "warning 1 late"}));
    client_.run_callbacks();
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(RunningClient, RequestsThatCannotBeMadeAnswerFalseAndQueueNothing) {
    int answers = 0;
    client_.subscribe<LobbyDataChanged>([&](const LobbyDataChanged&) { ++answers; });
    EXPECT_FALSE(client_.request_lobby_data(0));
    EXPECT_FALSE(client_.request_lobby_data(make_user_id(5)));
    client_.stop();
    EXPECT_FALSE(client_.request_lobby_data(kLobby));
    client_.run_callbacks();
    EXPECT_EQ(answers, 0);
}

TEST_F(RunningClient, HandlersMayUnsubscribeAndNestedPumpsReturnAtOnce) {
    std::vector<int> calls;
    SubscriptionId second = 0;
    client_.subscribe<LobbyDataChanged>([&](const LobbyDataChanged&) {
        calls.push_back(1);
        client_.unsubscribe(second);
        client_.request_lobby_data(kLobby);  // waits for the next pump
        client_.run_callbacks();             // nested: returns at once
    });
    second = client_.subscribe<LobbyDataChanged>([&](const LobbyDataChanged&) { calls.push_back(2); });

    client_.request_lobby_data(kLobby);
    client_.run_callbacks();
    EXPECT_EQ(calls, (std::vector<int>{1}));
    client_.run_callbacks();
    EXPECT_EQ(calls, (std::vector<int>{1, 1}));
}

TEST(ClientStart, FailsOnPurposeWhenTheEnvironmentAsks) {
    ::setenv("GRAVNOR_ONLINE_FAIL", "init", 1);
    Config config = Config::from_environment();
    ::unsetenv("GRAVNOR_ONLINE_FAIL");
    EXPECT_TRUE(config.fail_start);
    EXPECT_FALSE(Config::from_environment().fail_start);
    // Any other value is said and changes nothing.
    ::setenv("GRAVNOR_ONLINE_FAIL", "yes", 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Config::from_environment().fail_start);
    ::unsetenv("GRAVNOR_ONLINE_FAIL");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "GRAVNOR_ONLINE_FAIL ignored: not init\n");

    Client client;
    config.data_root = fs::temp_directory_path() / ("gravnor-refused-" + std::to_string(::getpid()));
    const InitResult result = client.start(config);
    EXPECT_FALSE(result.ok);
    EXPECT_NE(result.message.find("GRAVNOR_ONLINE_FAIL"), std::string::npos);
    EXPECT_FALSE(client.is_running());
    EXPECT_FALSE(fs::exists(config.data_root));
}

}  // namespace
}  // namespace shim::online
