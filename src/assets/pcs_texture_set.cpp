// The page textures of a loaded .pcs container, filled by a worker thread that inflates the pages.
#include "assets/pcs_texture_set.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "assets/pcs_format.h"
#include "assets/pcs_texture_set_local.h"

namespace application {
namespace pcsdata_detail {
namespace {

using vorlin::platform::LockedLevel;
using vorlin::platform::TexturePtr;

// Sampler words of page textures: point filtering, clamp addressing; tiled pages wrap in V.
constexpr uint32_t kSamplerClamp = 0x22200;
constexpr uint32_t kSamplerWrapV = 0x20200;

void Post(std::unique_ptr<RendererCallable> callable) { Renderer::Instance().Post(std::move(callable)); }

// Rows of a page as its texture memory lays them out: texel rows, or rows of 4 x 4 blocks.
size_t PageRows(const TexRecord& record) {
    return record.format == pcs_format::kEngineFormatL8 ? record.side : std::max<size_t>(1, record.side / 4);
}

// Copies an unpacked page into locked texture memory row by row, honouring the row pitch.
void CopyPage(const TexRecord& record, std::span<const uint8_t> page, LockedLevel level) {
    const size_t rows = PageRows(record);
    const size_t rowBytes = page.size() / rows;
    if (!level.data || level.pitch < rowBytes) return;
    auto* out = static_cast<uint8_t*>(level.data);
    for (size_t row = 0; row < rows; ++row)
        std::memcpy(out + row * level.pitch, page.data() + row * rowBytes, rowBytes);
}

// Unpacks a page into its locked texture memory: straight in when the memory's rows are packed as
// the page's are, else through `buffer` and a copy row by row.
void FillPage(const TexRecord& record, size_t page, LockedLevel level, std::vector<uint8_t>& buffer) {
    const size_t size = TexTable::PageSize(record);
    if (!level.data) return;  // a null texture: nowhere to put the page
    if (level.pitch == size / PageRows(record)) {
        TexTable::UnpackPage(record, page, {static_cast<uint8_t*>(level.data), size});
        return;
    }
    buffer.resize(size);
    TexTable::UnpackPage(record, page, buffer);
    CopyPage(record, buffer, level);
}

}  // namespace

// One fill pass's locked pages. The state block's mutex guards the phase.
struct Destination : vorlin::VrRefCountable<Destination, vorlin::VrAtomicInt> {
    enum Phase { kWaiting, kLocked, kAbandoned };
    Phase phase = kWaiting;
    std::vector<std::unique_ptr<vorlin::TextureLock>> locks;
    std::vector<std::vector<LockedLevel>> levels;  // per record, per page
};

// What the worker and the render-thread callables share. The mutex guards every field but the
// page textures, which only the render thread touches.
struct PCSTexResource::StateBlock : vorlin::VrRefCountable<StateBlock, vorlin::VrAtomicInt> {
    std::atomic<int32_t> fillStatus{kFillRequested};
    std::vector<std::vector<TexturePtr>> pages;

    std::mutex mutex;
    std::condition_variable changed;
    bool wake = false;
    std::atomic<bool> stop{false};
    std::atomic<bool> suspended{false};
    bool writing = false;
    uint32_t suspensions = 0;  // device resets announced so far
    // A pass abandoned because the worker was stopped, still to be unlocked on the render thread.
    vorlin::VrRefCountablePtr<Destination> unlockPending;

