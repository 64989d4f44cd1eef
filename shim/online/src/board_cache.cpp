// The client's leaderboards and shared files: the calls that find boards, upload scores, download
// entries, attach, share and download shared files, and the caches the service's answers keep
// (each board's name, sort and count of entries; the last downloaded sets of entries; the last
// downloaded shared files). The caches change when an answer arrives, which may be before its
// result is delivered.
#include <algorithm>
#include <cstring>

#include "client_core.h"

namespace shim::online {
namespace {

// The kind of call each answer ends.
template <class T>
constexpr CallKind kAnswers = std::is_same_v<T, wire::Board>         ? CallKind::find_board
                              : std::is_same_v<T, wire::ScoreResult> ? CallKind::upload_score
                              : std::is_same_v<T, wire::Entries>     ? CallKind::download_entries
                              : std::is_same_v<T, wire::Attached>    ? CallKind::attach_file
                              : std::is_same_v<T, wire::Shared>      ? CallKind::share_file
                                                                     : CallKind::download_shared;

// Keeps at most `kept` items, dropping the oldest.
template <class Item>
void KeepLast(std::deque<Item>& items, int kept) {
    while (items.size() > static_cast<size_t>(kept)) items.pop_front();
}

}  // namespace

// ---- What the service answers ---------------------------------------------------------------------

// An answer ends the call of its request id when that call waits for this kind of answer; an answer
// of another kind fails the call it names, and one that names no call is dropped.
void ClientCore::on_board_message(uint32_t request_id, const wire::Message& message) {
    // The pending call is copied out and erased before the answer is looked at, so a second answer
    // with the same request id finds nothing and cannot end the call twice. The copy is needed
    // because erasing invalidates the iterator.
    auto found = calls.find(request_id);
    if (found == calls.end()) return;
    const PendingCall call = found->second;
    calls.erase(found);
    std::visit(
        [&](const auto& body) {
            using T = std::decay_t<decltype(body)>;
            // ClientCore::on_message routes just these six body types here. The test keeps the
            // other types of the variant away from kAnswers, whose last branch would map them to
            // download_shared.
            if constexpr (std::is_same_v<T, wire::Board> || std::is_same_v<T, wire::ScoreResult> ||
                          std::is_same_v<T, wire::Entries> || std::is_same_v<T, wire::Attached> ||
                          std::is_same_v<T, wire::Shared> || std::is_same_v<T, wire::File>) {
                // The request id alone is not enough: a Board that answers a score upload, for
                // example, fails that upload and leaves the caches unchanged.
                if (call.kind != kAnswers<T>) return fail(call, Result::failed);
                if constexpr (std::is_same_v<T, wire::Board>) {
                    // Board 0 means that no board was found. It is not cached, and the result is
                    // still posted with found = false.
                    if (body.board)
                        boards[body.board] = CachedBoard{
                            .name = body.name, .sort = body.sort, .entries = static_cast<int32_t>(body.entries)};
                    post_result(call.call, BoardFound{.board = body.board, .found = body.board != 0});
                } else if constexpr (std::is_same_v<T, wire::ScoreResult>) {
                    // Indexing adds a cache entry when this board was not found earlier in the
                    // session, so its count is known even though its name was never received. A
                    // failed upload leaves the cached count as it was.
                    if (body.success) boards[body.board].entries = static_cast<int32_t>(body.entries);
                    post_result(call.call, ScoreUploaded{.success = body.success,
                                                         .board = body.board,
                                                         .score = body.score,
                                                         .changed = body.changed,
                                                         .new_rank = body.new_rank,
                                                         .old_rank = body.old_rank});
                } else if constexpr (std::is_same_v<T, wire::Entries>) {
                    // The total counts the entries of the whole board, not just the rows
                    // downloaded here, and is what board_entry_count returns afterwards.
                    boards[body.board].entries = static_cast<int32_t>(body.total);
                    // The rows also teach the client its players' names, which are kept in the
                    // same map as other learned names.
                    for (const wire::BoardRow& row : body.rows) names[row.user] = row.name;
                    // The id 0 is passed over when the counter wraps, so no downloaded set carries
                    // it.
                    if (++lastEntrySet == 0) ++lastEntrySet;
                    entrySets.push_back(CachedEntrySet{.id = lastEntrySet, .rows = body.rows});
                    // The oldest set goes once the limit is passed, and entry_at then returns
                    // false for its id. A caller should therefore read a set soon after its result
                    // is delivered.
                    KeepLast(entrySets, Client::kEntrySetsKept);
                    post_result(call.call, EntriesDownloaded{.board = body.board,
                                                             .entries = lastEntrySet,
                                                             .count = static_cast<int>(body.rows.size())});
                } else if constexpr (std::is_same_v<T, wire::Attached>) {
                    post_result(call.call, FileAttached{.result = body.result, .board = body.board});
                } else if constexpr (std::is_same_v<T, wire::Shared>) {
                    post_result(call.call, FileShared{.result = body.result,
                                                      .file = body.result == Result::ok ? body.file : kNoFile});
                } else {
                    if (body.result == Result::ok) {
                        // An earlier copy of the same file is removed first. Otherwise
                        // read_shared, which searches from the front, would keep returning the old
                        // content, and the duplicate would use up one of the kept places. Adding
                        // the new copy at the back also makes it the last to be dropped.
                        std::erase_if(sharedDownloads, [&](const auto& kept) { return kept.first == body.file; });
                        sharedDownloads.emplace_back(body.file, body.content);
                        KeepLast(sharedDownloads, Client::kSharedDownloadsKept);
                    }
                    post_result(call.call, SharedDownloaded{.result = body.result,
                                                            .file = body.file,
                                                            .size = static_cast<int32_t>(body.content.size())});
                }
            }
        },
        message.body);
}

// The common end of the calls on boards and of download_shared. The caller holds the core's mutex
// and has already judged the request; a refused request still gets a call id through failed_call,
// so that its failure is reported like any other result.
CallId ClientCore::board_call(CallKind kind, OnlineId subject, bool valid, wire::Body body, int32_t score) {
    // An empty optional means the call may go ahead. An invalid request is Result::failed whatever
    // the state of the connection, because refuse_call is asked only about valid ones.
    if (const std::optional<Result> refused = valid ? refuse_call() : Result::failed)
        return failed_call(kind, subject, *refused, score);
    const CallId call = new_call_id();
    const uint32_t request = send_request(kind, call, subject, std::move(body));
    // The score is added after the request is sent. An answer arriving on another thread cannot
    // get in between, since link_received needs the mutex that the caller still holds.
    calls[request].score = score;
    return call;
}

// ---- Leaderboards ---------------------------------------------------------------------------------

CallId Client::find_board(std::string_view name) {
    std::lock_guard lock(core_->mutex);
    core_->record([&] { return "find_board " + std::string(name); });
    wire::BoardFind find{.name = std::string(name), .create = false, .sort = Sort::none, .display = Display::none};
    // The check has its own statement because the next line moves the request away. As arguments
    // of one call, the move and the check could run in either order, and the check might see an
    // emptied request.
    const bool valid = valid_request(find);
    return core_->board_call(CallKind::find_board, 0, valid, std::move(find));
}

// This shares CallKind::find_board with find_board, as the service answers both with a Board
// message. They differ only in the create flag and in the sort and display for a new board.
CallId Client::find_or_create_board(std::string_view name, Sort sort, Display display) {
    std::lock_guard lock(core_->mutex);
    core_->record([&] {
        return "find_or_create_board " + std::string(name) + " sort=" + std::to_string(static_cast<int>(sort)) +
               " display=" + std::to_string(static_cast<int>(display));
    });
    wire::BoardFind find{.name = std::string(name), .create = true, .sort = sort, .display = display};
    const bool valid = valid_request(find);
    return core_->board_call(CallKind::find_board, 0, valid, std::move(find));
}

// Answered from the cache alone, without asking the service. The name is empty until a find for
// this board has been answered, and again after the client stops.
std::string Client::board_name(BoardHandle board) const {
    std::lock_guard lock(core_->mutex);
    auto found = core_->boards.find(board);
    return found == core_->boards.end() ? std::string() : found->second.name;
}

// The count is as fresh as the last find, successful upload or download of entries for this board.
// A result of 0 can mean either an empty board or one not in the cache.
int32_t Client::board_entry_count(BoardHandle board) const {
    std::lock_guard lock(core_->mutex);
    auto found = core_->boards.find(board);
    return found == core_->boards.end() ? 0 : found->second.entries;
}

Sort Client::board_sort(BoardHandle board) const {
    std::lock_guard lock(core_->mutex);
    auto found = core_->boards.find(board);
    return found == core_->boards.end() ? Sort::none : found->second.sort;
}

CallId Client::upload_score(BoardHandle board, Method method, int32_t score, std::span<const int32_t> details) {
    std::lock_guard lock(core_->mutex);
    core_->record([&] {
        return "upload_score " + std::to_string(board) + " method=" + std::to_string(static_cast<int>(method)) +
               " score=" + std::to_string(score) + " details=" + std::to_string(details.size());
    });
    // Too many details are not copied at all. The request is then built with an empty list, which
    // might pass valid_request, so `fits` has to be part of the verdict below.
    const bool fits = details.size() <= kScoreDetailsMax;
    wire::ScoreUpload upload{
        .board = board,
        .method = method,
        .score = score,
        .details = fits ? std::vector<int32_t>(details.begin(), details.end()) : std::vector<int32_t>()};
    const bool valid = fits && valid_request(upload);
    // The score goes along so that a failure can report it as well, whether the upload is refused
    // here or fails later.
    return core_->board_call(CallKind::upload_score, board, valid, std::move(upload), score);
}

// A successful answer is stored as an entry set by on_board_message, and the posted result carries
// the set's id, with which entry_at reads the rows one by one.
CallId Client::download_entries(BoardHandle board, Range range, int first, int last) {
    std::lock_guard lock(core_->mutex);
    core_->record([&] {
        return "download_entries " + std::to_string(board) + " range=" + std::to_string(static_cast<int>(range)) +
               " first=" + std::to_string(first) + " last=" + std::to_string(last);
    });
    wire::EntriesGet get{.board = board, .range = range, .first = first, .last = last};
    const bool valid = valid_request(get);
    return core_->board_call(CallKind::download_entries, board, valid, std::move(get));
}

bool Client::entry_at(EntrySet entries, int index, BoardEntry& entry, std::span<int32_t> details) const {
    std::lock_guard lock(core_->mutex);
    auto set = std::find_if(core_->entrySets.begin(), core_->entrySets.end(),
                            [&](const CachedEntrySet& kept) { return kept.id == entries; });
    // The negative index is ruled out before the cast, which would turn -1 into a huge number. On
    // false, neither `entry` nor `details` has been touched.
    if (set == core_->entrySets.end() || index < 0 || static_cast<size_t>(index) >= set->rows.size()) return false;
    const wire::BoardRow& row = set->rows[static_cast<size_t>(index)];
    entry = BoardEntry{.user = row.user,
                       .rank = row.rank,
                       .score = row.score,
                       .detail_count = static_cast<int>(row.details.size()),
                       .file = row.file};
    // Only as many details are copied as fit, while detail_count gives the full number. With 5
    // details and room for 3, the caller gets 3 values and a count of 5, and can tell that some
    // are left out.
    std::copy_n(row.details.begin(), std::min(details.size(), row.details.size()), details.begin());
    return true;
}

CallId Client::attach_file(BoardHandle board, FileHandle file) {
    std::lock_guard lock(core_->mutex);
    core_->record([&] { return "attach_file " + std::to_string(board) + " file=" + std::to_string(file); });
    wire::FileAttach attach{.board = board, .file = file};
    // The handle that stands for no file is refused here, before the request is checked by the
    // codec's rules.
    const bool valid = file != kNoFile && valid_request(attach);
    return core_->board_call(CallKind::attach_file, board, valid, std::move(attach));
}

// ---- Shared files -----------------------------------------------------------------------------------

// The file is read from the store before the call is made: a name the store refuses, a file over
// kSharedFileMax or an empty one fails, and a missing one is not_found.
CallId Client::share_file(std::string_view name) {
    const std::optional<std::string> normalised = FileStore::normalise_name(name);
    std::vector<uint8_t> content;
    std::optional<Result> unreadable;
    if (!normalised) {
        unreadable = Result::failed;
    } else {
        // The files lock is let go before the core's mutex is taken below. The store's clock calls
        // server_time, which locks that mutex, so the order is files first and core second; taking
        // them the other way round could deadlock.
        std::lock_guard files(core_->filesMutex);
        // A client without a file store reports -1, the same as for a missing file, and so ends in
        // not_found.
        const int64_t size = core_->files ? core_->files->file_size(*normalised) : -1;
        if (size < 0) {
            unreadable = Result::not_found;
        } else if (size == 0 || static_cast<uint64_t>(size) > kSharedFileMax) {
            unreadable = Result::failed;
        } else {
            // The size has been checked against the limit by now, so a huge file cannot cause a
            // huge allocation.
            content.resize(static_cast<size_t>(size));
            const int32_t read = core_->files->read_file(
                *normalised, std::span(reinterpret_cast<std::byte*>(content.data()), content.size()));
            // A read that returns another length than the size just asked for fails the call, so
            // that a partly filled buffer is not shared.
            if (read != size) unreadable = Result::failed;
        }
    }

    std::lock_guard lock(core_->mutex);
    core_->record([&] { return "share_file " + std::string(name); });
    // The order decides which reason is told: a bad name first, then whatever refuse_call objects
    // to, and only then trouble with the file. When refuse_call objects, a missing file is
    // therefore not reported as not_found.
    std::optional<Result> refused = normalised ? core_->refuse_call() : Result::failed;
    if (!refused) refused = unreadable;
    if (refused) return core_->failed_call(CallKind::share_file, 0, *refused);
    wire::FileShare share{.name = *normalised, .content = std::move(content)};
    const CallId call = core_->new_call_id();
    // This does not go through board_call, which can report an invalid request only as failed,
    // whereas a missing file must come out as not_found.
    core_->send_request(CallKind::share_file, call, 0, std::move(share));
    return call;
}

// The content stays in the client when it arrives; the posted result gives its size, and
// read_shared copies it out.
CallId Client::download_shared(FileHandle file) {
    std::lock_guard lock(core_->mutex);
    core_->record([&] { return "download_shared " + std::to_string(file); });
    wire::FileGet get{.file = file};
    const bool valid = file != kNoFile && valid_request(get);
    return core_->board_call(CallKind::download_shared, file, valid, std::move(get));
}

// Copies from the start of a kept download and cuts it to the buffer: a 100-byte file read into 40
// bytes returns 40. The result 0 covers a file that is no longer kept, an empty file and an empty
// buffer.
int32_t Client::read_shared(FileHandle file, std::span<std::byte> buffer) const {
    std::lock_guard lock(core_->mutex);
    auto kept = std::find_if(core_->sharedDownloads.begin(), core_->sharedDownloads.end(),
                             [&](const auto& download) { return download.first == file; });
    if (kept == core_->sharedDownloads.end()) return 0;
    const size_t size = std::min(buffer.size(), kept->second.size());
    // An empty vector or span may have a null data pointer, which memcpy does not accept even for
    // zero bytes.
    if (size) std::memcpy(buffer.data(), kept->second.data(), size);
    return static_cast<int32_t>(size);
}

}  // namespace shim::online
