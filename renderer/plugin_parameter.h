#pragma once
// The renderer's parameter interface: what a renderer plug-in is handed as its
// parameters and queries by virtual call, from any of its threads, long after
// the hand-over. Parameters are PluginBase objects whose interfaces (setting,
// cloning, evaluating as a texture, sampling over time) are found by id.
//
// The order of every virtual operation below is shared with the renderer core
// (it calls them through the virtual table): never reorder, insert or remove.
#include <cstdint>

#include "base/containers/ref_array.h"
#include "base/math/color.h"
#include "base/math/matrix.h"
#include "base/math/transform.h"
#include "base/math/vector.h"
#include "base/plugin_base.h"

namespace ZUtils {

class ZarnContext;  // a shading context of the renderer

// Interface ids and their name texts.
constexpr uint64_t EXT_SETTABLE_PARAM = 0xBABADED3ull;
constexpr uint64_t EXT_CLONEABLE_PARAM = 2011041500ull;
constexpr uint64_t EXT_TEXTURE_INT = 2005072106ull;
constexpr uint64_t EXT_TEXTURE_FLOAT = 2005072101ull;
constexpr uint64_t EXT_TEXTURE_TRANSFORM = 2005072105ull;
constexpr uint64_t EXT_ANIMATEDPARAM = 2006091101ull;
constexpr uint64_t EXT_INTERPOLATING = 0xBABADED00001ull;

// Parameter types that getParamType reports.
enum ParamType {
  kParamTypeInt = 0,
  kParamTypeFloat = 1,
  kParamTypeTransform = 8,
  kParamTypeString = 9,
  kParamTypeUnknown = 10000,
};

// One named parameter. The defaults describe a parameter that holds nothing:
// a single value (count -1) of every kind zero.
class ZarnPluginParameter : public PluginBase {
 public:
  virtual const char* getName() = 0;
  virtual int getCount(double /*time*/) { return -1; }
  virtual int getElementType(int /*index*/) { return 0; }
  virtual void setUserData(void* /*data*/) {}
  virtual int getInt(int /*index*/, double /*time*/) { return 0; }
  virtual float getFloat(int /*index*/, double /*time*/) { return 0.0f; }
  virtual double getDouble(int /*index*/, double /*time*/) { return 0.0; }
  virtual int getBool(int /*index*/, double /*time*/) { return 0; }
  virtual Vector getVector(int /*index*/, double /*time*/) { return Vector(0.0f, 0.0f, 0.0f); }
  virtual Color getColor(int /*index*/, double /*time*/) { return Color(0.0f, 0.0f, 0.0f); }
  virtual AColor getAColor(int /*index*/, double /*time*/) { return AColor(0.0f, 0.0f, 0.0f, 0.0f); }
  virtual Matrix getMatrix(int /*index*/, double /*time*/) { return Matrix(0); }
  virtual TraceTransform getTransform(int /*index*/, double /*time*/) { return TraceTransform(0); }
  virtual const char* getString(int /*index*/, double /*time*/) { return nullptr; }
  virtual PluginBase* getObject(int /*index*/, double /*time*/, void* /*context*/) { return nullptr; }
  virtual RefArray<int> getIntList(double /*time*/) { return RefArray<int>(); }
  virtual RefArray<float> getFloatList(double /*time*/) { return RefArray<float>(); }
  virtual RefArray<Vector> getVectorList(double /*time*/) { return RefArray<Vector>(); }
  virtual RefArray<Color> getColorList(double /*time*/) { return RefArray<Color>(); }
  virtual int getParamType(int /*index*/) { return kParamTypeUnknown; }
  virtual void invalidate() {}
};

// Lets the renderer change a parameter's value. Every operation does nothing
// unless a parameter class gives it a meaning.
class ZarnSettableParamInterface : public PluginInterface {
 public:
  uint64_t getInterfaceID() override { return EXT_SETTABLE_PARAM; }
  const char* getInterfaceName() override { return "EXT_SETTABLE_PARAM"; }

