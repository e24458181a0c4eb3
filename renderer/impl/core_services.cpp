/*
 * These core services each add one to their counter in callCounts(). setDefaults overwrites every
 * field with fixed values. The settings holder reads ready as 1 from construction until its
 * destructor sets it to 0.
 */
#include "renderer/core_services.h"

#include "renderer/internal/call_counts.h"

namespace ZUtils {

void ZarnParams::setDefaults() {
  ++zrender::callCounts().setDefaults;
  version = 1;
  numThreads = 0;  // as many as the machine has
  gamma = 1.0f;
  frameTime = 0.0;
}

ZarnSettingsHolder::ZarnSettingsHolder() : ready(1) { ++zrender::callCounts().settingsHolderCreated; }

ZarnSettingsHolder::~ZarnSettingsHolder() {
  ready = 0;
  ++zrender::callCounts().settingsHolderDestroyed;
}

BitmapManagerInterface::BitmapManagerInterface(int f) : flags(f) { ++zrender::callCounts().bitmapManagerCreated; }

ZarnIntersectionShader::~ZarnIntersectionShader() { ++zrender::callCounts().intersectionShaderDestroyed; }

// Shading does nothing and counts nothing; only the shader's destruction is counted.
void ZarnIntersectionShader::shade(ZarnContext&) {}

}  // namespace ZUtils
