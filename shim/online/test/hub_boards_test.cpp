// Leaderboards and shared files through the test hub: keep_best and force on both sorts, ranks with
// ties, the download ranges, the attach rules, a shared file that another player downloads byte
// for byte, the refusals, the clean-up of old shared files, and the client's caches.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "hub_fixture.h"
#include "shim/online/client.h"
#include "shim/online/test_hub.h"

namespace shim::online::hub_boards_test {
namespace {

using hub_fixture::HubClientTest;

constexpr const char* kBoards =
    "gravnor-boards 1\n"
    "board \"Wins\" desc number\n"
    "board \"Laps\" asc milliseconds\n";
// The size of the replay shared from one player to another.
constexpr size_t kReplayBytes = 733'184;
constexpr FileHandle kUnknownFile = 987'654;

// Bytes of a seeded pattern, so that a shift or a lost block shows.
std::vector<std::byte> Pattern(size_t size, uint32_t seed) {
    std::vector<std::byte> bytes(size);
    uint32_t state = seed;
    for (std::byte& b : bytes) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<std::byte>(state >> 24);
    }
    return bytes;
}

class BoardsTest : public HubClientTest {
public:
    BoardsTest() : HubClientTest(61, {.boards = kBoards}) {}

    BoardHandle Find(Client& client, const std::string& name) {
        const std::optional<BoardFound> found = Await<BoardFound>(client, client.find_board(name));
        EXPECT_TRUE(found && found->found) << name;
        return found ? found->board : 0;
    }

    ScoreUploaded Upload(Client& client, BoardHandle board, Method method, int32_t score,
                         const std::vector<int32_t>& details = {}) {
        const std::optional<ScoreUploaded> uploaded =
            Await<ScoreUploaded>(client, client.upload_score(board, method, score, details));
        EXPECT_TRUE(uploaded.has_value());
        return uploaded.value_or(ScoreUploaded{});
    }

    // The downloaded rows as "name#rank=score", read back through entry_at and user_name.
    std::vector<std::string> Rows(Client& client, BoardHandle board, Range range, int first, int last,
                                  EntrySet* set = nullptr) {
        const std::optional<EntriesDownloaded> got =
            Await<EntriesDownloaded>(client, client.download_entries(board, range, first, last));
        EXPECT_TRUE(got && !got->transport_failed);
        if (!got) return {};
        if (set) *set = got->entries;
        std::vector<std::string> rows;
        for (int i = 0; i < got->count; ++i) {
            BoardEntry entry;
            EXPECT_TRUE(client.entry_at(got->entries, i, entry, {}));
            rows.push_back(client.user_name(entry.user) + "#" + std::to_string(entry.rank) + "=" +
                           std::to_string(entry.score));
        }
        return rows;
    }

    BoardEntry EntryOf(Client& client, BoardHandle board, OnlineId user) {
        EntrySet set = 0;
        const std::vector<std::string> rows = Rows(client, board, Range::global, 1, Client::kEntriesMax, &set);
        for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
            BoardEntry entry;
            if (client.entry_at(set, i, entry, {}) && entry.user == user) return entry;
        }
        ADD_FAILURE() << "no entry of " << user;
        return {};
    }

    // Writes the bytes to the client's file store and shares them: the result.
    FileShared Share(Client& client, const std::string& name, const std::vector<std::byte>& bytes) {
        EXPECT_TRUE(client.write_file(name, bytes)) << name;
        const std::optional<FileShared> shared = Await<FileShared>(client, client.share_file(name));
        EXPECT_TRUE(shared.has_value());
        return shared.value_or(FileShared{});
    }

    Result Download(Client& client, FileHandle file) {
        const std::optional<SharedDownloaded> got = Await<SharedDownloaded>(client, client.download_shared(file));
        EXPECT_TRUE(got.has_value());
        return got ? got->result : Result::failed;
    }

    Result Attach(Client& client, BoardHandle board, FileHandle file) {
        const std::optional<FileAttached> attached = Await<FileAttached>(client, client.attach_file(board, file));
        EXPECT_TRUE(attached.has_value());
        return attached ? attached->result : Result::failed;
    }
};

