#pragma once
// Re-entrant critical section of the base library, with the spin-then-block
// entry that the block pools and the worker queues use for their very short
// waits. The object initialises its lock on construction and deletes it on
// destruction; init/initSpin/destroy re-create or drop it explicitly.

#include <cstdint>

#include "platform/critical_section.h"

class CriticalSection {
 public:
  // The spin count used by the pools and the worker queues.
  static const uint32_t kDefaultSpin = 2000;
  // Attempts of spinEnter: first without yielding, then each followed by a yield.
  static const int kSpinAttempts = 1500;
  static const int kYieldAttempts = 1500;

  // Initialised, with the given spin count (0: no spinning in enter).
  explicit CriticalSection(uint32_t spinCount = 0);
  ~CriticalSection();

  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  // (Re-)initialise without / with a spin count; a live section is deleted first.
  void init();
  void initSpin(uint32_t spinCount = kDefaultSpin);
  // Deletes the section; enter/leave must not be called until it is initialised again.
  void destroy();
  bool isInitialized() const { return data_.initialized != 0; }

  // Blocking enter.
  void enter();
  // Enter without blocking; true when the section is now held by the caller.
  bool tryEnter();
  // 1500 non-blocking attempts, then 1500 more each followed by a yield, then
  // a blocking enter.
  void spinEnter();
  void leave();

 private:
  zplat::CriticalSectionData data_;
};

// Holds a section for the lifetime of a scope (entered with spinEnter).
class CriticalSectionGuard {
 public:
  explicit CriticalSectionGuard(CriticalSection& cs) : cs_(cs) { cs_.spinEnter(); }
  ~CriticalSectionGuard() { cs_.leave(); }
  CriticalSectionGuard(const CriticalSectionGuard&) = delete;
  CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

 private:
  CriticalSection& cs_;
};
