#pragma once
// Where the interface layer stops a read error. The lower layers throw on
// malformed or unreadable input; every interface call that reads runs its
// reading part through guardedCall, so that the error never leaves the
// reader: the call answers false (an invalid object, property or empty
// sample) and the archive keeps the text.
#include "abc/abc/properties.h"

#include <exception>
#include <utility>

namespace zabc {
namespace Abc {

// Runs call(); when it throws, hands the exception to onError and returns
// false.
template <class Call, class OnError> bool guardedCall(Call&& call, OnError&& onError)
{
    try {
        std::forward<Call>(call)();
        return true;
    } catch (const std::exception& e) {
        std::forward<OnError>(onError)(e);
        return false;
    }
}

// Runs call(); when it throws, records "where: what" in archive (when known)
// and returns false.
template <class Call> bool guardedCall(AbcA::ErrorLog* archive, const char* where, Call&& call)
{
    return guardedCall(
        std::forward<Call>(call), [&](const std::exception& e) { recordError(archive, where, e); });
}

} // namespace Abc
} // namespace zabc
