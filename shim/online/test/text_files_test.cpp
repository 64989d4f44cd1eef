// The account's text files and the boards definition file: what each reads from good files, and
// the message (with its line) that each problem gives.
#include <gtest/gtest.h>

#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "account.h"
#include "board_defs.h"
#include "friends.h"
#include "test_folder.h"

namespace shim::online {
namespace {
namespace fs = std::filesystem;

// A scratch folder of the test's own, removed afterwards.
class Folder : public ::testing::Test {
protected:
    // sodium_init gives 0 on the first start and 1 when the library already runs, so every test
    // may call it again; only a negative answer stops the test before its body.
    void SetUp() override {
        ASSERT_GE(sodium_init(), 0);
        folder_ = gravnor_test::FreshTestFolder("gravnor-text");
    }
    void TearDown() override { fs::remove_all(folder_); }
    // The stream is a temporary that closes at the end of this statement, so the text is written
    // out before a test calls a reader. An existing file of that name is replaced.
    void Write(const std::string& name, const std::string& text) { std::ofstream(folder_ / name) << text; }

    fs::path folder_;
};

// ---- account.txt ----

std::string KeyHex(const SecretKey& key) {
    // Two digits for each byte and one place for the terminating zero that sodium_bin2hex writes.
    // Its digits are lower case, the form the reader accepts.
    char hex[2 * kSecretKeyBytes + 1];
    sodium_bin2hex(hex, sizeof hex, key.data(), key.size());
    return hex;
}

TEST(AccountFileText, ReadsTheIdentityAndNamesTheFirstProblem) {
    ASSERT_GE(sodium_init(), 0);
    PublicKey public_key;
    SecretKey secret_key;
    crypto_sign_keypair(public_key.data(), secret_key.data());
    const std::string key = KeyHex(secret_key);
    const OnlineId id = make_user_id(42);
    const std::string good = "gravnor-account 1\nid " + std::to_string(id) + "\nname bob\nsigning-key " + key + "\n";

    AccountFile file;
    std::string error;
    ASSERT_TRUE(parse_account_file(good, "bob", &file, &error)) << error;
    EXPECT_EQ(file.id, id);
    EXPECT_EQ(file.signing_key, secret_key);
    EXPECT_EQ(public_key_of(file.signing_key), public_key);

    std::string other_half = key;  // the public half no longer belongs to the seed
    // An Ed25519 secret key is a 32-byte seed followed by the 32-byte public key, so hex digits 64
    // to 127 are the public half and digit 70 falls in it. Swapping '0' and '1' always changes the
    // digit and keeps it valid hex, so only the match between the halves is lost.
    other_half[70] = other_half[70] == '0' ? '1' : '0';
    std::string upper = key;
    upper[0] = 'A';
    const std::string head = "gravnor-account 1\nid " + std::to_string(id) + "\nname bob\n";
    struct Case {
        std::string text, message;
    };
    const Case cases[] = {
        {"", "account.txt:0: empty file"},
        {"gravnor-account 2\n", "account.txt:1: expected 'gravnor-account 1'"},
        {"gravnor-account 1\nid " + std::to_string(make_id(kLobbyKind, kLobbyInstance, 42)) + "\n",
         "account.txt:2: id is not a user id"},
        {"gravnor-account 1\nid +" + std::to_string(id) + "\n", "account.txt:2: id is not a user id"},
        {"gravnor-account 1\nid 184467440737095516160\n", "account.txt:2: id is not a user id"},
        {"gravnor-account 1\nname alice\n", "account.txt:2: name differs from the folder name"},
        {head + "signing-key " + key.substr(2) + "\n", "account.txt:4: bad signing key"},
        {head + "signing-key " + upper + "\n", "account.txt:4: bad signing key"},
        {head + "signing-key " + other_half + "\n", "account.txt:4: bad signing key"},
        {head + "name bob\n", "account.txt:4: unexpected line"},
        {head + "\nsigning-key " + key + "\n", "account.txt:4: unexpected line"},
        {head, "account.txt:3: id, name and signing-key are each needed once"},
        {good + std::string(4096, '#'), "account.txt:0: larger than 4096 bytes"},
    };
    for (const Case& c : cases) {
        // Neighbouring cases can expect the same message, so without this a text left by the case
        // before could pass for a new one.
        error.clear();
        EXPECT_FALSE(parse_account_file(c.text, "bob", &file, &error)) << c.message;
        EXPECT_EQ(error, c.message);
    }
}

TEST_F(Folder, AccountKeepsItsSigningKeyAcrossStarts) {
    PublicKey first_key;
    {
        // This account goes out of scope before the folder is opened again, so the key that
        // `again` holds has to come from what the first start left in the folder.
        Account account;
        std::string error;
        std::vector<std::string> warnings;
        ASSERT_TRUE(account.open(folder_, "carol", &error, &warnings)) << error;
        first_key = account.public_key();
        EXPECT_EQ(public_key_of(account.signing_key()), first_key);
    }
    Account again;
    std::string error;
    std::vector<std::string> warnings;
    ASSERT_TRUE(again.open(folder_, "carol", &error, &warnings)) << error;
    EXPECT_TRUE(warnings.empty());
    const Nonce nonce{};
    // Signs with the reloaded secret key and checks with the public key kept from the first start,
    // so it passes only when the two belong together. One nonce can serve for both sides, as the
    // check is given the same values that were signed.
    EXPECT_TRUE(check_sign_in_proof(first_key, sign_in_proof(again.signing_key(), nonce, nonce, again.id()), nonce,
                                    nonce, again.id()));
}

// ---- friends.txt ----

TEST(FriendsText, KeepsGoodNamesAndWarnsOfEachBadLine) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> names, warnings;
    };
    const std::string header = "gravnor-friends 1\n";
    std::string sixty_five = header;
    for (int i = 0; i < 65; ++i) sixty_five += "f" + std::to_string(i) + "\n";
    std::vector<std::string> sixty_four;
    for (int i = 0; i < 64; ++i) sixty_four.push_back("f" + std::to_string(i));
    const char* const kNameExpected = "expected an account name of 1 to 31 letters, digits, '_' or '-'";
    const Case cases[] = {
        {"good", header + "alice\nbob_2\nC-3", {"alice", "bob_2", "C-3"}, {}},
        {"header only", header, {}, {}},
        {"blank lines", header + "\nalice\n\n", {"alice"}, {}},
        {"bad names",
         header + "alice\nbad name\n" + std::string(32, 'x') + "\nbob\r\n\xc3\xa9t\xc3\xa9\nbob\n",
         {"alice", "bob"},
         {std::string("friends.txt:3: ") + kNameExpected, std::string("friends.txt:4: ") + kNameExpected,
          std::string("friends.txt:5: ") + kNameExpected, std::string("friends.txt:6: ") + kNameExpected}},
        {"twice", header + "alice\nalice\n", {"alice"}, {"friends.txt:3: expected a name not listed before"}},
        {"too many", sixty_five, sixty_four, {"friends.txt:66: expected at most 64 names"}},
        {"bad header",
         "gravnor-friends 2\nalice\n",
         {},
         {"friends.txt:1: expected 'gravnor-friends 1'; no friends are listed"}},
        {"empty", "", {}, {"friends.txt:1: expected 'gravnor-friends 1'"}},
        {"too large",
         header + std::string(64 * 1024, '\n'),
         {},
         {"friends.txt:0: expected at most 65536 bytes; no friends are listed"}},
    };
    for (const Case& c : cases) {
        const FriendsList list = parse_friends(c.text);
        EXPECT_EQ(list.names, c.names) << c.what;
        EXPECT_EQ(list.warnings, c.warnings) << c.what;
    }
}

