#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "account.h"
#include "file_store.h"
#include "shim/online/client.h"

namespace shim::online {
namespace {
namespace fs = std::filesystem;

std::span<const std::byte> Bytes(const std::string& text) { return std::as_bytes(std::span(text)); }

std::string ReadAll(Client& client, const std::string& name) {
    std::vector<std::byte> buffer(64);
    const int32_t n = client.read_file(name, buffer);
    return std::string(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(n));
}

class TempRoot : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("gravnor-online-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
    }
    void TearDown() override { fs::remove_all(root_); }
    Config MakeConfig(const std::string& account = "player") const { return {root_ / "gravnor", account}; }

    fs::path root_;
};

TEST(FileStoreNames, NormalisesOrRejects) {
    const struct {
        const char* given;
        const char* normalised;  // null: rejected
    } kCases[] = {
        {"GRAVNOR\\Input.Config", "gravnor/input.config"},
        {"//profile.dat", "profile.dat"},
        {"a/b/c.bin", "a/b/c.bin"},
        {"", nullptr},
        {"///", nullptr},
        {"a//b", nullptr},
        {"a/./b", nullptr},
        {"../escape", nullptr},
        {"dir/..", nullptr},
        {"with space", nullptr},
        {"colon:name", nullptr},
        {"star*", nullptr},
        {"tab\tname", nullptr},
        {"\xC3\xA9t\xC3\xA9", nullptr},
    };
    for (const auto& c : kCases) {
        const auto got = FileStore::normalise_name(c.given);
        if (c.normalised) {
            ASSERT_TRUE(got.has_value()) << c.given;
            EXPECT_EQ(*got, c.normalised);
        } else {
            EXPECT_FALSE(got.has_value()) << c.given;
        }
    }
    EXPECT_TRUE(FileStore::normalise_name(std::string(80, 'a')).has_value());
    EXPECT_FALSE(FileStore::normalise_name(std::string(81, 'a')).has_value());
    EXPECT_EQ(FileStore::disk_name("gravnor/input.config"), "gravnor%2Finput.config");
    EXPECT_EQ(FileStore::name_from_disk("gravnor%2Finput.config"), "gravnor/input.config");
    EXPECT_FALSE(FileStore::name_from_disk("bad%2").has_value());
    EXPECT_FALSE(FileStore::name_from_disk("UPPER").has_value());
}

TEST_F(TempRoot, FilesRoundTripAndAreListedByNormalisedName) {
    Client client;
    ASSERT_TRUE(client.start(MakeConfig()).ok);
    EXPECT_TRUE(client.write_file("Gravnor/Input.config", Bytes("bindings")));
    EXPECT_TRUE(client.write_file("PROFILE.DAT", Bytes("p")));
    EXPECT_EQ(ReadAll(client, "gravnor/input.config"), "bindings");
    EXPECT_EQ(ReadAll(client, "missing"), "");

    ASSERT_EQ(client.file_count(), 2);
    int32_t size = 0;
    EXPECT_EQ(client.file_name_at(0, size), "gravnor/input.config");
    EXPECT_EQ(size, 8);
    EXPECT_EQ(client.file_name_at(1, size), "profile.dat");
    EXPECT_EQ(client.file_name_at(2, size), "");
    EXPECT_NEAR(client.file_time("profile.dat"), client.server_time(), 5);

    EXPECT_TRUE(client.write_file("profile.dat", Bytes("second")));
    EXPECT_EQ(ReadAll(client, "PROFILE.DAT"), "second");
    EXPECT_TRUE(client.delete_file("profile.dat"));
    EXPECT_FALSE(client.delete_file("profile.dat"));
    EXPECT_EQ(client.file_count(), 1);
    EXPECT_FALSE(client.write_file("../outside", Bytes("x")));
    EXPECT_FALSE(fs::exists(root_ / "gravnor" / "accounts" / "outside"));
}

TEST_F(TempRoot, FailedOrRefusedWriteLeavesThePreviousFile) {
    Client client;
    ASSERT_TRUE(client.start(MakeConfig()).ok);
    ASSERT_TRUE(client.write_file("save.bin", Bytes("old")));

    std::string too_big(FileStore::kMaxFileBytes + 1, 'x');
    EXPECT_FALSE(client.write_file("save.bin", Bytes(too_big)));
    EXPECT_EQ(ReadAll(client, "save.bin"), "old");

    // The temporary folder replaced by a plain file: the write cannot even start.
    const fs::path temporary = root_ / "gravnor" / "accounts" / "player" / "storage.tmp";
    fs::remove_all(temporary);
    std::ofstream(temporary) << "in the way";
    EXPECT_FALSE(client.write_file("save.bin", Bytes("new")));
    EXPECT_EQ(ReadAll(client, "save.bin"), "old");
}

TEST_F(TempRoot, WritersOnSeveralThreadsEachLeaveAWholeFile) {
    Client client;
    ASSERT_TRUE(client.start(MakeConfig()).ok);
    std::vector<std::thread> writers;
    for (char fill : {'a', 'b', 'c', 'd'}) {
        writers.emplace_back([&client, fill] {
            const std::string text(4096, fill);
            for (int i = 0; i < 8; ++i) EXPECT_TRUE(client.write_file("shared.bin", Bytes(text)));
        });
    }
    for (std::thread& writer : writers) writer.join();
    std::vector<std::byte> buffer(8192);
    ASSERT_EQ(client.read_file("shared.bin", buffer), 4096);
    for (size_t i = 1; i < 4096; ++i) ASSERT_EQ(buffer[i], buffer[0]) << i;
    EXPECT_EQ(client.file_count(), 1);
}

TEST_F(TempRoot, AccountIsMadeOnceAndHeldByOneGame) {
    OnlineId first_id = 0;
    {
        Client client;
        ASSERT_TRUE(client.start(MakeConfig("alice")).ok);
        first_id = client.self_id();
        EXPECT_TRUE(is_user_id(first_id));
        EXPECT_EQ(client.persona_name(), "alice");

        Client second;
        const InitResult busy = second.start(MakeConfig("alice"));
        EXPECT_FALSE(busy.ok);
        EXPECT_NE(busy.message.find("in use by another running game"), std::string::npos);
    }
    Client again;
    ASSERT_TRUE(again.start(MakeConfig("alice")).ok);
    EXPECT_EQ(again.self_id(), first_id);
    const auto mode = fs::status(root_ / "gravnor" / "accounts" / "alice").permissions();
    EXPECT_EQ(mode & fs::perms::all, fs::perms::owner_all);
}

TEST_F(TempRoot, BadNamesAndDamagedIdentityFailStart) {
    Client client;
    EXPECT_FALSE(client.start(MakeConfig("no/slash")).ok);
    EXPECT_FALSE(client.start(MakeConfig(std::string(32, 'a'))).ok);

    const fs::path folder = root_ / "gravnor" / "accounts" / "bob";
    fs::create_directories(folder);
    std::ofstream(folder / "account.txt") << "gravnor-account 1\nid 12\nname bob\n";
    const InitResult result = client.start(MakeConfig("bob"));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.message.rfind("account.txt:2:", 0), 0u) << result.message;
    EXPECT_FALSE(client.is_running());
}

TEST_F(TempRoot, ConfigReadsTheEnvironment) {
    ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
    ::setenv("GRAVNOR_ACCOUNT", "carol", 1);
    const Config config = Config::from_environment();
    EXPECT_EQ(config.data_root, root_ / "gravnor");
    EXPECT_EQ(config.account, "carol");
    ::unsetenv("GRAVNOR_ACCOUNT");
    ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace shim::online
