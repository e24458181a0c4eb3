#include "src/render_params/def_params.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/math/truncate_to_int.h"

namespace ZUtils {

namespace {

// A heap copy of a text (strlen + 1 bytes); null for null. Throws when memory
// is exhausted.
char* copyText(const char* text) {
  if (!text) return nullptr;
  const size_t n = std::strlen(text) + 1;
  char* copy = new char[n];
  std::memcpy(copy, text, n);
  return copy;
}

}  // namespace

// ---- DefParamBase ----

DefParamBase::DefParamBase(const char* paramName, int copyName)
    : ownsName(copyName != 0), name(copyName ? copyText(paramName) : paramName) {}

DefParamBase::DefParamBase(const DefParamBase& other)
    : ZarnPluginParameter(), ownsName(other.ownsName), name(other.ownsName ? copyText(other.name) : other.name) {}

DefParamBase::~DefParamBase() {
  if (ownsName) delete[] name;
}

// ---- DefIntParam ----

DefIntParam::DefIntParam(const char* paramName, int v, int copyName) : DefParamBase(paramName, copyName), value(v) {}

DefIntParam::DefIntParam(const DefIntParam& other)
    : DefParamBase(other),
      ZarnSettableParamInterface(),
      TextureIntInterface(),
      ZarnCloneableParamInterface(),
      value(other.value) {}

PluginInterface* DefIntParam::newInterface(uint64_t id) {
  if (id == EXT_SETTABLE_PARAM) return static_cast<ZarnSettableParamInterface*>(this);
  if (id == EXT_TEXTURE_INT) return static_cast<TextureIntInterface*>(this);
  if (id == EXT_CLONEABLE_PARAM) return static_cast<ZarnCloneableParamInterface*>(this);
  return PluginBase::newInterface(id);
}

int DefIntParam::getInt(int, double) { return value; }
float DefIntParam::getFloat(int, double) { return static_cast<float>(value); }
double DefIntParam::getDouble(int, double) { return static_cast<double>(value); }
int DefIntParam::getBool(int, double) { return value != 0; }
PluginBase* DefIntParam::getObject(int, double, void*) { return this; }
int DefIntParam::getParamType(int) { return kParamTypeInt; }

void DefIntParam::setInt(int v, int, double) { value = v; }
void DefIntParam::setFloat(float v, int, double) { value = truncateToInt(v); }
void DefIntParam::setDouble(double v, int, double) { value = truncateToInt(v); }
void DefIntParam::setBool(int v, int, double) { value = v; }

int DefIntParam::getTexInt(const ZarnContext&) { return value; }

ZarnPluginParameter* DefIntParam::clone() {
  try {
    return new DefIntParam(*this);
  } catch (...) {
    return nullptr;
  }
}

// ---- DefFloatParam ----

DefFloatParam::DefFloatParam(const char* paramName, float v, int copyName)
    : DefParamBase(paramName, copyName), value(v) {}

DefFloatParam::DefFloatParam(const DefFloatParam& other)
    : DefParamBase(other),
      ZarnSettableParamInterface(),
      TextureFloatInterface(),
      ZarnCloneableParamInterface(),
      value(other.value) {}

PluginInterface* DefFloatParam::newInterface(uint64_t id) {
  if (id == EXT_SETTABLE_PARAM) return static_cast<ZarnSettableParamInterface*>(this);
  if (id == EXT_TEXTURE_FLOAT) return static_cast<TextureFloatInterface*>(this);
  if (id == EXT_CLONEABLE_PARAM) return static_cast<ZarnCloneableParamInterface*>(this);
  return PluginBase::newInterface(id);
}

int DefFloatParam::getInt(int, double) { return truncateToInt(value); }
float DefFloatParam::getFloat(int, double) { return value; }
double DefFloatParam::getDouble(int, double) { return static_cast<double>(value); }
int DefFloatParam::getBool(int, double) {
  const float magnitude = static_cast<float>(std::fabs(static_cast<double>(value)));
  return !(1e-12f > magnitude);
}
PluginBase* DefFloatParam::getObject(int, double, void*) { return this; }
int DefFloatParam::getParamType(int) { return kParamTypeFloat; }

void DefFloatParam::setInt(int v, int, double) { value = static_cast<float>(v); }
void DefFloatParam::setFloat(float v, int, double) { value = v; }
void DefFloatParam::setDouble(double v, int, double) { value = static_cast<float>(v); }
void DefFloatParam::setBool(int v, int, double) { value = static_cast<float>(v); }

float DefFloatParam::getTexFloat(const ZarnContext&) { return value; }

float DefFloatParam::getTexFloatBounds(float& low, float& high) {
  low = value;
  high = value;
  return low;
}

ZarnPluginParameter* DefFloatParam::clone() {
  try {
    return new DefFloatParam(*this);
  } catch (...) {
    return nullptr;
  }
}

// ---- DefStringParam ----

DefStringParam::DefStringParam(const char* paramName, const char* v, int copyName)
    : DefParamBase(paramName, copyName), value(copyText(v)) {}

DefStringParam::DefStringParam(const DefStringParam& other)
    : DefParamBase(other), ZarnSettableParamInterface(), ZarnCloneableParamInterface(), value(copyText(other.value)) {}

DefStringParam::~DefStringParam() { delete[] value; }

PluginInterface* DefStringParam::newInterface(uint64_t id) {
  if (id == EXT_SETTABLE_PARAM) return static_cast<ZarnSettableParamInterface*>(this);
  if (id == EXT_CLONEABLE_PARAM) return static_cast<ZarnCloneableParamInterface*>(this);
  return PluginBase::newInterface(id);
}

const char* DefStringParam::getString(int, double) { return value; }
int DefStringParam::getParamType(int) { return kParamTypeString; }

void DefStringParam::setString(const char* v, int, double) {
  // Copy before freeing: the new text may be the stored one.
  char* copy = nullptr;
  if (v) {
    const size_t n = std::strlen(v) + 1;
    copy = new (std::nothrow) char[n];
    if (copy) std::memcpy(copy, v, n);
  }
  delete[] value;
  value = copy;
}

ZarnPluginParameter* DefStringParam::clone() {
  try {
    return new DefStringParam(*this);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace ZUtils