TEST_F(Folder, FriendsFileMissingIsSilentAndUnreadableWarns) {
    // No file means no friends, so its absence gives an empty list without a warning.
    EXPECT_TRUE(read_friends(folder_).names.empty());
    EXPECT_TRUE(read_friends(folder_).warnings.empty());

    Write("friends.txt", "gravnor-friends 1\nalice\n");
    EXPECT_EQ(read_friends(folder_).names, std::vector<std::string>{"alice"});

    // The file has to go first, as create_directory fails where a file has the name. A directory
    // in its place cannot be read as a file by any user, while removed permissions would not stop
    // root.
    fs::remove(folder_ / "friends.txt");
    fs::create_directory(folder_ / "friends.txt");
    const FriendsList list = read_friends(folder_);
    EXPECT_TRUE(list.names.empty());
    ASSERT_EQ(list.warnings.size(), 1u);
    EXPECT_EQ(list.warnings[0], "friends.txt: cannot be read (not a regular file); no friends are listed");
}

// ---- boards definition file ----

TEST(BoardDefsText, ReadsBoardsAndStopsAtTheFirstProblem) {
    const std::string header = "gravnor-boards 1\n";
    std::vector<BoardDef> boards;
    std::string error;
    // The third name uses both ends of the printable range, space (0x20) and '~' (0x7E), and '!'
    // (0x21), the neighbour of the forbidden quote. Its line also ends without a newline.
    ASSERT_TRUE(parse_board_defs(header + "# board \"<name>\" <asc|desc> <number|seconds|milliseconds>\n\n"
                                          "board \"Player Rank\" desc number\n"
                                          "board \"Time Attack 1\" asc milliseconds\n"
                                          "board \" ~!\" asc seconds",
                                 "boards.txt", &boards, &error))
        << error;
    ASSERT_EQ(boards.size(), 3u);
    EXPECT_EQ(boards[0].name, "Player Rank");
    EXPECT_EQ(boards[0].sort, Sort::descending);
    EXPECT_EQ(boards[0].display, Display::number);
    EXPECT_EQ(boards[1].name, "Time Attack 1");
    EXPECT_EQ(boards[1].sort, Sort::ascending);
    EXPECT_EQ(boards[1].display, Display::milliseconds);
    EXPECT_EQ(boards[2].name, " ~!");
    EXPECT_EQ(boards[2].display, Display::seconds);

    std::string many = header;
    for (int i = 0; i <= 256; ++i) many += "board \"b" + std::to_string(i) + "\" desc number\n";
    const char* const kShape = "expected 'board \"<name>\" <asc|desc> <number|seconds|milliseconds>'";
    const char* const kName =
        "expected a board name of 1 to 128 printable ASCII characters, without '\"', in double quotes";
    struct Case {
        std::string text, message;
    };
    const Case cases[] = {
        {"", "boards.txt:1: expected 'gravnor-boards 1'"},
        {"gravnor-boards 1 \n", "boards.txt:1: expected 'gravnor-boards 1'"},
        {"\xef\xbb\xbfgravnor-boards 1\n", "boards.txt:1: expected 'gravnor-boards 1'"},
        {header + "boards \"a\" desc number\n", std::string("boards.txt:2: ") + kShape},
        {header + " # indented\n", std::string("boards.txt:2: ") + kShape},
        {header + "board a desc number\n", std::string("boards.txt:2: ") + kShape},
        {header + "board \"\" desc number\n", std::string("boards.txt:2: ") + kName},
        {header + "board \"a desc number\n", std::string("boards.txt:2: ") + kName},
        {header + "board \"" + std::string(129, 'a') + "\" desc number\n", std::string("boards.txt:2: ") + kName},
        {header + "board \"tab\there\" desc number\n", std::string("boards.txt:2: ") + kName},
        {header + "board \"caf\xc3\xa9\" desc number\n", std::string("boards.txt:2: ") + kName},
        {header + "board \"a\"desc number\n", "boards.txt:2: expected a space after the board name"},
        {header + "board \"a\" up number\n", "boards.txt:2: expected the sort 'asc' or 'desc'"},
        {header + "board \"a\"  desc number\n", "boards.txt:2: expected the sort 'asc' or 'desc'"},
        {header + "board \"a\" desc\n", "boards.txt:2: expected a display after the sort"},
        {header + "board \"a\" desc minutes\n",
         "boards.txt:2: expected the display 'number', 'seconds' or 'milliseconds'"},
        {header + "board \"a\" desc number\r\n",
         "boards.txt:2: expected the display 'number', 'seconds' or 'milliseconds'"},
        {header + "board \"a\" desc number \n", "boards.txt:2: expected the end of the line after the display"},
        {header + "board \"a\" desc number\n\nboard \"a\" asc seconds\n",
         "boards.txt:4: expected a board name not defined before"},
        {header + "#" + std::string(256, 'x') + "\n", "boards.txt:2: expected a line of at most 256 bytes"},
        {many, "boards.txt:258: expected at most 256 boards"},
        {header + std::string(64 * 1024, '\n'), "boards.txt:0: expected at most 65536 bytes"},
    };
    for (const Case& c : cases) {
        error.clear();
        EXPECT_FALSE(parse_board_defs(c.text, "boards.txt", &boards, &error)) << c.message;
        EXPECT_EQ(error, c.message);
        // `boards` holds three boards when the loop starts, and some cases fail after good boards
        // were read, so an empty vector shows that a failure clears both old and partial results.
        EXPECT_TRUE(boards.empty()) << c.message;
    }
}

TEST_F(Folder, BoardDefsFileNamesItselfInItsMessages) {
    std::vector<BoardDef> boards;
    std::string error;
    EXPECT_TRUE(read_board_defs(ONLINE_BOARDS_FILE, &boards, &error)) << error << " (the shipped file)";

    Write("ranks.txt", "gravnor-boards 1\nboard \"a\" sideways number\n");
    EXPECT_FALSE(read_board_defs(folder_ / "ranks.txt", &boards, &error));
    // The message opens with the path as it was passed, not the bare file name, so the expected
    // text is built from the folder.
    EXPECT_EQ(error, (folder_ / "ranks.txt").string() + ":2: expected the sort 'asc' or 'desc'");

    EXPECT_FALSE(read_board_defs(folder_ / "missing.txt", &boards, &error));
    EXPECT_EQ(error, (folder_ / "missing.txt").string() + ": cannot be read (No such file or directory)");
    EXPECT_FALSE(read_board_defs(folder_, &boards, &error));
    EXPECT_EQ(error, folder_.string() + ": cannot be read (not a regular file)");
}

}  // namespace
}  // namespace shim::online
