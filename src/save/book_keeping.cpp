// The arcade bookkeeping record.
#include "save/book_keeping.h"

namespace application {

BookKeeping& BookKeeping::Instance() {
    static BookKeeping instance;
    return instance;
}

}  // namespace application