    void SetFillStatus(int32_t status) {
        vorlin::MemoryBarrier();
        fillStatus.store(status, std::memory_order_release);
        changed.notify_all();
    }
};

namespace {

using StatePtr = vorlin::VrRefCountablePtr<PCSTexResource::StateBlock>;
using DestinationPtr = vorlin::VrRefCountablePtr<Destination>;

// Creates every page texture, then wakes the worker.
class TextureCreator final : public RendererCallable {
public:
    TextureCreator(StatePtr state, vorlin::VrRefCountablePtr<TexTable> table)
        : state_(std::move(state)), table_(std::move(table)) {}
    void Call(vorlin::VrDevice* device) override {
        auto& pages = state_->pages;
        pages.resize(table_->records.size());
        for (size_t r = 0; r < table_->records.size(); ++r) {
            const TexRecord& record = table_->records[r];
            const uint32_t sampler = record.tileShift == 0 ? kSamplerClamp : kSamplerWrapV;
            for (size_t p = 0; p < record.pages.size(); ++p) {
                TexturePtr texture;
                if (device)
                    texture = device->CreateDynamicTexture(record.side, record.side, record.format, sampler, false);
                if (!texture) vorlin::MakeNullTexturePtr(texture);
                pages[r].push_back(std::move(texture));
            }
        }
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->wake = true;
        state_->changed.notify_all();
    }

private:
    StatePtr state_;
    vorlin::VrRefCountablePtr<TexTable> table_;
};

// Locks every page texture for a fill pass, unless the worker gave the pass up or a device reset
// is coming.
class DestinationMaker final : public RendererCallable {
public:
    DestinationMaker(StatePtr state, DestinationPtr destination)
        : state_(std::move(state)), destination_(std::move(destination)) {}
    void Call(vorlin::VrDevice*) override {
        std::lock_guard<std::mutex> lock(state_->mutex);
        Destination& d = *destination_;
        if (d.phase == Destination::kAbandoned || state_->suspended || state_->stop) {
            d.phase = Destination::kAbandoned;
            state_->changed.notify_all();
            return;
        }
        d.levels.resize(state_->pages.size());
        for (size_t r = 0; r < state_->pages.size(); ++r) {
            for (const TexturePtr& texture : state_->pages[r]) {
                d.locks.push_back(std::make_unique<vorlin::TextureLock>(texture));
                d.levels[r].push_back(d.locks.back()->GetLockedLevel(0));
            }
        }
        d.phase = Destination::kLocked;
        state_->SetFillStatus(kFilling);
    }

private:
    StatePtr state_;
    DestinationPtr destination_;
};

// Unlocks the pages of a pass; a pass that wrote every page also reports the fill done. One cut
// short reports nothing: the pass that follows it (a reset's restore wakes the worker again) does.
class DestinationDeleter final : public RendererCallable {
public:
    enum Outcome { kCutShort, kComplete };
    DestinationDeleter(StatePtr state, DestinationPtr destination, Outcome outcome)
        : state_(std::move(state)), destination_(std::move(destination)), outcome_(outcome) {}
    void Call(vorlin::VrDevice*) override {
        destination_.Reset();
        if (outcome_ != kComplete) return;
        std::lock_guard<std::mutex> lock(state_->mutex);
        int32_t expected = kFilling;
        if (state_->fillStatus.compare_exchange_strong(expected, kFillDone)) state_->changed.notify_all();
    }

private:
    StatePtr state_;
    DestinationPtr destination_;
    Outcome outcome_;
};

// Holds the state block so that the page textures are released on the render thread.
class ResourceDeleter final : public RendererCallable {
public:
    explicit ResourceDeleter(StatePtr state) : state_(std::move(state)) {}
    void Call(vorlin::VrDevice*) override {}

private:
    StatePtr state_;
};

}  // namespace

PCSTexResourceBase::~PCSTexResourceBase() { Untrack(); }

void PCSTexResourceBase::Track() {
    vorlin::VrObjectLevelLockable::Guard guard(ClassLock());
    InsertBefore(&DeviceLostTracker::Instance());
}

void PCSTexResourceBase::Untrack() {
    vorlin::VrObjectLevelLockable::Guard guard(ClassLock());
    Unlink();
    SelfLink();
}

PCSTexResource::PCSTexResource(vorlin::VrRefCountablePtr<TexTable> table, int priorityDelta)
    : table_(std::move(table)), state_(vorlin::VrMakeRef<StateBlock>()) {
    ClassLock();
    vorlin::MakeNullTexturePtr(nullTexture_);
    if (table_->records.empty()) {
        state_->SetFillStatus(kFillDone);
        return;
    }
    worker_.SetName("pcs-textures");
    worker_.Start(this, priorityDelta);
    Post(std::make_unique<TextureCreator>(state_, table_));
    DeviceLostTracker::Instance();
    Track();
}

// The worker is stopped before the textures go: a stop also ends its wait for a pass's
// destination, so the render thread may drop the last reference without blocking on a worker
// that waits for the render thread.
PCSTexResource::~PCSTexResource() {
    Untrack();
    Release();
    if (worker_.State() & vorlin::VrThread::kStarted) worker_.Join();
    if (state_->unlockPending)
        Post(std::make_unique<DestinationDeleter>(state_, std::move(state_->unlockPending),
                                                  DestinationDeleter::kCutShort));
    Post(std::make_unique<ResourceDeleter>(std::move(state_)));
}

void PCSTexResource::Restore() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->suspended = false;
    state_->SetFillStatus(kFillRequested);
    state_->wake = true;
    state_->changed.notify_all();
}

void PCSTexResource::Release() {
    worker_.RequestStop();
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stop = true;
    state_->wake = true;
    state_->changed.notify_all();
}

// Waits only for the page being copied: the worker needs no other thread to finish it.
void PCSTexResource::Suspend() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->suspended = true;
    ++state_->suspensions;
    state_->changed.notify_all();
    state_->changed.wait(lock, [this] { return !state_->writing; });
}