// ---- Uploads and ranks -------------------------------------------------------------------------------

// Each step uploads and says whether the entry changed and which score it then holds; the details
// go with the score, so they change only with it.
TEST_F(BoardsTest, KeepBestKeepsOnlyABetterScoreByTheBoardsSortAndForceAlwaysReplaces) {
    struct Step {
        Method method;
        int32_t score;
        bool changed;
        int32_t kept;
    };
    struct SortCase {
        const char* board;
        std::vector<Step> steps;
    };
    const SortCase kCases[] = {
        {"Wins",
         {{Method::keep_best, 100, true, 100},
          {Method::keep_best, 90, false, 100},
          {Method::keep_best, 100, false, 100},
          {Method::keep_best, 120, true, 120},
          {Method::force, 50, true, 50}}},
        {"Laps",
         {{Method::keep_best, 100, true, 100},
          {Method::keep_best, 110, false, 100},
          {Method::keep_best, 100, false, 100},
          {Method::keep_best, 80, true, 80},
          {Method::force, 150, true, 150}}},
    };
    Client& alice = Add("alice");
    for (const SortCase& sort_case : kCases) {
        const BoardHandle board = Find(alice, sort_case.board);
        int step_number = 0;
        for (const Step& step : sort_case.steps) {
            SCOPED_TRACE(std::string(sort_case.board) + " step " + std::to_string(++step_number));
            const ScoreUploaded uploaded = Upload(alice, board, step.method, step.score, {step.score, -7});
            EXPECT_TRUE(uploaded.success);
            EXPECT_EQ(uploaded.board, board);
            EXPECT_EQ(uploaded.score, step.score);
            EXPECT_EQ(uploaded.changed, step.changed);
            EXPECT_EQ(uploaded.old_rank, step_number == 1 ? 0 : 1);
            EXPECT_EQ(uploaded.new_rank, 1);
            EntrySet set = 0;
            EXPECT_EQ(Rows(alice, board, Range::global, 1, 1, &set),
                      std::vector<std::string>{"alice#1=" + std::to_string(step.kept)});
            BoardEntry entry;
            int32_t details[3] = {};
            ASSERT_TRUE(alice.entry_at(set, 0, entry, details));
            EXPECT_EQ(entry.detail_count, 2);
            EXPECT_EQ(details[0], step.kept);
            EXPECT_EQ(details[1], -7);
            EXPECT_EQ(entry.file, kNoFile);
        }
    }
}

// Equal scores rank by the earlier update, and uploads at the same moment by the lower user id.
TEST_F(BoardsTest, EqualScoresRankByTheEarlierUpdateThenTheLowerUserId) {
    Client& first = Add("first");
    Client& second = Add("second");
    Client& later = Add("later");
    Client& best = Add("best");
    const BoardHandle board = Find(first, "Wins");
    // first and second upload in the same frame: their entries carry the same moment.
    std::optional<ScoreUploaded> a, b;
    first.await_result<ScoreUploaded>(first.upload_score(board, Method::keep_best, 50, {}),
                                      [&](const ScoreUploaded& r) { a = r; });
    second.await_result<ScoreUploaded>(second.upload_score(board, Method::keep_best, 50, {}),
                                       [&](const ScoreUploaded& r) { b = r; });
    Settle();
    ASSERT_TRUE(a && b);
    Frames(1000);
    EXPECT_EQ(Upload(later, board, Method::keep_best, 50).new_rank, 3);
    EXPECT_EQ(Upload(best, board, Method::keep_best, 70).new_rank, 1);

    const bool first_lower = first.self_id() < second.self_id();
    const std::string tied_ahead = first_lower ? "first" : "second";
    const std::string tied_behind = first_lower ? "second" : "first";
    EXPECT_EQ(Rows(best, board, Range::global, 1, 10),
              (std::vector<std::string>{"best#1=70", tied_ahead + "#2=50", tied_behind + "#3=50", "later#4=50"}));

    const ScoreUploaded overtaking = Upload(later, board, Method::force, 80);
    EXPECT_TRUE(overtaking.changed);
    EXPECT_EQ(overtaking.old_rank, 4);
    EXPECT_EQ(overtaking.new_rank, 1);
    EXPECT_EQ(later.board_entry_count(board), 4);
}

