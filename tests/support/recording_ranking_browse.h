// A ranking browse for tests, installed while it lives: it answers no read itself (the test
// delivers the rows) and keeps what was asked of it, every read of rows and the replays asked.
#pragma once

#include <cstdint>
#include <vector>

#include "online/ranking_browse.h"

namespace gravnor_test {

class RecordingRankingBrowse final : public application::OnlineRankingBrowse {
public:
    RecordingRankingBrowse() { Install(this); }
    ~RecordingRankingBrowse() override { Install(nullptr); }

    struct Read {
        int32_t board, start, count;
        bool friends;
    };
    // The boards of the reads, in order.
    std::vector<int32_t> BoardsRead() const {
        std::vector<int32_t> boards;
        for (const Read& read : reads) boards.push_back(read.board);
        return boards;
    }

    std::vector<Read> reads;
    int32_t replayReads = 0;

protected:
    int32_t ReadRange(int32_t board, int32_t start, int32_t count) override {
        reads.push_back({board, start, count, false});
        return 0;
    }
    int32_t ReadFriends(int32_t board) override {
        reads.push_back({board, 0, 0, true});
        return 0;
    }
    void CancelRead() override {}
    int32_t ReadReplay(const application::RankingRow&) override {
        ++replayReads;
        return 0;
    }
    void Update() override {}
};

}  // namespace gravnor_test
