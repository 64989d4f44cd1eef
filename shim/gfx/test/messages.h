// The window messages the tests hand to a window's message handler themselves.
#pragma once

#include "gfx/gfx.h"

namespace gfx::testing {

// The system command message of `command` (maximise, minimise, close, ...).
inline Message Command(SysCommand command) {
    Message m;
    m.kind = MessageKind::kSysCommand;
    m.command = command;
    return m;
}

}  // namespace gfx::testing
