/*
 * Waits are plain Event waits, and nothing is ever dispatched.
 */
#include "platform/message_wait.h"

namespace zplat {

bool waitWithMessages(Event& event, uint32_t milliseconds) { return event.wait(milliseconds); }

bool dispatchOneMessage() { return false; }

}  // namespace zplat
