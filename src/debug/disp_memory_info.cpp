// The memory report's holder.
#include "debug/disp_memory_info.h"

namespace application {

DispMemoryInfo::Entity& DispMemoryInfo::CreateEntity() {
    static Entity entity;
    return entity;
}

}  // namespace application
