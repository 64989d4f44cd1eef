// The service's leaderboards and shared files: finding (and adding) boards, uploading scores,
// downloading entries, attaching a shared file to an entry, sharing a file and fetching one. Each
// request is one request of the records. A request the records cannot answer gets its failure:
// the answer's own failure code where it has one, else ERROR(not_allowed).
#include <utility>

#include "service_core_local.h"

namespace shim::online::service_core {

// BOARD_FIND: the board of the name, added first when the request asks for it; board 0 when none.
void State::on(Connection& from, uint32_t request_id, const wire::BoardFind& find) {
    const BoardDef create{.name = find.name, .sort = find.sort, .display = find.display};
    const std::optional<BoardRecord> board = records.find_board(find.name, find.create ? &create : nullptr);
    if (!board) return send(from.id, request_id, wire::Error{.code = wire::ErrorCode::not_allowed});
    send(from.id, request_id,
         wire::Board{.board = board->id,
                     .name = find.name,
                     .sort = board->id ? board->sort : Sort::none,
                     .display = board->id ? board->display : Display::none,
                     .entries = board->entries});
}

// SCORE_UPLOAD: the sender's entry met with the score; no success for a board that does not exist.
void State::on(Connection& from, uint32_t request_id, const wire::ScoreUpload& upload) {
    const std::optional<ScoreRecord> kept =
        records.upload_score(upload.board, from.user, upload.method, upload.score, upload.details, clock());
    wire::ScoreResult result{.success = kept.has_value(), .board = upload.board, .score = upload.score};
    if (kept) {
        result.changed = kept->changed;
        result.new_rank = kept->new_rank;
        result.old_rank = kept->old_rank;
        result.entries = kept->entries;
    }
    send(from.id, request_id, result);
}

// ENTRIES_GET: the rows of the range; none for a board that does not exist.
void State::on(Connection& from, uint32_t request_id, const wire::EntriesGet& get) {
    std::optional<EntriesRecord> read = records.entries(EntriesQuery{.board = get.board,
                                                                     .range = get.range,
                                                                     .first = get.first,
                                                                     .last = get.last,
                                                                     .user = from.user,
                                                                     .friends = from.friends});
    if (!read) return send(from.id, request_id, wire::Error{.code = wire::ErrorCode::not_allowed});
    send(from.id, request_id, wire::Entries{.board = get.board, .total = read->total, .rows = std::move(read->rows)});
}

// FILE_ATTACH: the sender's own file on the sender's own entry.
void State::on(Connection& from, uint32_t request_id, const wire::FileAttach& attach) {
    send(from.id, request_id,
         wire::Attached{.result = records.attach_file(attach.board, from.user, attach.file), .board = attach.board});
}

// FILE_SHARE: kept for the sender (its bytes were weighed against the file limit on arrival).
void State::on(Connection& from, uint32_t request_id, const wire::FileShare& share) {
    const std::optional<uint64_t> file = records.share_file(from.user, share.name, share.content, clock());
    send(from.id, request_id, wire::Shared{.result = file ? Result::ok : Result::failed, .file = file.value_or(0)});
}

// FILE_GET: any user's shared file. Its bytes count against the sender's file limit: over it, the
// answer is dropped like any traffic over a limit.
void State::on(Connection& from, uint32_t request_id, const wire::FileGet& get) {
    wire::File answer{.result = Result::failed, .file = get.file, .content = {}};
    answer.result = records.shared_file(get.file, &answer.content);
    if (answer.result != Result::ok) answer.content.clear();
    const uint64_t now = clock();
    if (!from.limits.file_bytes.take(static_cast<double>(answer.content.size()), now)) {
        over_limit(from, now);
        return;
    }
    send(from.id, request_id, std::move(answer));
}

}  // namespace shim::online::service_core
