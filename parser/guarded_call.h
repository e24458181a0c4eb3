#pragma once
// Runs a piece of parser work at a public boundary, where failures are
// reported as a status and a message instead of an exception.

#include <exception>
#include <new>

#include "base/char_string.h"
#include "base/exception_msg.h"
#include "parser/exceptions.h"

namespace ZUtils {

// The text under which an element request on an expression that has no
// elements is reported (the exception itself carries none).
inline const char* notIndexableText() { return "Expression has no element at that index."; }

// Calls f(); returns true when it returned, false when it raised, with the
// reason in message.
template <class F>
bool callGuarded(F&& f, CharString& message) {
  try {
    f();
    return true;
  } catch (const NotIndexableException&) {
    message = notIndexableText();
  } catch (const Exception& e) {
    message = e.what();
  } catch (const ExceptionMsg& e) {
    message = e.getMessage();
  } catch (const std::bad_alloc&) {
    message = "Out of memory.";
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "Unknown error.";
  }
  return false;
}

}  // namespace ZUtils
