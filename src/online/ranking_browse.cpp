// The ranking browse: the front's views, pages and downloads, the range read on its worker thread,
// and the game's browse that schedules the reads and hands their results over after drawing.
#include "online/ranking_browse.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <thread>
#include <utility>

#include "online/leaderboards.h"
#include "online/ranking_browse_local.h"
#include "shim/online/client.h"

namespace application {
namespace {

constinit std::atomic<OnlineRankingBrowse*> installedBrowse{nullptr};
// The game's browse once it is built: shutting down builds none.
constinit std::atomic<OnlineRankingBrowseImpl*> builtBrowse{nullptr};

// The online client's clock: the hub's virtual clock under test.
uint64_t NowMs() { return shim::online::default_client().monotonic_ms(); }

// The page that ends kPageRows after the position, clamped to the list: [start, end). A position
// whose page end would pass the 32-bit range counts as a page ending at 0.
struct Page {
    int64_t start;
    int64_t end;
};
Page PageAt(int64_t position, int64_t scrollSize) {
    int64_t end = position + OnlineRankingBrowse::kPageRows;
    if (end > std::numeric_limits<int32_t>::max()) end = 0;
    end = std::min(std::max<int64_t>(end, 0), scrollSize);
    return {std::max<int64_t>(end - OnlineRankingBrowse::kPageRows, 0), end};
}

int64_t HeldEnd(const RankingView& view) { return view.firstPosition + static_cast<int64_t>(view.rows.size()); }

// The page of the size ending at the position plus the size, inside the held rows.
void SetWindow(RankingView& view, int64_t size, int64_t position) {
    const int64_t first = view.firstPosition;
    const int64_t last = HeldEnd(view);
    view.windowEnd = std::clamp(position + size, first, last);
    view.windowStart = std::clamp(view.windowEnd - size, first, last);
}

// Everything held is dropped; the view reads anew with the filter.
void ResetView(RankingView& view, bool friends) {
    view = RankingView{};
    view.friends = friends;
}

// The delivered rows become the view's: the friends list scrolls over its rows from 0, the
// global list over the board from the first row's rank.
void StoreRows(RankingView& view, int32_t entryCount, std::vector<RankingRow> rows) {
    view.total = entryCount;
    view.rows = std::move(rows);
    if (view.friends) {
        view.scrollSize = static_cast<int64_t>(view.rows.size());
        view.firstPosition = 0;
    } else {
        view.scrollSize = entryCount;
        view.firstPosition = view.rows.empty() ? entryCount : int64_t{view.rows.front().rank} - 1;
    }
    view.windowStart = std::clamp(view.windowStart, view.firstPosition, HeldEnd(view));
    view.windowEnd = std::clamp(view.windowEnd, view.firstPosition, HeldEnd(view));
    const auto own = std::find_if(view.rows.begin(), view.rows.end(),
                                  [](const RankingRow& row) { return (row.flags & RankingRow::kCurrentFlag) != 0; });
    view.ownRow = own == view.rows.end() ? -1 : static_cast<int32_t>(own - view.rows.begin());
    view.readTimeMs = NowMs();
    view.stale = false;
}

}  // namespace

// ---- The front ------------------------------------------------------------------------------------

OnlineRankingBrowse::OnlineRankingBrowse() = default;

OnlineRankingBrowse::~OnlineRankingBrowse() {
    OnlineRankingBrowse* self = this;
    installedBrowse.compare_exchange_strong(self, nullptr);
}

OnlineRankingBrowse& OnlineRankingBrowse::Instance() {
    OnlineRankingBrowse* installed = installedBrowse.load(std::memory_order_acquire);
    return installed ? *installed : OnlineRankingBrowseImpl::Instance();
}

void OnlineRankingBrowse::Install(OnlineRankingBrowse* browse) {
    installedBrowse.store(browse, std::memory_order_release);
}

void OnlineRankingBrowse::OnRendererEvent(uint32_t) { Update(); }

// ---- Views ----

// Held rows serve a page only while fresh: older than the lifetime they go stale for good.
bool OnlineRankingBrowse::IsExpired(RankingView& view) const {
    if (view.stale) return true;
    if ((NowMs() - view.readTimeMs) / 1000 > kViewLifetimeSeconds) view.stale = true;
    return view.stale;
}

bool OnlineRankingBrowse::Serve(RankingView& view, int64_t position) const {
    if (IsExpired(view)) return false;
    const Page page = PageAt(position, view.scrollSize);
    if (page.end > HeldEnd(view) || page.start < view.firstPosition) return false;
    view.windowStart = page.start;
    view.windowEnd = page.end;
    return true;
}

// A page read asks for kReadRows rows from kReadLead before the page; a page inside the read in
// progress only changes the page it will show.
void OnlineRankingBrowse::ReadPage(int64_t position) {
    const Page page = PageAt(position, Current()->scrollSize);
    if (readKind_ == kReadPage && readTarget_ == currentView_ && readStart_ <= page.start &&
        page.start + kPageRows <= readStart_ + kReadRows) {
        requestedPosition_ = page.start;
        requestedSize_ = kPageRows;
        return;
    }
    readKind_ = kReadPage;
    readTarget_ = currentView_;
    requestedPosition_ = page.start;
    requestedSize_ = kPageRows;
    readStart_ = std::max<int64_t>(page.start - kReadLead, 0);
    const int64_t start = std::min<int64_t>(readStart_, std::numeric_limits<int32_t>::max() - kReadRows);
    lastError_ = ReadRange(currentView_, static_cast<int32_t>(start), kReadRows);
    if (lastError_ != 0) EndRead();
}

void OnlineRankingBrowse::ReadFriendsOfView() {
    readTarget_ = currentView_;
    readKind_ = kReadFriends;
    requestedPosition_ = 0;
    requestedSize_ = kPageRows;
    lastError_ = ReadFriends(currentView_);
    if (lastError_ != 0) EndRead();
}

// The read the browse's filter asks for.
void OnlineRankingBrowse::ReadView(int64_t position) {
    if (friendFilter_) {
        ReadFriendsOfView();
    } else {
        ReadPage(position);
    }
}

void OnlineRankingBrowse::EndRead() {
    readKind_ = kReadNone;
    readTarget_ = kNoView;
    requestedPosition_ = 0;
    requestedSize_ = 0;
}

void OnlineRankingBrowse::SelectView(int32_t board) {
    if (board == kNoView) {
        Release();
        return;
    }
    if (!IsLeaderboardIndex(board)) return;
    currentView_ = board;
    RankingView& view = *Current();
    if (view.friends != friendFilter_) ResetView(view, friendFilter_);
    if (Serve(view, view.windowStart)) return;
    ReadView(view.windowStart);
}

bool OnlineRankingBrowse::ToggleFriendFilter() {
    if (!Current() || readKind_ != kReadNone) return friendFilter_;
    friendFilter_ = !friendFilter_;
    ResetView(*Current(), friendFilter_);
    ReadView(0);
    return friendFilter_;
}

void OnlineRankingBrowse::SetViewPosition(int32_t position) {
    RankingView* view = Current();
    if (!view) return;
    if (view->friends != friendFilter_) ResetView(*view, friendFilter_);
    if (readKind_ == kReadNone && Serve(*view, position)) return;
    ReadView(position);
}

bool OnlineRankingBrowse::SetViewToMyRecord() {
    RankingView* view = Current();
    if (!view || IsExpired(*view) || view->ownRow < 0) return false;
    const int64_t end = std::min(view->scrollSize, view->firstPosition + view->ownRow + kOwnRowFromEnd);
    const int64_t start = std::max<int64_t>(end - kPageRows, 0);
    if (end > HeldEnd(*view) || start < view->firstPosition) return false;
    view->windowStart = start;
    view->windowEnd = end;
    return true;
}

RankingRow OnlineRankingBrowse::GetRow(int32_t index) const {
    const RankingView* view = Current();
    if (!view || index < 0) return {};
    const int64_t held = view->windowStart + index - view->firstPosition;
    if (held < 0 || held >= static_cast<int64_t>(view->rows.size())) return {};
    return view->rows[static_cast<size_t>(held)];
}

void OnlineRankingBrowse::Release() {
    CancelReplayRead();
    downloaded_.reset();
    replayState_ = kDownloadIdle;
    replayError_ = 0;
    detailState_ = kDownloadIdle;
    detailError_ = 0;
    ClearViews(0);
}

// Every view emptied, no view selected, no read, the global list.
void OnlineRankingBrowse::ClearViews(int32_t code) {
    CancelRead();
    for (RankingView& view : views_) ResetView(view, false);
    lastError_ = code;
    currentView_ = kNoView;
    EndRead();
    readStart_ = 0;
    friendFilter_ = false;
}

// ---- Queries ----

int32_t OnlineRankingBrowse::Status() const {
    if (!Current()) return kStatusNoView;
    return readKind_ != kReadNone ? kStatusReading : kStatusReady;
}

int64_t OnlineRankingBrowse::ScrollSize() const { return Current() ? Current()->scrollSize : 0; }

int64_t OnlineRankingBrowse::ViewPosition() const {
    if (!Current()) return 0;
    return readKind_ == kReadPage ? requestedPosition_ : Current()->windowStart;
}

int64_t OnlineRankingBrowse::ViewRange() const { return Current() ? Current()->windowEnd - Current()->windowStart : 0; }

std::optional<int64_t> OnlineRankingBrowse::OwnPosition() const {
    const RankingView* view = Current();
    if (!view || view->ownRow < 0) return std::nullopt;
    const int64_t position = view->firstPosition + view->ownRow;
    if (position < view->windowStart || position >= view->windowEnd) return std::nullopt;
    return position;
}

// ---- The detail record ----

void OnlineRankingBrowse::StartDetailRead(int32_t) {
    detailError_ = 0;
    detailState_ = kDetailReady;
}

const OnlineRoomMember& OnlineRankingBrowse::GetDetailRecord() const {
    static const OnlineRoomMember fresh = OnlineRoomMember::Fresh();
    return fresh;
}

// ---- The replay download ----

void OnlineRankingBrowse::StartReplayDownload(int32_t row) {
    replayError_ = ReadReplay(GetRow(row));
    downloaded_.reset();
    replayState_ = replayError_ == 0 ? kDownloading : kDownloadIdle;
}

std::optional<std::vector<uint8_t>> OnlineRankingBrowse::TakeDownloadedData() {
    if (replayState_ == kDownloading) CancelReplayRead();
    replayState_ = kDownloadIdle;
    replayError_ = 0;
    return std::exchange(downloaded_, std::nullopt);
}

// ---- Deliveries ----

void OnlineRankingBrowse::DeliverRead(int32_t board, int32_t result, int32_t entryCount, std::vector<RankingRow> rows) {
    if (result != 0) {
        ClearViews(result);
        return;
    }
    lastError_ = 0;
    if (board == readTarget_ && readKind_ != kReadNone) {
        RankingView& view = views_[static_cast<size_t>(board)];
        StoreRows(view, entryCount, std::move(rows));
        SetWindow(view, requestedSize_, readKind_ == kReadPage ? requestedPosition_ : 0);
    }
    readKind_ = kReadNone;
}

void OnlineRankingBrowse::DeliverReplay(int32_t result, std::optional<std::vector<uint8_t>> data) {
    replayError_ = result;
    downloaded_ = std::move(data);
    replayState_ = downloaded_ ? kReplayReady : kDownloadIdle;
}

void ShutdownRankingBrowse() {
    if (OnlineRankingBrowseImpl* browse = builtBrowse.load(std::memory_order_acquire)) browse->Shutdown();
}

// ---- The range read ---------------------------------------------------------------------------------

namespace online_detail {

namespace {

// The details every entry is read with, preset for entries that have fewer.
constexpr int32_t kDetailCount = 5;
constexpr std::array<int32_t, kDetailCount> kPresetDetails = {0, 0, -1, -1, -1};
constexpr size_t kIconDetail = 0;
constexpr size_t kOptionDetail = 2;

}  // namespace

RankingReadThread::RankingReadThread(shim::online::Client& client, int32_t board) : client_(client), board_(board) {
    rows_.reserve(kRowsReserved);
    SetName("ranking read");
}

RankingReadThread::~RankingReadThread() { Join(); }

bool RankingReadThread::HasFinished() const {
    const uint32_t state = State();
    return (state & kStarted) && (state & kFinished);
}

// A read fails unless its answer comes.
SteamRangeReadTask::SteamRangeReadTask(shim::online::Client& client, int32_t board, int32_t first, int32_t count)
    : RankingReadThread(client, board), first_(first), count_(count) {
    result_ = kReadFailed;
}

SteamRangeReadTask::SteamRangeReadTask(shim::online::Client& client, int32_t board)
    : RankingReadThread(client, board), friends_(true) {
    result_ = kReadFailed;
}

// Joined first, so that the body never outlives the members it uses; an answer still to come is
// dropped.
SteamRangeReadTask::~SteamRangeReadTask() {
    Join();
    if (call_) client_.cancel_await(call_);
}

shim::online::BoardHandle SteamRangeReadTask::BoardHandle() const {
    return SteamLeaderboardDetails::Instance().Handle(board_);
}

bool SteamRangeReadTask::IsFinding() const { return SteamLeaderboardDetails::Instance().IsFinding(); }

bool SteamRangeReadTask::TimeLeft(std::chrono::steady_clock::time_point begun) {
    return std::chrono::steady_clock::now() - begun < std::chrono::milliseconds(kWaitLimitMs);
}

// A stopped read asks nothing; a request the client refuses ends the wait at once, as failed.
bool SteamRangeReadTask::Request() {
    if (HasRequested() || IsStopped()) return true;
    if (IsFinding()) return false;
    const shim::online::Range range = friends_ ? shim::online::Range::friends : shim::online::Range::global;
    const int32_t last = friends_ ? 0 : first_ + count_ - 1;
    const shim::online::CallId call = client_.download_entries(BoardHandle(), range, first_, last);
    {
        std::lock_guard lock(answerMutex_);
        call_ = call;
        answered_ = call == 0;
    }
    if (call)
        client_.await_result<shim::online::EntriesDownloaded>(
            call, [this](const shim::online::EntriesDownloaded& answer) { OnEntries(answer); });
    requested_.store(true, std::memory_order_release);
    return true;
}

// The read fails when the boards are not found in time, the request cannot go out or its answer
// does not come in time; a stop ends it with its result dropped.
uint32_t SteamRangeReadTask::Run() {
    WaitForAnswer();
    return 0;
}

bool SteamRangeReadTask::WaitForAnswer() {
    const auto begun = std::chrono::steady_clock::now();
    for (;;) {
        {
            std::lock_guard lock(answerMutex_);
            if (answered_) return true;
            if (IsStopped() || !TimeLeft(begun)) {
                abandoned_ = true;
                return false;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
}

// On the render thread: the rows, then the board's entry count. An answer after the thread gave
// up is dropped.
void SteamRangeReadTask::OnEntries(const shim::online::EntriesDownloaded& answer) {
    std::lock_guard lock(answerMutex_);
    call_ = 0;
    if (abandoned_) return;
    answered_ = true;
    if (answer.transport_failed) return;
    for (int i = 0; i < answer.count; ++i) {
        shim::online::BoardEntry entry;
        std::array<int32_t, kDetailCount> details = kPresetDetails;
        if (!client_.entry_at(answer.entries, i, entry, details)) continue;
        rows_.push_back(MakeRow(entry, details.data()));
    }
    entryCount_ = client_.board_entry_count(BoardHandle());
    result_ = kReadOk;
}

RankingRow SteamRangeReadTask::MakeRow(const shim::online::BoardEntry& entry, const int32_t* details) const {
    const bool own = entry.user == client_.self_id();
    RankingRow row;
    row.rank = entry.rank;
    row.iconWord = static_cast<uint32_t>(details[kIconDetail]) & RankingRow::kIconMask;
    row.flags = static_cast<uint8_t>((entry.file != shim::online::kNoFile ? RankingRow::kReplayFlag : 0) |
                                     (own ? RankingRow::kCurrentFlag : 0));
    row.ratingPoint = entry.score;
    row.option1 = details[kOptionDetail];
    row.name = own ? client_.persona_name() : client_.user_name(entry.user);
    row.replayHandle = entry.file;
    return row;
}

}  // namespace online_detail

// ---- The game's browse --------------------------------------------------------------------------

using online_detail::RankingReplayReadThread;
using online_detail::SteamRangeReadTask;

// Kept to the end of the process, like the other services on the process's client; its threads
// are stopped by ShutdownRankingBrowse at the main loop's end.
OnlineRankingBrowseImpl& OnlineRankingBrowseImpl::Instance() {
    static OnlineRankingBrowseImpl& instance = []() -> OnlineRankingBrowseImpl& {
        auto* browse = new OnlineRankingBrowseImpl(shim::online::default_client(),
                                                   online_detail::SteamReplayDownloader::Instance());
        Renderer::Instance().AttachHook(*browse, kAfterDraw);
        builtBrowse.store(browse, std::memory_order_release);
        return *browse;
    }();
    return instance;
}

OnlineRankingBrowseImpl::OnlineRankingBrowseImpl(shim::online::Client& client,
                                                 online_detail::SteamReplayDownloader& downloader)
    : client_(client), downloader_(downloader) {}

// The running read is stopped first; each thread is joined as it is deleted.
OnlineRankingBrowseImpl::~OnlineRankingBrowseImpl() { Shutdown(); }

void OnlineRankingBrowseImpl::Shutdown() {
    std::lock_guard lock(threadsMutex_);
    shutDown_ = true;
    vorlin::VrThread* threads[] = {currentRead_.get(), queuedRead_.get(), currentReplay_.get(), queuedReplay_.get()};
    for (vorlin::VrThread* thread : threads)
        if (thread) thread->RequestStop();
    for (vorlin::VrThread* thread : threads)
        if (thread) thread->Join();
}

void OnlineRankingBrowseImpl::StartRead() {
    if (shutDown_) return;
    currentRead_->Request();
    currentRead_->Start();
}

// The downloader is asked here, on the render thread; the thread waits for its answer.
void OnlineRankingBrowseImpl::StartReplay() {
    if (shutDown_) return;
    currentReplay_->Request();
    currentReplay_->Start();
}

void OnlineRankingBrowseImpl::CheckMonthlyBoard(int32_t board) {
    if (board == kMonthlyWinsBoard) SteamLeaderboardDetails::Instance().CheckMonthlyBoard();
}

std::unique_ptr<SteamRangeReadTask> OnlineRankingBrowseImpl::MakeRangeRead(int32_t board, int32_t first,
                                                                           int32_t count) {
    return std::make_unique<SteamRangeReadTask>(client_, board, first, count);
}

std::unique_ptr<SteamRangeReadTask> OnlineRankingBrowseImpl::MakeFriendsRead(int32_t board) {
    return std::make_unique<SteamRangeReadTask>(client_, board);
}

int32_t OnlineRankingBrowseImpl::ReadRange(int32_t board, int32_t start, int32_t count) {
    CheckMonthlyBoard(board);
    Schedule(MakeRangeRead(board, start + 1, count));
    return 0;
}

int32_t OnlineRankingBrowseImpl::ReadFriends(int32_t board) {
    CheckMonthlyBoard(board);
    Schedule(MakeFriendsRead(board));
    return 0;
}

// A running read is stopped and the new one waits for it (replacing one that waited already).
void OnlineRankingBrowseImpl::Schedule(std::unique_ptr<SteamRangeReadTask> task) {
    std::lock_guard lock(threadsMutex_);
    if (currentRead_) {
        currentRead_->RequestStop();
        queuedRead_ = std::move(task);
        return;
    }
    currentRead_ = std::move(task);
    StartRead();
}

void OnlineRankingBrowseImpl::CancelRead() {
    std::lock_guard lock(threadsMutex_);
    queuedRead_.reset();
    if (currentRead_) currentRead_->RequestStop();
}

int32_t OnlineRankingBrowseImpl::ReadReplay(const RankingRow& row) {
    auto thread = std::make_unique<RankingReplayReadThread>(downloader_, row.replayHandle);
    std::lock_guard lock(threadsMutex_);
    if (currentReplay_) {
        currentReplay_->RequestStop();
        queuedReplay_ = std::move(thread);
        return 0;
    }
    currentReplay_ = std::move(thread);
    StartReplay();
    return 0;
}

void OnlineRankingBrowseImpl::Update() {
    std::lock_guard lock(threadsMutex_);
    if (shutDown_) return;
    UpdateRead();
    UpdateReplay();
}

// A finished read is delivered unless it was stopped; the waiting one runs next.
void OnlineRankingBrowseImpl::UpdateRead() {
    if (!currentRead_) return;
    if (!currentRead_->HasRequested()) currentRead_->Request();
    if (!currentRead_->HasFinished()) return;
    SteamRangeReadTask& task = *currentRead_;
    if (!task.IsStopped()) DeliverRead(task.Board(), task.Result(), task.EntryCount(), std::move(task.Rows()));
    currentRead_ = std::move(queuedRead_);
    if (currentRead_) StartRead();
}

void OnlineRankingBrowseImpl::UpdateReplay() {
    if (!currentReplay_ || !currentReplay_->HasFinished()) return;
    RankingReplayReadThread& thread = *currentReplay_;
    if (!thread.IsStopped()) DeliverReplay(thread.Result(), thread.TakeData());
    currentReplay_ = std::move(queuedReplay_);
    if (currentReplay_) StartReplay();
}

}  // namespace application
