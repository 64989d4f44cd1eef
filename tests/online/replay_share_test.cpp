// Replays shared on leaderboard entries: the checks of a downloaded file, the result codes, and
// the download through the game's browse on the test hub (the random states kept, a newer request
// dropping the older one's result, a take during a download, a file too large to be a replay).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "online/ranking_browse_local.h"
#include "online/steam_replay_download.h"
#include "replay_download_fuzz.h"
#include "replay_sample.h"
#include "save/contents_storage.h"
#include "save/replay_body.h"
#include "save/replay_manager.h"
#include "save/replay_online.h"
#include "shim/online/client.h"
#include "shim/online/test_hub.h"
#include "wait_until.h"

namespace application {
namespace {

using shim::online::Client;
using shim::online::FileHandle;
using shim::online::Result;
using shim::online::test::Hub;

constexpr uint64_t kSaveTime = 0x01D9'0A0B'0C0D'0E0Full;

// ---- The checks ----------------------------------------------------------------------------------

// An upload file with a header of `headerSize` bytes (the save time at 32 when it has room), a
// valid body and the rest of the store's replay length after it.
std::vector<uint8_t> UploadFile(uint32_t headerSize = kReplayUploadHeaderBytes) {
    return replay_download_fuzz::MakeUploadFile(headerSize, kSaveTime);
}

void PutWord(std::vector<uint8_t>& file, size_t at, uint32_t word) { std::memcpy(file.data() + at, &word, 4); }

// Header sizes 32..47 are taken with save time 0, 48 and up with the save time; short files, a
// header larger than the file, a wrong word 1 or 2, a body cut short or an invalid one are refused.
TEST(DownloadedReplayChecks, TheHeaderSizeAndTheBodyDecide) {
    const auto body = [](uint32_t headerSize) {
        std::vector<uint8_t> file = UploadFile(headerSize);
        return std::vector<uint8_t>(file.begin() + headerSize, file.end());
    };
    const auto cut = [](std::vector<uint8_t> file, size_t size) {
        file.resize(size);
        return file;
    };
    const auto word = [](size_t at, uint32_t value) {
        std::vector<uint8_t> file = UploadFile();
        PutWord(file, at, value);
        return file;
    };
    std::vector<uint8_t> invalid = UploadFile();
    invalid[kReplayUploadHeaderBytes + offsetof(ReplayBody, lastRound)] = 77;
    const struct {
        const char* what;
        std::vector<uint8_t> file;
        std::optional<uint64_t> saveTime;  // none: refused
        std::vector<uint8_t> bodyAndAfter;
    } kCases[] = {
        {"a full header", UploadFile(), kSaveTime, body(48)},
        {"header 32", UploadFile(32), 0, body(32)},
        {"header 47", UploadFile(47), 0, body(47)},
        {"header 64", UploadFile(64), kSaveTime, body(64)},
        {"exactly header and body", cut(UploadFile(), 48 + kReplayBodyBytes), kSaveTime,
         cut(body(48), kReplayBodyBytes)},
        {"empty", {}, std::nullopt, {}},
        {"31 bytes", cut(UploadFile(), 31), std::nullopt, {}},
        {"header 31", UploadFile(31), std::nullopt, {}},
        {"header past the file", cut(word(0, 100), 99), std::nullopt, {}},
        {"word 1 not 0", word(4, 1), std::nullopt, {}},
        {"word 2 not the body size", word(8, kReplayBodyBytes - 1), std::nullopt, {}},
        {"body cut short", cut(UploadFile(), 48 + kReplayBodyBytes - 1), std::nullopt, {}},
        {"an invalid body", invalid, std::nullopt, {}},
    };
    for (const auto& c : kCases) {
        const std::optional<std::vector<uint8_t>> data = CheckDownloadedReplay(c.file);
        ASSERT_EQ(data.has_value(), c.saveTime.has_value()) << c.what;
        if (!data) continue;
        uint64_t saveTime = 0;
        std::memcpy(&saveTime, data->data(), sizeof saveTime);
        EXPECT_EQ(saveTime, *c.saveTime) << c.what;
        EXPECT_TRUE(std::equal(data->begin() + 8, data->end(), c.bodyAndAfter.begin(), c.bodyAndAfter.end())) << c.what;
    }
}

TEST(DownloadedReplayChecks, TheClientsAnswersMapToTheScriptsCodes) {
    const struct {
        Result answer;
        int32_t code;
    } kCases[] = {{Result::ok, 0},        {Result::failed, 6}, {Result::no_connection, 3},
                  {Result::not_found, 6}, {Result::busy, 1},   {Result::timeout, 4}};
    for (const auto& c : kCases) EXPECT_EQ(ReplayDownloadCode(c.answer), c.code) << static_cast<int>(c.answer);
}

// The seeded mutations of the fuzz step: damaged files are refused or taken whole, never read
// past their end.
TEST(DownloadedReplayChecks, DamagedFilesAreRefusedOrTakenWhole) {
    EXPECT_EQ(replay_download_fuzz::RunSeeded(20'240'601, 300), "");
}

// ---- Downloads on the hub ------------------------------------------------------------------------

// The game's browse with its range reads left out: the rows come by hand.
class RowsByHandBrowse final : public OnlineRankingBrowseImpl {
public:
    using OnlineRankingBrowseImpl::OnlineRankingBrowseImpl;
    int32_t ReadRange(int32_t, int32_t, int32_t) override { return 0; }
};

// A browse of the game's kind on the hub: "alice" shares replays, "bob" browses and downloads.
class ReplayShareTest : public ::testing::Test {
protected:
    ReplayShareTest()
        : hub_(47),
          alice_(hub_.add_client("alice")),
          bob_(hub_.add_client("bob")),
          downloader_(bob_),
          browse_(std::make_unique<RowsByHandBrowse>(bob_, downloader_)) {
        shim::online::set_default_client(bob_);
    }
    ~ReplayShareTest() override {
        browse_.reset();
        static Client idle;
        shim::online::set_default_client(idle);
        ReplayManager::Instance().ReleaseBody();
        ReplayOnlineSource::Slot().Install(nullptr);
    }

