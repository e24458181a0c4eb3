#pragma once
// What the host observes and steers in the API stand-in: fault injection,
// progress-window events, displayed messages, command results.
#include <string>
#include <vector>

#include "maya/MApiNamespace.h"

namespace zmaya {

enum class Fault {
  ProgressReserve,
  ProgressStart,
  ProgressEnd,
  ProgressSetTitle,
  ProgressSetStatus,
  ProgressSetInterruptable,
  ProgressSetRange,
  ProgressSetProgress,
  ProgressAdvance,
  MeshCreate,
  RegisterNode,
  RegisterTransform,
  RegisterCommand,
  Count
};

// Lets `skip` calls pass, then fails the next `times` calls (-1: all of them).
OPENMAYA_EXPORT void injectFault(Fault point, int skip = 0, int times = 1);
OPENMAYA_EXPORT void clearFaults();
// True when this call shall fail; counts the call.
OPENMAYA_EXPORT bool takeFault(Fault point);

struct ProgressEvent {
  std::string call;  // "reserve", "setTitle", ...
  std::string arg;   // the argument as text, empty when none
  bool ok;           // what the call answered
};
OPENMAYA_EXPORT const std::vector<ProgressEvent>& progressEvents();
OPENMAYA_EXPORT void clearProgressEvents();
OPENMAYA_EXPORT void recordProgress(const char* call, const std::string& arg, bool ok);
// Drops a reservation the plug-in left behind.
OPENMAYA_EXPORT void resetProgressWindow();
OPENMAYA_EXPORT bool progressWindowHeld();

struct Message {
  enum Kind { Info, Warning, Error } kind;
  std::string text;
};
OPENMAYA_EXPORT const std::vector<Message>& messages();
OPENMAYA_EXPORT std::vector<std::string> warnings();
OPENMAYA_EXPORT std::vector<std::string> errors();
OPENMAYA_EXPORT void clearMessages();

OPENMAYA_EXPORT std::string& commandResult();

}  // namespace zmaya
