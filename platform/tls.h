#pragma once
// Thread-local storage slots of the target platform: one pointer per thread
// and slot, null until the thread stores one.

namespace zplat {

using TlsIndex = unsigned int;
constexpr TlsIndex kInvalidTlsIndex = 0xFFFFFFFFu;

// A new slot, or kInvalidTlsIndex when none is left.
TlsIndex tlsAlloc();
// Frees the slot; values still stored in it are forgotten (not freed).
bool tlsFree(TlsIndex index);
bool tlsSetValue(TlsIndex index, void* value);
// The calling thread's value (null when never set or the slot is invalid).
void* tlsGetValue(TlsIndex index);

}  // namespace zplat