    // Alice shares the bytes (scrambled as the store keeps them) under the name.
    FileHandle Share(std::vector<uint8_t> bytes, const std::string& name) {
        ContentsStorage::Scramble(bytes.data(), static_cast<int32_t>(bytes.size()));
        EXPECT_TRUE(alice_.write_file(name, std::as_bytes(std::span(bytes))));
        FileHandle shared = shim::online::kNoFile;
        alice_.await_result<shim::online::FileShared>(alice_.share_file(name),
                                                      [&](const shim::online::FileShared& answer) {
                                                          EXPECT_EQ(answer.result, Result::ok);
                                                          shared = answer.file;
                                                      });
        for (int frame = 0; frame < 100 && shared == shim::online::kNoFile; ++frame) Frame();
        return shared;
    }

    // The page's first row holds the file.
    void ShowRowWith(FileHandle file) {
        browse_->Release();
        browse_->SelectView(0);
        RankingRow row;
        row.rank = 1;
        row.replayHandle = file;
        row.flags = RankingRow::kReplayFlag;
        browse_->DeliverRead(0, 0, 1, {row});
    }

    // The downloader's request for the file went out.
    void ExpectRequested(FileHandle file) {
        EXPECT_EQ(downloader_.File(), file);
        EXPECT_EQ(downloader_.State(), online_detail::SteamReplayDownloader::kInFlight);
    }

    // One frame: the hub moves on, the clients deliver, then the browse hands over what finished.
    void Frame() {
        hub_.advance(16);
        alice_.run_callbacks();
        bob_.run_callbacks();
        browse_->Update();
    }

    // Frames until the download state leaves "in flight" (the finished thread is noticed on the
    // real clock).
    void FramesUntilDelivered() {
        gravnor_test::WaitUntil(
            "the download to be delivered",
            [this] { return browse_->ReplayState() != OnlineRankingBrowse::kDownloading; }, [this] {
                Frame();
                gravnor_test::PauseALook();
            });
    }