  virtual void setInt(int /*value*/, int /*index*/, double /*time*/) {}
  virtual void setFloat(float /*value*/, int /*index*/, double /*time*/) {}
  virtual void setDouble(double /*value*/, int /*index*/, double /*time*/) {}
  virtual void setBool(int /*value*/, int /*index*/, double /*time*/) {}
  virtual void setVector(const Vector* /*value*/, int /*index*/, double /*time*/) {}
  virtual void setColor(const Color* /*value*/, int /*index*/, double /*time*/) {}
  virtual void setString(const char* /*value*/, int /*index*/, double /*time*/) {}
  virtual void setValues(const void* /*values*/, const void* /*extra*/, int /*count*/) {}
  virtual void setAColor(const AColor* /*value*/, int /*index*/, double /*time*/) {}
  virtual void setMatrix(const Matrix* /*value*/, int /*index*/, double /*time*/) {}
  virtual void setTransform(const TraceTransform* /*value*/, int /*index*/, double /*time*/) {}
  virtual void setObject(PluginBase* /*value*/, int /*index*/, double /*time*/) {}
  virtual void setIntList(const RefArray<int>* /*value*/, double /*time*/) {}
  virtual void setFloatList(const RefArray<float>* /*value*/, double /*time*/) {}
  virtual void setVectorList(const RefArray<Vector>* /*value*/, double /*time*/) {}
  virtual void setColorList(const RefArray<Color>* /*value*/, double /*time*/) {}
  virtual void setCount(int /*count*/, double /*time*/) {}
  virtual void setElementType(int /*type*/, double /*time*/) {}
};

// Lets the renderer copy a parameter.
class ZarnCloneableParamInterface : public PluginInterface {
 public:
  uint64_t getInterfaceID() override { return EXT_CLONEABLE_PARAM; }
  const char* getInterfaceName() override { return "EXT_CLONEABLE_PARAM"; }
  // A new parameter of the same class and value, or null when memory is exhausted.
  virtual ZarnPluginParameter* clone() = 0;
};

// An int parameter evaluated as a texture.
class TextureIntInterface : public PluginInterface {
 public:
  uint64_t getInterfaceID() override { return EXT_TEXTURE_INT; }
  const char* getInterfaceName() override { return "EXT_TEXTURE_INT"; }
  virtual int getTexInt(const ZarnContext& context) = 0;
};

// A float parameter evaluated as a texture.
class TextureFloatInterface : public PluginInterface {
 public:
  uint64_t getInterfaceID() override { return EXT_TEXTURE_FLOAT; }
  const char* getInterfaceName() override { return "EXT_TEXTURE_FLOAT"; }
  virtual float getTexFloat(const ZarnContext& context) = 0;
  // The range of values the texture takes: both ends, and the first answered.
  virtual float getTexFloatBounds(float& low, float& high) = 0;
  virtual Vector getTexFloatGradient(const ZarnContext& /*context*/) { return Vector(0.0f, 0.0f, 0.0f); }
};

// A transform parameter evaluated as a texture.
class TextureTransformInterface : public PluginInterface {
 public:
  uint64_t getInterfaceID() override { return EXT_TEXTURE_TRANSFORM; }
  const char* getInterfaceName() override { return "EXT_TEXTURE_TRANSFORM"; }
  // The transform at the time the context carries.
  virtual Transform getTransformAt(const ZarnContext& context) = 0;
};

// A parameter that the renderer samples at the times it needs.
class AnimatedParameterInterface : public PluginInterface {
 public:
  uint64_t getInterfaceID() override { return EXT_ANIMATEDPARAM; }
  const char* getInterfaceName() override { return "EXT_ANIMATEDPARAM"; }
  virtual void discardSamplesBefore(double time) = 0;
  virtual void sampleAtTime(double time, int preRenderStage) = 0;
  virtual int getFlag() = 0;
};

// A parameter that answers between its samples by interpolation.
class MyInterpolatingInterface : public PluginInterface {
 public:
  uint64_t getInterfaceID() override { return EXT_INTERPOLATING; }
  const char* getInterfaceName() override { return "EXT_INTERPOLATING"; }
  virtual int getSampleCount() = 0;
  virtual double getSampleTime(int i) = 0;
  virtual int isRenderSampled() = 0;
};

}  // namespace ZUtils