// Global ranges are inclusive and clamped at rank 1; around_user counts from the caller's own
// rank and gives nothing without an entry; friends are the caller and its resolved friends.
TEST_F(BoardsTest, DownloadRangesGlobalAroundTheUserAndFriends) {
    Client& u1 = Add("u1");
    Client& u5 = Add("u5");
    Client& u2 = Add("u2");
    Client& u4 = Add("u4");
    Client& u3 = Add("u3", {.region = 0, .friends = {"u1", "u5", "ghost"}});
    Client& none = Add("none");
    const BoardHandle board = Find(u1, "Wins");
    const std::pair<Client*, int32_t> kScores[] = {{&u1, 500}, {&u2, 400}, {&u3, 300}, {&u4, 200}, {&u5, 100}};
    for (const auto& [client, score] : kScores) ASSERT_TRUE(Upload(*client, board, Method::keep_best, score).success);

    struct Case {
        const char* what;
        Client* caller;
        Range range;
        int first;
        int last;
        std::vector<std::string> rows;
    };
    const Case kCases[] = {
        {"global 1..3", &u1, Range::global, 1, 3, {"u1#1=500", "u2#2=400", "u3#3=300"}},
        {"global from below 1", &u1, Range::global, -4, 2, {"u1#1=500", "u2#2=400"}},
        {"global past the end", &u1, Range::global, 4, 99, {"u4#4=200", "u5#5=100"}},
        {"global empty", &u1, Range::global, 3, 2, {}},
        {"around u3", &u3, Range::around_user, -1, 1, {"u2#2=400", "u3#3=300", "u4#4=200"}},
        {"around u3 clamped", &u3, Range::around_user, -5, 0, {"u1#1=500", "u2#2=400", "u3#3=300"}},
        {"around no entry", &none, Range::around_user, -1, 1, {}},
        {"friends of u3", &u3, Range::friends, 0, 0, {"u1#1=500", "u3#3=300", "u5#5=100"}},
        {"friends of u1 (none)", &u1, Range::friends, 0, 0, {"u1#1=500"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Rows(*c.caller, board, c.range, c.first, c.last), c.rows);
    }
    EXPECT_EQ(none.board_entry_count(board), 5);
}

// ---- Shared files --------------------------------------------------------------------------------

// A file attaches only to the caller's own entry and only when it is the caller's; the attached
// replay comes out byte-identical for another player, and stays attached when the score changes.
TEST_F(BoardsTest, AttachRulesAndAReplaySharedByOnePlayerReadByAnother) {
    Client& alice = Add("alice");
    Client& bob = Add("bob");
    const BoardHandle board = Find(alice, "Laps");
    const std::vector<std::byte> replay = Pattern(kReplayBytes, 5);
    const FileShared own = Share(alice, "replays/Race.rep", replay);
    ASSERT_EQ(own.result, Result::ok);
    const FileShared others = Share(bob, "bob.rep", Pattern(64, 6));
    ASSERT_EQ(others.result, Result::ok);

    EXPECT_EQ(Attach(alice, board, own.file), Result::not_found);  // no entry yet
    ASSERT_TRUE(Upload(alice, board, Method::keep_best, 61'000).success);
    EXPECT_EQ(Attach(alice, board, others.file), Result::failed);
    EXPECT_EQ(Attach(alice, board, kUnknownFile), Result::failed);
    EXPECT_EQ(Attach(alice, board, own.file), Result::ok);
    ASSERT_TRUE(Upload(alice, board, Method::keep_best, 60'000).changed);

    const BoardEntry entry = EntryOf(bob, board, alice.self_id());
    ASSERT_EQ(entry.file, own.file);
    const std::optional<SharedDownloaded> got = Await<SharedDownloaded>(bob, bob.download_shared(entry.file));
    ASSERT_TRUE(got && got->result == Result::ok);
    EXPECT_EQ(got->file, own.file);
    ASSERT_EQ(got->size, static_cast<int32_t>(kReplayBytes));
    std::vector<std::byte> read(kReplayBytes + 10);
    ASSERT_EQ(bob.read_shared(own.file, read), static_cast<int32_t>(kReplayBytes));
    read.resize(kReplayBytes);
    EXPECT_TRUE(read == replay);
    std::byte head[16];
    EXPECT_EQ(bob.read_shared(own.file, head), 16);
    EXPECT_EQ(bob.read_shared(others.file, head), 0);  // never downloaded
}

TEST_F(BoardsTest, SharingRefusesWhatCannotGoAndUnknownFilesAreNotFound) {
    Client& alice = Add("alice");
    const std::optional<FileShared> missing = Await<FileShared>(alice, alice.share_file("missing.rep"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->result, Result::not_found);
    EXPECT_EQ(missing->file, kNoFile);
    EXPECT_EQ(Share(alice, "huge.rep", Pattern(Client::kSharedFileMax + 1, 1)).result, Result::failed);
    EXPECT_EQ(Share(alice, "limit.rep", Pattern(Client::kSharedFileMax, 2)).result, Result::ok);
    const std::optional<FileShared> bad_name = Await<FileShared>(alice, alice.share_file("../up.rep"));
    ASSERT_TRUE(bad_name);
    EXPECT_EQ(bad_name->result, Result::failed);
    EXPECT_EQ(Download(alice, kUnknownFile), Result::not_found);
}

// At the limit of files, a new share removes the oldest that is neither attached nor the newest of
// its name; when every file is one of those, the share is refused and nothing goes.
TEST_F(BoardsTest, ANewShareAtTheLimitRemovesTheOldestReplacedFileOnly) {
    Client& alice = Add("alice");
    const BoardHandle board = Find(alice, "Wins");
    const FileShared kept = Share(alice, "save", Pattern(8, 1));  // attached below: never removed
    ASSERT_EQ(kept.result, Result::ok);
    ASSERT_TRUE(Upload(alice, board, Method::keep_best, 1).success);
    ASSERT_EQ(Attach(alice, board, kept.file), Result::ok);
    std::vector<FileHandle> saves;
    for (int i = 0; i < 16; ++i) {  // "save" again and again: 17 files after the last
        const FileShared shared = Share(alice, "save", Pattern(8, static_cast<uint32_t>(i + 2)));
        ASSERT_EQ(shared.result, Result::ok) << i;
        saves.push_back(shared.file);
    }
    EXPECT_EQ(Download(alice, kept.file), Result::ok);
    EXPECT_EQ(Download(alice, saves[0]), Result::not_found);
    EXPECT_EQ(Download(alice, saves[1]), Result::ok);
    EXPECT_EQ(Download(alice, saves.back()), Result::ok);

    Client& carol = Add("carol");
    std::vector<FileHandle> distinct;
    for (int i = 0; i < 16; ++i) {
        const FileShared shared = Share(carol, "slot" + std::to_string(i), Pattern(8, static_cast<uint32_t>(i)));
        ASSERT_EQ(shared.result, Result::ok) << i;
        distinct.push_back(shared.file);
    }
    EXPECT_EQ(Share(carol, "slot16", Pattern(8, 16)).result, Result::failed);
    for (FileHandle file : distinct) EXPECT_EQ(Download(carol, file), Result::ok) << file;
}

// A player's shared files, up and down, may come to 16 MiB a minute: a share or a download over it
// is dropped (the call times out), and the player is served again once the limit has refilled.
TEST_F(BoardsTest, SharedFileBytesOverTheirLimitAreDropped) {
    constexpr int kFilesInAMinute = 16;
    constexpr uint64_t kMinuteMs = 60'000;
    Client& alice = Add("alice");
    ASSERT_TRUE(alice.write_file("full.rep", Pattern(Client::kSharedFileMax, 3)));
    FileHandle last = kNoFile;
    for (int i = 0; i < kFilesInAMinute; ++i) {
        const std::optional<FileShared> shared = Await<FileShared>(alice, alice.share_file("full.rep"));
        ASSERT_TRUE(shared && shared->result == Result::ok) << i;
        last = shared->file;
    }
    const std::optional<FileShared> over = Await<FileShared>(alice, alice.share_file("full.rep"));
    ASSERT_TRUE(over);
    EXPECT_EQ(over->result, Result::timeout);

    Frames(kMinuteMs);
    for (int i = 0; i < kFilesInAMinute; ++i) ASSERT_EQ(Download(alice, last), Result::ok) << i;
    EXPECT_EQ(Download(alice, last), Result::timeout);
    EXPECT_TRUE(alice.signed_in());
}

// ---- The client's caches and refusals ------------------------------------------------------------

TEST_F(BoardsTest, TheBoardCacheNamesAndTheEntrySetsKeptAndRefusedArguments) {
    Client& alice = Add("alice");
    const BoardHandle wins = Find(alice, "Wins");
    EXPECT_EQ(alice.board_name(wins), "Wins");
    EXPECT_EQ(alice.board_sort(wins), Sort::descending);
    EXPECT_EQ(alice.board_entry_count(wins), 0);
    EXPECT_EQ(alice.board_name(wins + 100), "");
    EXPECT_EQ(alice.board_sort(wins + 100), Sort::none);

    const std::optional<BoardFound> unknown = Await<BoardFound>(alice, alice.find_board("Monthly 2024-05"));
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(unknown->found);
    EXPECT_FALSE(unknown->transport_failed);
    // The longest name, with the characters a name may hold, reads back byte for byte.
    std::string longest(Client::kBoardNameMax, 'x');
    longest.replace(0, 12, "Monthly ~ \\/");
    const std::optional<BoardFound> made =
        Await<BoardFound>(alice, alice.find_or_create_board(longest, Sort::ascending, Display::seconds));
    ASSERT_TRUE(made && made->found);
    EXPECT_EQ(Find(alice, longest), made->board);
    EXPECT_EQ(alice.board_name(made->board), longest);
    EXPECT_EQ(alice.board_sort(made->board), Sort::ascending);

    const std::vector<int32_t> too_many(Client::kScoreDetailsMax + 1, 1);
    const std::optional<BoardFound> long_name =
        Await<BoardFound>(alice, alice.find_board(std::string(Client::kBoardNameMax + 1, 'x')));
    ASSERT_TRUE(long_name);
    EXPECT_TRUE(long_name->transport_failed);
    const std::optional<ScoreUploaded> details =
        Await<ScoreUploaded>(alice, alice.upload_score(wins, Method::keep_best, 5, too_many));
    ASSERT_TRUE(details);
    EXPECT_FALSE(details->success);
    EXPECT_TRUE(details->transport_failed);
    const std::optional<ScoreUploaded> no_board =
        Await<ScoreUploaded>(alice, alice.upload_score(wins + 100, Method::keep_best, 5, {}));
    ASSERT_TRUE(no_board);
    EXPECT_FALSE(no_board->success);
    EXPECT_FALSE(no_board->transport_failed);

    // Details are copied up to the caller's room; a set is readable until 64 newer ones came.
    ASSERT_TRUE(Upload(alice, wins, Method::keep_best, 9, {1, 2, 3}).success);
    EXPECT_EQ(alice.board_entry_count(wins), 1);
    EntrySet oldest = 0;
    ASSERT_EQ(Rows(alice, wins, Range::global, 1, 1, &oldest).size(), 1u);
    BoardEntry entry;
    int32_t room[1] = {};
    ASSERT_TRUE(alice.entry_at(oldest, 0, entry, room));
    EXPECT_EQ(entry.detail_count, 3);
    EXPECT_EQ(room[0], 1);
    EXPECT_FALSE(alice.entry_at(oldest, 1, entry, room));
    EXPECT_FALSE(alice.entry_at(oldest, -1, entry, room));
    for (int i = 0; i < Client::kEntrySetsKept - 1; ++i) Rows(alice, wins, Range::global, 1, 1);
    EXPECT_TRUE(alice.entry_at(oldest, 0, entry, room));
    Rows(alice, wins, Range::global, 1, 1);
    EXPECT_FALSE(alice.entry_at(oldest, 0, entry, room));
}

}  // namespace
}  // namespace shim::online::hub_boards_test
