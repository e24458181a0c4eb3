/*
 * Hands the request unchanged to the platform's memory layer.
 */
#include "base/prefault.h"

#include "platform/memory.h"

namespace ZUtils {

void prefaultForWrite(void* begin, size_t bytes) { zplat::prefaultForWrite(begin, bytes); }

}  // namespace ZUtils
