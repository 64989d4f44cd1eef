// The leaderboards: the board names and the rank class, the lookups of the boards' handles with
// the monthly board's name, the installed score uploader, the reads of the player's own entries
// and the time-attack uploader.
#include "online/leaderboards.h"

#include <algorithm>
#include <compare>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <span>
#include <utility>

#include "online/leaderboards_local.h"
#include "online/online_steam_match.h"
#include "online/steam_stats.h"
#include "save/online_play_record.h"
#include "save/owner_setting.h"
#include "shim/online/client.h"

namespace application {
namespace {

using shim::online::BoardEntry;
using shim::online::BoardFound;
using shim::online::BoardHandle;
using shim::online::CallId;
using shim::online::Client;
using shim::online::EntriesDownloaded;
using shim::online::FileHandle;

constinit vorlin::InstallSlot<online_detail::SteamScoreUploader> installedScoreUploader;

// ---- Board names -------------------------------------------------------------------------------

constexpr const char* kPlayerRankName = "Player Rank";
constexpr const char* kTotalWinsName = "Total Wins";
// The monthly board's name before its year and month.
constexpr const char* kMonthlyWinsName = "Total Monthly Wins";
constexpr const char* kTimeAttackGeneralName = "Time Attack_General";
// A fighter's time-attack board: this and the fighter id in two upper-case hexadecimal digits.
constexpr const char* kTimeAttackFighterPrefix = "Time Attack_Avatar";
constexpr size_t kBoardNameBytes = 64;

// The boards' fixed names by index; the monthly board's is the one its month is added to.
const std::array<std::string, kLeaderboardCount>& FixedBoardNames() {
    static const std::array<std::string, kLeaderboardCount> names = [] {
        std::array<std::string, kLeaderboardCount> made;
        made[kPlayerRankBoard] = kPlayerRankName;
        made[kTotalWinsBoard] = kTotalWinsName;
        made[kMonthlyWinsBoard] = kMonthlyWinsName;
        made[kTimeAttackGeneralBoard] = kTimeAttackGeneralName;
        for (int32_t fighter = 0; fighter < kTimeAttackFighters; ++fighter) {
            char name[kBoardNameBytes];
            std::snprintf(name, sizeof name, "%s%02X", kTimeAttackFighterPrefix, static_cast<unsigned>(fighter));
            made[static_cast<size_t>(kTimeAttackFirstFighterBoard + fighter)] = name;
        }
        return made;
    }();
    return names;
}

// ---- Months --------------------------------------------------------------------------------------

// A calendar month (UTC): the year and the month counted from 0.
struct Month {
    int year = 0;
    int month = 0;
    auto operator<=>(const Month&) const = default;
};

constexpr int kTmYearBase = 1900;

Month MonthOf(uint32_t serverTime) {
    const std::time_t seconds = static_cast<std::time_t>(serverTime);
    std::tm date{};
    gmtime_r(&seconds, &date);
    return {date.tm_year + kTmYearBase, date.tm_mon};
}

// ---- The rank class -------------------------------------------------------------------------------

// Per class: the fewest rank points that reach it, and the points above which a player holding
// that rank keeps it as the class.
constexpr int64_t kClassFloors[] = {0,     500,   1000,  2000,  3000,  5000,  7000,  10000,  13000,
                                    16000, 19000, 22000, 26000, 30000, 34000, 38000, 43000,  48000,
                                    53000, 58000, 64000, 70000, 76000, 82000, 90000, 120000, 150000};
constexpr int64_t kHeldRankBounds[] = {0,     0,     0,     0,     0,     0,     0,     9000,   12000,
                                       15000, 18000, 21000, 25000, 29000, 33000, 37000, 42000,  47000,
                                       52000, 57000, 63000, 69000, 75000, 81000, 89000, 119000, 149000};
constexpr int32_t kClassCount = static_cast<int32_t>(std::size(kClassFloors));
static_assert(std::size(kHeldRankBounds) == std::size(kClassFloors));

// The warning of a board the service does not have.
void WarnMissing(Client& client, const std::string& name) {
    client.warn(OnlineSteamMatch::kWarningSeverity,
                "leaderboard \"" + name + "\" was not found; its rankings stay empty until the next sign-in");
}

}  // namespace

std::string MonthlyBoardName(uint32_t serverTime) {
    const Month month = MonthOf(serverTime);
    char name[kBoardNameBytes];
    std::snprintf(name, sizeof name, "%s_%d_%d", kMonthlyWinsName, month.year, month.month);
    return name;
}

int32_t RankClass(int64_t points, int32_t heldRank) {
    int32_t rankClass = kClassCount - 1;
    while (rankClass > 0 && kClassFloors[rankClass] > points) --rankClass;
    const int64_t bound = heldRank >= 0 && heldRank < kClassCount ? kHeldRankBounds[heldRank] : 0;
    return rankClass < heldRank && points > bound ? heldRank : rankClass;
}

// ---- Board lookups -------------------------------------------------------------------------------

// Kept to the end of the process, like the match session: the client it was made on need not
// outlive it.
SteamLeaderboardDetails& SteamLeaderboardDetails::Instance() {
    static SteamLeaderboardDetails& instance =
        *new SteamLeaderboardDetails(shim::online::default_client(), SteamStats::Instance());
    return instance;
}

SteamLeaderboardDetails::SteamLeaderboardDetails(Client& client, SteamStats& stats) : client_(client), stats_(stats) {
    lookups_.fill(Lookup::waiting);
    signIn_ = client_.subscribe<shim::online::SignInChanged>(
        [this](const shim::online::SignInChanged& event) { OnSignInChanged(event); });
}

SteamLeaderboardDetails::~SteamLeaderboardDetails() {
    client_.unsubscribe(signIn_);
    for (const CallId call : calls_) client_.cancel_await(call);
    client_.cancel_await(ownEntryCall_);
}

// Signed in, the waiting boards are asked for in index order, a few at a time. With no lookup
// under way the finding is over (signed out, the rest waits for the next sign-in); once every board
// has been looked up, found or not, the statistics are asked for, once.
void SteamLeaderboardDetails::Update() {
    if (client_.signed_in()) {
        for (int32_t index = 0; index < kLeaderboardCount && Asking() < kLookupsAtOnce; ++index)
            if (lookups_[static_cast<size_t>(index)] == Lookup::waiting) Ask(index);
    }
    if (Asking() > 0) return;
    finding_.store(false, std::memory_order_release);
    if (IsSettled() && !std::exchange(statsAsked_, true)) stats_.Request();
}

std::string SteamLeaderboardDetails::BoardName(int32_t index) const {
    if (!IsLeaderboardIndex(index)) return "";
    if (index != kMonthlyWinsBoard) return FixedBoardNames()[static_cast<size_t>(index)];
    return monthlyName_.empty() ? MonthlyBoardName(client_.server_time()) : monthlyName_;
}

BoardHandle SteamLeaderboardDetails::Handle(int32_t index) const {
    return IsLeaderboardIndex(index) ? handles_[static_cast<size_t>(index)].load(std::memory_order_acquire) : 0;
}

bool SteamLeaderboardDetails::IsFinding() const { return finding_.load(std::memory_order_acquire); }

int32_t SteamLeaderboardDetails::FoundCount() const {
    return static_cast<int32_t>(std::count(lookups_.begin(), lookups_.end(), Lookup::found));
}

FileHandle SteamLeaderboardDetails::OwnMonthlyReplay() const {
    return ownMonthlyReplay_.load(std::memory_order_acquire);
}

void SteamLeaderboardDetails::SetOwnMonthlyReplay(FileHandle file) {
    ownMonthlyReplay_.store(file, std::memory_order_release);
}

// Due once the monthly board was looked up under a month the server's clock has left; the board
// is then unknown until its lookup under the new name answers.
bool SteamLeaderboardDetails::CheckMonthlyBoard() {
    Lookup& monthly = lookups_[kMonthlyWinsBoard];
    if (!client_.signed_in() || monthlyTime_ == 0 || monthly == Lookup::asking) return false;
    if (MonthOf(client_.server_time()) <= MonthOf(monthlyTime_)) return false;
    handles_[kMonthlyWinsBoard].store(0, std::memory_order_release);
    monthly = Lookup::waiting;
    finding_.store(true, std::memory_order_release);
    Update();
    return true;
}

void SteamLeaderboardDetails::SetLookupListener(std::function<void()> listener) {
    lookupListener_ = std::move(listener);
}

// The monthly board takes the current month's name first: its time is the server's when it has
// none or the month it holds has passed.
void SteamLeaderboardDetails::Ask(int32_t index) {
    const size_t at = static_cast<size_t>(index);
    CallId call = 0;
    if (index == kMonthlyWinsBoard) {
        const uint32_t now = client_.server_time();
        if (monthlyTime_ == 0 || MonthOf(now) > MonthOf(monthlyTime_)) monthlyTime_ = now;
        monthlyName_ = MonthlyBoardName(monthlyTime_);
        call =
            client_.find_or_create_board(monthlyName_, shim::online::Sort::descending, shim::online::Display::number);
    } else {
        call = client_.find_board(FixedBoardNames()[at]);
    }
    if (call == 0) {
        lookups_[at] = Lookup::missing;
        WarnMissing(client_, BoardName(index));
        return;
    }
    lookups_[at] = Lookup::asking;
    calls_[at] = call;
    finding_.store(true, std::memory_order_release);
    client_.await_result<BoardFound>(call, [this, index](const BoardFound& answer) { OnFound(index, answer); });
}

// The board read back under the name asked for takes the handle; any other answer leaves the
// board missing, which is warned of, and the set-up goes on with the others.
void SteamLeaderboardDetails::OnFound(int32_t index, const BoardFound& answer) {
    const size_t at = static_cast<size_t>(index);
    calls_[at] = 0;
    const bool found = !answer.transport_failed && answer.found && answer.board != 0 &&
                       client_.board_name(answer.board) == BoardName(index);
    if (found) {
        handles_[at].store(answer.board, std::memory_order_release);
        lookups_[at] = Lookup::found;
        if (index == kMonthlyWinsBoard) ReadOwnMonthlyEntry();
    } else {
        lookups_[at] = Lookup::missing;
        WarnMissing(client_, BoardName(index));
    }
    Update();
    if (lookupListener_) lookupListener_();
}

// The player's own entry on the monthly board, for the replay attached to it.
void SteamLeaderboardDetails::ReadOwnMonthlyEntry() {
    client_.cancel_await(std::exchange(ownEntryCall_, 0));
    ownEntryCall_ = client_.download_entries(Handle(kMonthlyWinsBoard), shim::online::Range::around_user, 0, 0);
    client_.await_result<EntriesDownloaded>(ownEntryCall_,
                                            [this](const EntriesDownloaded& answer) { OnOwnMonthlyEntry(answer); });
}

void SteamLeaderboardDetails::OnOwnMonthlyEntry(const EntriesDownloaded& answer) {
    ownEntryCall_ = 0;
    BoardEntry entry;
    if (!answer.transport_failed && answer.count == 1 && client_.entry_at(answer.entries, 0, entry, {}))
        SetOwnMonthlyReplay(entry.file);
}

// A sign-in after start (or after a lost connection) looks up again what was not found.
void SteamLeaderboardDetails::OnSignInChanged(const shim::online::SignInChanged& event) {
    if (!event.signed_in) return;
    for (Lookup& lookup : lookups_)
        if (lookup == Lookup::missing) lookup = Lookup::waiting;
    Update();
}

int32_t SteamLeaderboardDetails::Asking() const {
    return static_cast<int32_t>(std::count(lookups_.begin(), lookups_.end(), Lookup::asking));
}

bool SteamLeaderboardDetails::IsSettled() const {
    return std::none_of(lookups_.begin(), lookups_.end(),
                        [](Lookup lookup) { return lookup == Lookup::waiting || lookup == Lookup::asking; });
}

// ---- Score uploads -----------------------------------------------------------------------------

vorlin::InstallSlot<online_detail::SteamScoreUploader>& online_detail::SteamScoreUploader::Slot() {
    return installedScoreUploader;
}

namespace online_detail {

// ---- Own entries ---------------------------------------------------------------------------------

// Kept to the end of the process, like the match session: the client it was made on need not
// outlive it.
PlayerEntryReader& PlayerEntryReader::Instance() {
    static PlayerEntryReader& instance =
        *new PlayerEntryReader(shim::online::default_client(), SteamLeaderboardDetails::Instance());
    return instance;
}

PlayerEntryReader::PlayerEntryReader(Client& client, SteamLeaderboardDetails& boards)
    : client_(client), boards_(boards) {
    boards_.SetLookupListener([this] { StartNext(); });
}

PlayerEntryReader::~PlayerEntryReader() {
    boards_.SetLookupListener(nullptr);
    client_.cancel_await(call_);
}

void PlayerEntryReader::Read(int32_t board, uint32_t& destination) {
    if (!IsLeaderboardIndex(board)) return;
    queue_.push_back({board, &destination});
    StartNext();
}

// While nothing is in flight, the oldest read goes out. One whose board is not known waits while
// the boards are being looked up (a score read as 0 then would be uploaded over the real one);
// after the lookups, or without the service, it ends with 0.
void PlayerEntryReader::StartNext() {
    while (call_ == 0 && !queue_.empty()) {
        const BoardHandle board = boards_.Handle(queue_.front().board);
        if (board == 0 && boards_.IsFinding()) return;
        inFlight_ = queue_.front();
        queue_.pop_front();
        const CallId call = board != 0 && client_.signed_in()
                                ? client_.download_entries(board, shim::online::Range::around_user, 0, 0)
                                : 0;
        if (call == 0) {
            *inFlight_.destination = 0;
            continue;
        }
        call_ = call;
        client_.await_result<EntriesDownloaded>(call, [this](const EntriesDownloaded& answer) { OnEntries(answer); });
    }
}

// The one entry's score, or 0 (no entry, or the read failed); the next read goes on either way.
void PlayerEntryReader::OnEntries(const EntriesDownloaded& answer) {
    call_ = 0;
    BoardEntry entry;
    const bool read = !answer.transport_failed && answer.count == 1 && client_.entry_at(answer.entries, 0, entry, {});
    *inFlight_.destination = read ? static_cast<uint32_t>(entry.score) : 0;
    StartNext();
}

void SteamGetPlayerEntry(OnlinePlayRecord& record) {
    PlayerEntryReader::Instance().Read(kMonthlyWinsBoard, record.monthlyWins);
}

}  // namespace online_detail

// ---- Time attack ---------------------------------------------------------------------------------

// Made after the renderer, so that it goes before it at exit.
OnlineRankingLocalGameScoreUploader& OnlineRankingLocalGameScoreUploader::Instance() {
    static OnlineRankingLocalGameScoreUploaderImpl instance(Renderer::Instance());
    return instance;
}

OnlineRankingLocalGameScoreUploaderImpl::OnlineRankingLocalGameScoreUploaderImpl(Renderer& renderer) {
    renderer.AttachHook(*this, kFrameEnd);
}

bool OnlineRankingLocalGameScoreUploaderImpl::IsBusy() const {
    return online_detail::SteamScoreUploader::Slot().Get().IsBusy();
}

void OnlineRankingLocalGameScoreUploaderImpl::Upload(int32_t score, int32_t fighter) {
    if (fighter < 0 || fighter >= kTimeAttackFighters) return;
    online_detail::SteamScoreUploader& uploader = online_detail::SteamScoreUploader::Slot().Get();
    online_detail::ScoreUpload upload{.board = kTimeAttackGeneralBoard,
                                      .score = score,
                                      .icon = OwnerSetting::Instance().GetOnlineIcon(),
                                      .kind = kTimeAttackKind,
                                      .team = {fighter, OnlineGameResult::kNoFighter, OnlineGameResult::kNoFighter}};
    uploader.Upload(upload, nullptr);
    upload.board = kTimeAttackFirstFighterBoard + fighter;
    uploader.Upload(upload, nullptr);
}

}  // namespace application