    Hub hub_;
    Client& alice_;
    Client& bob_;
    online_detail::SteamReplayDownloader downloader_;
    std::unique_ptr<RowsByHandBrowse> browse_;
};

// A shared upload file arrives whole: the replay store gets the save time, the body and the random
// states that follow it, so the replay plays as it was recorded.
TEST_F(ReplayShareTest, ADownloadedReplayKeepsItsRandomStates) {
    ReplayManager& store = ReplayManager::Instance();
    store.NewBody();
    gravnor_test::MakeValidReplayBody(*store.Body());
    ReplayRoundRandom state{};
    state.a.words[3] = 0xDEADBEEF;
    state.b.index = 7;
    store.SetRoundRandom(1, state);
    const FileHandle file = Share(store.MakeUploadFile(kSaveTime, alice_.self_id()), ReplayManager::UploadFileName());
    const std::vector<uint8_t> body(reinterpret_cast<const uint8_t*>(store.Body()),
                                    reinterpret_cast<const uint8_t*>(store.Body()) + sizeof(ReplayBody));
    store.ReleaseBody();

    ShowRowWith(file);
    browse_->StartReplayDownload(0);
    ExpectRequested(file);
    FramesUntilDelivered();
    ASSERT_EQ(browse_->ReplayState(), OnlineRankingBrowse::kReplayReady);
    EXPECT_EQ(browse_->ReplayError(), 0);

    // The game's replay source hands the browse's data to the store.
    class BrowseSource final : public ReplayOnlineSource {
    public:
        explicit BrowseSource(OnlineRankingBrowse& browse) : browse_(browse) {}
        std::optional<std::vector<uint8_t>> TakeDownloadedData() override { return browse_.TakeDownloadedData(); }
        OnlineRankingBrowse& browse_;
    } source(*browse_);
    ReplayOnlineSource::Slot().Install(&source);
    store.TakeDownloadedReplay();
    EXPECT_EQ(store.LoadedSaveTime(), kSaveTime);
    ASSERT_NE(store.Body(), nullptr);
    EXPECT_EQ(std::memcmp(store.Body(), body.data(), body.size()), 0);
    ASSERT_TRUE(store.RoundRandom(1).has_value());
    EXPECT_EQ(store.RoundRandom(1)->a.words[3], 0xDEADBEEFu);
    EXPECT_EQ(store.RoundRandom(1)->b.index, 7u);
    EXPECT_FALSE(store.RoundRandom(0).has_value());
    EXPECT_EQ(browse_->ReplayState(), OnlineRankingBrowse::kDownloadIdle);
}

// A second request while one runs stops the first: only the second's file reaches the browse.
TEST_F(ReplayShareTest, ASecondRequestDropsTheFirstsResult) {
    const FileHandle first = Share(UploadFile(48), "first.inf");
    const FileHandle second = Share(UploadFile(32), "second.inf");
    ShowRowWith(first);
    browse_->StartReplayDownload(0);
    ExpectRequested(first);
    ShowRowWith(second);
    browse_->StartReplayDownload(0);
    // The stopped thread ends without the hub, then the second starts.
    gravnor_test::WaitUntil("the second download to start", [&] { return downloader_.File() == second; }, [this] {
        browse_->Update();
        gravnor_test::PauseALook();
    });
    ExpectRequested(second);
    FramesUntilDelivered();
    ASSERT_EQ(browse_->ReplayState(), OnlineRankingBrowse::kReplayReady);
    const std::optional<std::vector<uint8_t>> data = browse_->TakeDownloadedData();
    ASSERT_TRUE(data.has_value());
    uint64_t saveTime = 1;
    std::memcpy(&saveTime, data->data(), sizeof saveTime);
    EXPECT_EQ(saveTime, 0u) << "the second file's header has no save time";
}

// Taking during a download gives nothing and leaves the download running; its result then sets
// the state again.
TEST_F(ReplayShareTest, ATakeDuringADownloadGivesNothingAndTheResultStillArrives) {
    const FileHandle file = Share(UploadFile(), "replay.inf");
    ShowRowWith(file);
    browse_->StartReplayDownload(0);
    EXPECT_EQ(browse_->TakeDownloadedData(), std::nullopt);
    EXPECT_EQ(browse_->ReplayState(), OnlineRankingBrowse::kDownloadIdle);
    ExpectRequested(file);
    gravnor_test::WaitUntil(
        "the download's result", [this] { return browse_->ReplayState() != OnlineRankingBrowse::kDownloadIdle; },
        [this] {
            Frame();
            gravnor_test::PauseALook();
        });
    EXPECT_EQ(browse_->ReplayState(), OnlineRankingBrowse::kReplayReady);
}

// A shared file larger than the store's replay file, one that fails the checks, and one that is
// not there give their codes and no data.
TEST_F(ReplayShareTest, FailedDownloadsGiveTheirCodes) {
    std::vector<uint8_t> large = UploadFile();
    large.push_back(0);
    std::vector<uint8_t> damaged = UploadFile();
    PutWord(damaged, 8, 5);
    const struct {
        const char* what;
        FileHandle file;
        int32_t code;
    } kCases[] = {
        {"one byte too large", Share(large, "large.inf"), 1},
        {"damaged", Share(damaged, "damaged.inf"), 1},
        {"not shared", 987'654'321, ReplayDownloadCode(Result::not_found)},
    };
    for (const auto& c : kCases) {
        ShowRowWith(c.file);
        browse_->StartReplayDownload(0);
        ExpectRequested(c.file);
        FramesUntilDelivered();
        EXPECT_EQ(browse_->ReplayState(), OnlineRankingBrowse::kDownloadIdle) << c.what;
        EXPECT_EQ(browse_->ReplayError(), c.code) << c.what;
        EXPECT_EQ(browse_->TakeDownloadedData(), std::nullopt) << c.what;
    }
}

}  // namespace
}  // namespace application
