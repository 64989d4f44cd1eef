// A sound bank's load and unload requests to the kit, its load state and its poll state.
#include "sound/wwise_bank.h"

#include "base/debug_log.h"
#include "base/thread.h"

namespace application {
namespace {

// The unload's answer is not examined.
void IgnoreAnswer(snd::Id, snd::Result, int, void*) {}

// Why a bank failed, as its pollers read it: the bank, its file and why.
std::string BankFailure(const std::string& name, const char* why) {
    return "sound bank " + name + " (" + WwiseBank::kFolder + "/" + std::to_string(snd::id_of(name.c_str())) +
           ".bnk): " + why;
}

}  // namespace

// What travels through the kit with a load request: a weak reference to the bank, so the bank
// may die before the kit answers. Every cookie counts as one pending bank request while it exists.
class WwiseBank::Cookie final : public SmallObject {
public:
    explicit Cookie(WwiseBank& bank) : bank_(&bank) { PendingLoads().fetch_add(1); }
    ~Cookie() { PendingLoads().fetch_sub(1); }
    Cookie(const Cookie&) = delete;
    Cookie& operator=(const Cookie&) = delete;

    // The bank with a reference added, or null once it is gone.
    WwiseBankPtr Bank() const { return bank_.TryRetain(); }

private:
    vorlin::VrThreadSafeWeakRef<WwiseBank> bank_;
};

std::atomic<int32_t>& WwiseBank::PendingLoads() {
    static std::atomic<int32_t> count{0};
    return count;
}

WwiseBank::WwiseBank(std::string name) : name_(std::move(name)) {
    vorlin::MemoryBarrier();
    state_.store(kLoading, std::memory_order_release);
    vorlin::DebugLog(vorlin::kLogGeneral) << "wwise bank load start:" << name_ << "\n";
    Cookie* cookie = new Cookie(*this);
    const snd::Result accepted = snd::prepare_bank(snd::BankOp::load, name_.c_str(), &OnPrepared, cookie);
    if (accepted == snd::Result::ok) return;  // the cookie is the callback's now
    Finish(accepted);
    delete cookie;
}

WwiseBank::~WwiseBank() {
    vorlin::DebugLog(vorlin::kLogGeneral) << "wwise bank unload start:" << name_ << "\n";
    snd::prepare_bank(snd::BankOp::unload, name_.c_str(), &IgnoreAnswer, nullptr);
    // A load still running never reaches its pollers as a success.
    pollState_.Complete(kLoadFailed, BankFailure(name_, "released while loading"));
}

void WwiseBank::OnPrepared(snd::Id, snd::Result result, int, void* cookie) {
    Cookie* request = static_cast<Cookie*>(cookie);
    if (WwiseBankPtr bank = request->Bank()) bank->Finish(result);  // the last release may unload it here
    delete request;
}

void WwiseBank::Finish(snd::Result result) {
    const bool loaded = result == snd::Result::ok;
    vorlin::MemoryBarrier();
    state_.store(loaded ? kLoaded : kFailed, std::memory_order_release);
    if (loaded) {
        pollState_.Complete(kLoadReady);
    } else {
        pollState_.Complete(kLoadFailed, BankFailure(name_, snd::result_name(result)));
    }
}

}  // namespace application