int32_t PCSTexResource::GetFillStatus() const { return state_->fillStatus.load(std::memory_order_acquire); }

bool PCSTexResource::WaitUntilFilled(int milliseconds) const {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                    [this] { return GetFillStatus() == kFillDone; });
}

TexturePtr PCSTexResource::GetPage(size_t record, size_t page) const {
    const auto& pages = state_->pages;
    if (record >= pages.size() || page >= pages[record].size()) return nullTexture_;
    return pages[record][page];
}

uint32_t PCSTexResource::Run(vorlin::VrThread& thread) {
    StateBlock& s = *state_;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(s.mutex);
            s.changed.wait(lock, [&] { return s.wake || s.stop; });
            if (s.stop) break;
            s.wake = false;
            if (s.suspended) continue;  // Restore wakes it again
        }
        FillPass(thread);
    }
    std::lock_guard<std::mutex> lock(s.mutex);
    s.SetFillStatus(kFillDone);
    return 0;
}

// One pass over every page; false when a stop or a coming device reset cut it short.
bool PCSTexResource::FillPass(vorlin::VrThread& thread) {
    StateBlock& s = *state_;
    DestinationPtr destination = vorlin::VrMakeRef<Destination>();
    uint32_t suspensions;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        suspensions = s.suspensions;
    }
    Post(std::make_unique<DestinationMaker>(state_, destination));
    {
        std::unique_lock<std::mutex> lock(s.mutex);
        s.changed.wait(lock, [&] { return destination->phase != Destination::kWaiting || s.stop || s.suspended; });
        if (destination->phase != Destination::kLocked) {
            destination->phase = Destination::kAbandoned;  // the maker, when it runs, locks nothing
            return false;
        }
        if (s.stop) {
            s.unlockPending = std::move(destination);
            return false;
        }
        // The pages may have been locked before a reset was announced (and the reset may even be
        // over by now): then nothing may be written, as the reset does not wait for a pass that
        // has not started writing, and the locked pages may be gone.
        if (s.suspended || s.suspensions != suspensions) {
            lock.unlock();
            Post(std::make_unique<DestinationDeleter>(state_, std::move(destination), DestinationDeleter::kCutShort));
            return false;
        }
        s.writing = true;
    }

    bool complete = true;
    std::vector<uint8_t> buffer;
    for (size_t r = 0; r < table_->records.size() && complete; ++r) {
        const TexRecord& record = table_->records[r];
        for (size_t p = 0; p < record.pages.size() && p < destination->levels[r].size(); ++p) {
            if (thread.IsStopRequested() || s.suspended) {
                complete = false;
                break;
            }
            FillPage(record, p, destination->levels[r][p], buffer);
            std::this_thread::yield();
        }
    }

    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.writing = false;
        s.changed.notify_all();
        if (s.stop) {
            s.unlockPending = std::move(destination);
            return false;
        }
    }
    Post(std::make_unique<DestinationDeleter>(
        state_, std::move(destination), complete ? DestinationDeleter::kComplete : DestinationDeleter::kCutShort));
    return complete;
}

