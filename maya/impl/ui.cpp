// Progress window, displayed messages, fault injection and command results.
#include <array>
#include <cstdio>
#include <string>

#include "maya/MGlobal.h"
#include "maya/MProgressWindow.h"
#include "maya/internal/recorder.h"

namespace zmaya {

namespace {

struct FaultSpec {
  int skip = 0;
  int times = 0;
};

struct UiState {
  std::array<FaultSpec, static_cast<size_t>(Fault::Count)> faults{};
  std::vector<ProgressEvent> progress;
  std::vector<Message> messages;
  std::string result;
  bool held = false;
  bool started = false;
  bool interruptable = false;
  int minValue = 0, maxValue = 100, value = 0;
  MString title, status;
};

UiState& ui() {
  static UiState* s = new UiState;
  return *s;
}

}  // namespace

void injectFault(Fault point, int skip, int times) {
  if (point >= Fault::Count) return;
  ui().faults[static_cast<size_t>(point)] = FaultSpec{skip < 0 ? 0 : skip, times};
}

void clearFaults() { ui().faults.fill(FaultSpec{}); }

bool takeFault(Fault point) {
  if (point >= Fault::Count) return false;
  FaultSpec& f = ui().faults[static_cast<size_t>(point)];
  if (f.times == 0) return false;
  if (f.skip > 0) {
    --f.skip;
    return false;
  }
  if (f.times > 0) --f.times;
  return true;
}

const std::vector<ProgressEvent>& progressEvents() { return ui().progress; }
void clearProgressEvents() { ui().progress.clear(); }
void recordProgress(const char* call, const std::string& arg, bool ok) { ui().progress.push_back({call, arg, ok}); }

void resetProgressWindow() {
  UiState& s = ui();
  s.held = s.started = s.interruptable = false;
  s.minValue = 0;
  s.maxValue = 100;
  s.value = 0;
  s.title = s.status = MString();
}

bool progressWindowHeld() { return ui().held; }

const std::vector<Message>& messages() { return ui().messages; }

std::vector<std::string> warnings() {
  std::vector<std::string> out;
  for (const auto& m : ui().messages)
    if (m.kind == Message::Warning) out.push_back(m.text);
  return out;
}

std::vector<std::string> errors() {
  std::vector<std::string> out;
  for (const auto& m : ui().messages)
    if (m.kind == Message::Error) out.push_back(m.text);
  return out;
}

void clearMessages() { ui().messages.clear(); }

std::string& commandResult() { return ui().result; }

}  // namespace zmaya

using zmaya::Fault;

namespace {

// Every window call is recorded; all but reserve need the window reserved.
MStatus windowCall(const char* name, Fault fault, const std::string& arg) {
  bool ok = zmaya::ui().held && !zmaya::takeFault(fault);
  zmaya::recordProgress(name, arg, ok);
  return ok ? MStatus::kSuccess : MStatus::kFailure;
}

}  // namespace

bool MProgressWindow::reserve() {
  bool ok = !zmaya::ui().held && !zmaya::takeFault(Fault::ProgressReserve);
  if (ok) {
    zmaya::resetProgressWindow();
    zmaya::ui().held = true;
  }
  zmaya::recordProgress("reserve", "", ok);
  return ok;
}

MStatus MProgressWindow::startProgress() {
  MStatus st = windowCall("startProgress", Fault::ProgressStart, "");
  if (st) zmaya::ui().started = true;
  return st;
}

MStatus MProgressWindow::endProgress() {
  MStatus st = windowCall("endProgress", Fault::ProgressEnd, "");
  // Ending gives the window back even when the call reports a failure.
  if (zmaya::ui().held) zmaya::resetProgressWindow();
  return st;
}

MStatus MProgressWindow::setTitle(const MString& title) {
  MStatus st = windowCall("setTitle", Fault::ProgressSetTitle, title.str());
  if (st) zmaya::ui().title = title;
  return st;
}

MStatus MProgressWindow::setProgressStatus(const MString& status) {
  MStatus st = windowCall("setProgressStatus", Fault::ProgressSetStatus, status.str());
  if (st) zmaya::ui().status = status;
  return st;
}

MStatus MProgressWindow::setInterruptable(bool value) {
  MStatus st = windowCall("setInterruptable", Fault::ProgressSetInterruptable, value ? "1" : "0");
  if (st) zmaya::ui().interruptable = value;
  return st;
}

MStatus MProgressWindow::setProgressRange(int minValue, int maxValue) {
  MStatus st = windowCall("setProgressRange", Fault::ProgressSetRange,
                          std::to_string(minValue) + " " + std::to_string(maxValue));
  if (st) {
    zmaya::ui().minValue = minValue;
    zmaya::ui().maxValue = maxValue;
  }
  return st;
}

MStatus MProgressWindow::setProgressMin(int minValue) {
  MStatus st = windowCall("setProgressMin", Fault::ProgressSetRange, std::to_string(minValue));
  if (st) zmaya::ui().minValue = minValue;
  return st;
}

MStatus MProgressWindow::setProgressMax(int maxValue) {
  MStatus st = windowCall("setProgressMax", Fault::ProgressSetRange, std::to_string(maxValue));
  if (st) zmaya::ui().maxValue = maxValue;
  return st;
}

MStatus MProgressWindow::setProgress(int progress) {
  MStatus st = windowCall("setProgress", Fault::ProgressSetProgress, std::to_string(progress));
  if (st) zmaya::ui().value = progress;
  return st;
}

MStatus MProgressWindow::advanceProgress(int amount) {
  MStatus st = windowCall("advanceProgress", Fault::ProgressAdvance, std::to_string(amount));
  if (st) zmaya::ui().value += amount;
  return st;
}

int MProgressWindow::progress(MStatus* status) {
  if (status) *status = zmaya::ui().held ? MStatus::kSuccess : MStatus::kFailure;
  return zmaya::ui().value;
}

MString MProgressWindow::title(MStatus* status) {
  if (status) *status = zmaya::ui().held ? MStatus::kSuccess : MStatus::kFailure;
  return zmaya::ui().title;
}

bool MProgressWindow::isCancelled(MStatus* status) {
  if (status) *status = zmaya::ui().held ? MStatus::kSuccess : MStatus::kFailure;
  return false;
}

bool MProgressWindow::isInterruptable(MStatus* status) {
  if (status) *status = zmaya::ui().held ? MStatus::kSuccess : MStatus::kFailure;
  return zmaya::ui().interruptable;
}

// ---- MGlobal ----

void MGlobal::displayInfo(const MString& text) {
  zmaya::ui().messages.push_back({zmaya::Message::Info, text.str()});
  std::fprintf(stdout, "%s\n", text.asChar());
  std::fflush(stdout);
}

void MGlobal::displayWarning(const MString& text) {
  zmaya::ui().messages.push_back({zmaya::Message::Warning, text.str()});
  std::fprintf(stderr, "// Warning: %s\n", text.asChar());
  std::fflush(stderr);
}

void MGlobal::displayError(const MString& text) {
  zmaya::ui().messages.push_back({zmaya::Message::Error, text.str()});
  std::fprintf(stderr, "// Error: %s\n", text.asChar());
  std::fflush(stderr);
}
