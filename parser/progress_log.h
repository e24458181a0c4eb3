#pragma once
// The caller's progress display and message log. The parser only calls it,
// and only when a parse was given one; the host application implements it.

#include <cstdint>

class ProgressLog {
 public:
  virtual ~ProgressLog() {}

  // Size of the file now being read, in units of 1024 bytes.
  virtual void setProgressTotal(uint64_t kilobytes) = 0;
  // Characters delivered from the current file so far, in units of 1024.
  virtual void setProgressDone(uint64_t kilobytes) = 0;
  virtual void setFileName(const char* name) = 0;
  virtual void startProgress() = 0;
  virtual void endProgress() = 0;
  // One message line, printf style.
  virtual void info(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};
