/*
 * Maps the slots directly onto pthread keys; kInvalidTlsIndex is rejected before any key call.
 */
#include "platform/tls.h"

#include <pthread.h>

#include <type_traits>

namespace zplat {

static_assert(std::is_same<pthread_key_t, TlsIndex>::value, "TlsIndex must hold a pthread key");

TlsIndex tlsAlloc() {
  pthread_key_t key;
  // No destructor is registered, so stored values are never freed when a thread ends.
  if (pthread_key_create(&key, nullptr) != 0) return kInvalidTlsIndex;
  return key;
}

bool tlsFree(TlsIndex index) {
  if (index == kInvalidTlsIndex) return false;
  return pthread_key_delete(index) == 0;
}

bool tlsSetValue(TlsIndex index, void* value) {
  if (index == kInvalidTlsIndex) return false;
  return pthread_setspecific(index, value) == 0;
}

void* tlsGetValue(TlsIndex index) {
  if (index == kInvalidTlsIndex) return nullptr;
  return pthread_getspecific(index);
}

}  // namespace zplat
