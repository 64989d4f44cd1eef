// The control block's life: made with its object, let go by the last of the object and its weak
// references. Out of line, so that the object's own deleting destructor stays apart from the
// block's.
#include "base/ref_countable.h"

namespace vorlin {

VrThreadSafeWeakCountable::VrThreadSafeWeakCountable() : block_(new ControlBlock) {}

VrThreadSafeWeakCountable::~VrThreadSafeWeakCountable() { block_->DropWeak(); }

}  // namespace vorlin
