// The arcade bookkeeping record (memory only), as far as start-up needs it: the start-up list
// makes it. Its counts and Lua library come with the saved data.
#pragma once

namespace application {

class BookKeeping {
public:
    static BookKeeping& Instance() {
        static BookKeeping instance;
        return instance;
    }

private:
    BookKeeping() = default;
};

// Start-up list entry: makes sure the bookkeeping record exists.
inline void CreateBookKeeping() { BookKeeping::Instance(); }

}  // namespace application
