// The insides of the file contents cache: the poll state of a real file load, which the cache
// hands out and its loader job moves on.
#pragma once

#include <atomic>
#include <cstdint>

#include "assets/file_contents.h"

namespace application::filecontents_detail {

// The poll state of a real file load.
class QueuedPollState final : public SmallObject, public PollStateInterface {
public:
    explicit QueuedPollState(FileContentsKey key);
    ~QueuedPollState() override;

    LoadStatus GetStatus() const override;
    vorlin::VrRefCountablePtr<FileContentsBase> GetContents() override;
    void AddInterest() override { interest_.fetch_add(1, std::memory_order_acq_rel); }
    void DropInterest() override;
    FileContentsKey GetKey() const override { return key_; }
    // The path and why the load failed; a load failed without a reason was cancelled.
    std::string GetFailure() const override;

    // Changes the status from `expected` to `desired`; false when it was something else.
    bool ExchangeStatus(LoadStatus expected, LoadStatus desired);
    // Fails the load, keeping why (shown after the path).
    void Fail(std::string why);
    // Publishes the contents of a load that is still running; false (contents dropped) when the
    // load was cancelled meanwhile.
    bool Publish(vorlin::VrRefCountablePtr<FileContentsBase> contents);

private:
    std::atomic<int32_t> status_;
    std::atomic<int32_t> interest_;
    vorlin::VrRefCountablePtr<FileContentsBase> contents_;
    FileContentsKey key_;
    FailureText why_;
};

}  // namespace application::filecontents_detail
