#pragma once
// The plain value parameters handed to the renderer: an int, a float and a
// string, each under a name, each settable and cloneable through its
// interfaces, the numbers also evaluable as textures. The renderer owns them
// once handed over and may read and change them from its own threads; they
// hold no lock.
#include "renderer/plugin_parameter.h"

namespace ZUtils {

// A named parameter. The name is either the caller's pointer, which must
// outlive the parameter, or a copy of its own.
class DefParamBase : public ZarnPluginParameter {
 public:
  const char* getName() override { return name; }

 protected:
  DefParamBase(const char* paramName, int copyName);
  // An owned name is copied again, a borrowed one shared; the interface list starts empty.
  DefParamBase(const DefParamBase& other);
  DefParamBase& operator=(const DefParamBase&) = delete;
  ~DefParamBase() override;

  bool ownsName;
  const char* name;
};

class DefIntParam : public DefParamBase,
                    public ZarnSettableParamInterface,
                    public TextureIntInterface,
                    public ZarnCloneableParamInterface {
 public:
  DefIntParam(const char* paramName, int v, int copyName);
  DefIntParam(const DefIntParam& other);

  PluginInterface* newInterface(uint64_t id) override;
  PluginBase* getPlugin() override { return this; }

  int getInt(int index, double time) override;
  float getFloat(int index, double time) override;
  double getDouble(int index, double time) override;
  int getBool(int index, double time) override;
  PluginBase* getObject(int index, double time, void* context) override;
  int getParamType(int index) override;

  void setInt(int v, int index, double time) override;
  void setFloat(float v, int index, double time) override;
  void setDouble(double v, int index, double time) override;
  void setBool(int v, int index, double time) override;

  int getTexInt(const ZarnContext& context) override;
  ZarnPluginParameter* clone() override;

 private:
  int value;
};

class DefFloatParam : public DefParamBase,
                      public ZarnSettableParamInterface,
                      public TextureFloatInterface,
                      public ZarnCloneableParamInterface {
 public:
  DefFloatParam(const char* paramName, float v, int copyName);
  DefFloatParam(const DefFloatParam& other);

  PluginInterface* newInterface(uint64_t id) override;
  PluginBase* getPlugin() override { return this; }

  int getInt(int index, double time) override;
  float getFloat(int index, double time) override;
  double getDouble(int index, double time) override;
  int getBool(int index, double time) override;
  PluginBase* getObject(int index, double time, void* context) override;
  int getParamType(int index) override;

  void setInt(int v, int index, double time) override;
  void setFloat(float v, int index, double time) override;
  void setDouble(double v, int index, double time) override;
  void setBool(int v, int index, double time) override;

  float getTexFloat(const ZarnContext& context) override;
  float getTexFloatBounds(float& low, float& high) override;
  ZarnPluginParameter* clone() override;

 private:
  float value;
};

class DefStringParam : public DefParamBase, public ZarnSettableParamInterface, public ZarnCloneableParamInterface {
 public:
  // The text is always copied; null stays null.
  DefStringParam(const char* paramName, const char* v, int copyName);
  DefStringParam(const DefStringParam& other);
  ~DefStringParam() override;

  PluginInterface* newInterface(uint64_t id) override;
  PluginBase* getPlugin() override { return this; }

  // The stored text itself, not a copy; valid until the next setString.
  const char* getString(int index, double time) override;
  int getParamType(int index) override;

  void setString(const char* v, int index, double time) override;
  ZarnPluginParameter* clone() override;

 private:
  char* value;
};

}  // namespace ZUtils