DeviceLostTracker& DeviceLostTracker::Instance() {
    static DeviceLostTracker instance;
    return instance;
}

DeviceLostTracker::DeviceLostTracker() {
    Renderer& renderer = Renderer::Instance();
    for (uint32_t list : {kRendererShutdown, kRenderThreadEnding, kDeviceResetCompleted, kMainLoopPass}) {
        renderer.AttachHook(*this, list);
    }
}

DeviceLostTracker::~DeviceLostTracker() {
    Release();
    vorlin::VrObjectLevelLockable::Guard guard(ClassLock());
    while (Next() != this) {
        auto* link = Next();
        link->Unlink();
        link->SelfLink();
    }
}

template <class Action>
void DeviceLostTracker::ForEachResource(Action action) {
    vorlin::VrObjectLevelLockable::Guard guard(ClassLock());
    for (auto* link = Next(); link != this; link = link->Next()) action(*static_cast<PCSTexResourceBase*>(link));
}

void DeviceLostTracker::Restore() {
    suspended_ = false;
    ForEachResource([](PCSTexResourceBase& resource) { resource.Restore(); });
}

void DeviceLostTracker::Release() {
    ForEachResource([](PCSTexResourceBase& resource) { resource.Release(); });
}

void DeviceLostTracker::Suspend() {
    suspended_ = true;
    ForEachResource([](PCSTexResourceBase& resource) { resource.Suspend(); });
}

bool DeviceLostTracker::AnyFilling() {
    bool filling = false;
    ForEachResource([&filling](PCSTexResourceBase& resource) { filling = filling || resource.IsFilling(); });
    return filling;
}

// Main-loop passes (main thread) come before the device is restored in the same pass: while the
// render thread is held for a reset, the workers stop writing into the textures the reset is
// about to release; a hold that ends without a reset lets them fill again.
void DeviceLostTracker::OnRendererEvent(uint32_t event) {
    switch (event) {
        case kDeviceResetCompleted:
            Restore();
            break;
        case kRenderThreadEnding:
        case kRendererShutdown:
            Release();
            break;
        case kMainLoopPass: {
            vorlin::VrDevice* device = Renderer::Instance().GetDevice();
            const bool held = device && device->IsHoldRequested();
            if (held && !suspended_) Suspend();
            if (!held && suspended_) Restore();
            break;
        }
        default:
            break;
    }
}

}  // namespace pcsdata_detail

PCSTextureSet::PCSTextureSet(vorlin::VrRefCountablePtr<ImageTable> images,
                             vorlin::VrRefCountablePtr<pcsdata_detail::TexTable> table, int priorityDelta)
    : images_(std::move(images)),
      resource_(std::make_unique<pcsdata_detail::PCSTexResource>(std::move(table), priorityDelta)) {}

PCSTextureSet::~PCSTextureSet() = default;

int32_t PCSTextureSet::GetFillStatus() const { return resource_->GetFillStatus(); }

void DeviceLostTrackerStartup() { pcsdata_detail::DeviceLostTracker::Instance(); }

bool AnyTextureSetFilling() { return pcsdata_detail::DeviceLostTracker::Instance().AnyFilling(); }

}  // namespace application
