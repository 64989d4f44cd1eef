#include "core/kit_allocator.h"

#include <new>

namespace application {

void* SmallObject::operator new(std::size_t size) {
    void* block = uikit::heap_alloc(size);
    if (!block) throw std::bad_alloc();
    return block;
}

MyDebugAllocator& MyDebugAllocator::Instance() {
    static MyDebugAllocator instance;
    return instance;
}

}  // namespace application
