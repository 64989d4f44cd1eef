// The arcade bookkeeping record (memory only), as far as start-up needs it: the start-up list
// makes it. Its counts and Lua library come with the saved data.
#pragma once

namespace application {

class BookKeeping {
public:
    static BookKeeping& Instance();

private:
    BookKeeping() = default;
};

}  // namespace application
