#pragma once
// The message-pumping waits of the target platform. A thread there may own
// windows whose messages must keep flowing while it waits; this platform has
// no window messages, so the waits are plain waits and nothing is dispatched.

#include <cstdint>

#include "platform/event.h"

namespace zplat {

// Waits for the event like Event::wait, but would also end early when input
// arrives for the calling thread (returns false then, as for a time-out).
bool waitWithMessages(Event& event, uint32_t milliseconds);

// Removes one pending window message of the calling thread, if any, and
// dispatches it. Returns true when one was dispatched (never, here).
bool dispatchOneMessage();

}  // namespace zplat
