#include "base/threads/critical_section.h"

#include "platform/ticks.h"

CriticalSection::CriticalSection(uint32_t spinCount) {
  data_.initialized = 0;
  zplat::initializeCriticalSectionAndSpinCount(&data_, spinCount);
}

CriticalSection::~CriticalSection() { zplat::deleteCriticalSection(&data_); }

void CriticalSection::init() {
  zplat::deleteCriticalSection(&data_);
  zplat::initializeCriticalSection(&data_);
}

void CriticalSection::initSpin(uint32_t spinCount) {
  zplat::deleteCriticalSection(&data_);
  zplat::initializeCriticalSectionAndSpinCount(&data_, spinCount);
}

void CriticalSection::destroy() { zplat::deleteCriticalSection(&data_); }

void CriticalSection::enter() { zplat::enterCriticalSection(&data_); }

bool CriticalSection::tryEnter() { return zplat::tryEnterCriticalSection(&data_); }

void CriticalSection::spinEnter() {
  for (int i = 0; i < kSpinAttempts; ++i) {
    if (zplat::tryEnterCriticalSection(&data_)) return;
  }
  for (int i = 0; i < kYieldAttempts; ++i) {
    if (zplat::tryEnterCriticalSection(&data_)) return;
    zplat::yieldThread();
  }
  zplat::enterCriticalSection(&data_);
}

void CriticalSection::leave() { zplat::leaveCriticalSection(&data_); }
