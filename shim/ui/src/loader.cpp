#include "uikit/loader.h"

#include <algorithm>

#include "uikit/translator.h"

namespace uikit {
namespace {

class InlineRunner final : public TaskRunner {
public:
    void abandon_all() override {}
};

template <class T>
bool Fits(const Object& object) {
    return dynamic_cast<const T*>(&object) != nullptr;
}

// The slots whose interface exists, each with the test its objects must pass.
constexpr struct {
    Slot slot;
    bool (*fits)(const Object&);
} kSlotTypes[] = {
    {Slot::translator, Fits<Translator>},
    {Slot::log, Fits<Log>},
    {Slot::file_opener, Fits<FileOpener>},
    {Slot::task_runner, Fits<TaskRunner>},
};

bool FitsSlot(Slot slot, const Object& object) {
    for (const auto& type : kSlotTypes) {
        if (type.slot == slot) return type.fits(object);
    }
    return false;
}

}  // namespace

Ref<TaskRunner> TaskRunner::inline_runner() { return make_ref<InlineRunner>(); }

Loader::Loader(Ref<FileOpener> opener) {
    if (opener) set_slot(Slot::file_opener, std::move(opener));
}

bool Loader::set_slot(Slot slot, Ref<Object> object) {
    if (object && !FitsSlot(slot, *object)) return false;
    std::lock_guard lock(mutex_);
    auto entry = std::find_if(slots_.begin(), slots_.end(), [slot](const Entry& e) { return e.slot == slot; });
    if (entry == slots_.end()) {
        slots_.push_back({slot, std::move(object)});
    } else {
        std::swap(entry->object, object);  // the old object is released outside the lock
    }
    return true;
}

Ref<Object> Loader::get_slot(Slot slot) const {
    std::lock_guard lock(mutex_);
    for (const Entry& entry : slots_) {
        if (entry.slot == slot) return entry.object;
    }
    return {};
}

void Loader::cancel_loading() {
    if (Ref<TaskRunner> runner = get<TaskRunner>(Slot::task_runner)) runner->abandon_all();
}

}  // namespace uikit
