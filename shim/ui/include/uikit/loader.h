// The kit's loader and the service objects it holds in numbered slots. So far: the slot table
// with its type checks, the task runner that loading tasks go to, and the cancel of every
// pending loading task. Movie loading comes with the movie player.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "uikit/base.h"
#include "uikit/file.h"

namespace uikit {

// The loader's slots; the value is the slot's number.
enum class Slot : uint32_t {
    render = 1,
    translator = 3,
    log = 4,
    image_loader = 5,
    script_options = 6,
    ext_call = 9,
    file_opener = 10,
    url_builder = 11,
    image_maker = 12,
    font_library = 18,
    font_map = 20,
    task_runner = 22,
    jpeg = 28,
    zlib = 29,
    png = 31,
};

// Where loading tasks run (slot 22). The inline runner runs every task on the loading thread,
// so nothing ever waits in it to be abandoned.
class TaskRunner : public Object {
public:
    static Ref<TaskRunner> inline_runner();

    // Marks every queued task abandoned and wakes its waiter; running tasks finish.
    virtual void abandon_all() = 0;
};

// The loader: a table of service objects, read and written from any thread.
class Loader {
public:
    // Starts with the given file opener in slot 10 (none when null).
    explicit Loader(Ref<FileOpener> opener = {});
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    // False, leaving the slot unchanged, when the object's type does not fit the slot or the
    // slot takes no object yet; null clears the slot.
    bool set_slot(Slot slot, Ref<Object> object);
    Ref<Object> get_slot(Slot slot) const;
    template <class T>
    Ref<T> get(Slot slot) const {
        Ref<Object> object = get_slot(slot);
        return Ref<T>::retain(dynamic_cast<T*>(object.get()));
    }

    // Abandons every pending loading task on the current task runner.
    void cancel_loading();

private:
    struct Entry {
        Slot slot;
        Ref<Object> object;
    };

    mutable std::mutex mutex_;
    std::vector<Entry> slots_;
};

}  // namespace uikit
