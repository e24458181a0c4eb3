#pragma once
// The host: plays the application around the API stand-in. It loads plug-in
// modules, owns the built-in node types, creates and deletes nodes, sets
// attributes as a user would, connects plugs, moves the current time, pulls
// plugs, runs commands against their syntax, and exposes what the stand-in
// recorded (computes, dirty marks, progress-window calls, warnings and
// errors) together with its fault injection.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "maya/MMatrix.h"
#include "maya/MObject.h"
#include "maya/MPlug.h"
#include "maya/MStatus.h"
#include "maya/MTime.h"
#include "maya/MTypeId.h"
#include "maya/internal/recorder.h"

class MPxNode;
class MPxTransformationMatrix;
namespace zmaya {
class AttrObj;
}

namespace zhost {

using EntryPoint = MStatus (*)(MObject);

struct PluginInfo {
  std::string name;
  std::string path;  // empty for a plug-in linked into the process
  std::string apiVersion;
  std::string vendor;
  std::string version;
  std::string requiredApiVersion;
  std::vector<std::string> nodeTypes;  // plain and locator nodes, in registration order
  std::vector<std::string> transforms;
  std::vector<std::string> commands;
};

class Host {
 public:
  // The API version of this host; plug-ins built against a later one are refused.
  static constexpr const char* kApiVersion = "201414";

  // One host per process: the stand-in's graph is process-wide.
  Host();
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // ---- plug-ins ----
  // Loads a module, checks its MApiVersion and runs initializePlugin. The
  // plug-in's name is the file name without folder and extension.
  MStatus loadPlugin(const std::string& path);
  // The same for a plug-in linked into this process.
  MStatus loadPlugin(const std::string& name, EntryPoint initialize, EntryPoint uninitialize,
                     const char* apiVersion = kApiVersion);
  // Deletes the plug-in's nodes, runs uninitializePlugin, removes whatever it
  // left registered (and then fails), closes the module and fails when the
  // module is still mapped afterwards.
  MStatus unloadPlugin(const std::string& name);
  bool isPluginLoaded(const std::string& name) const;
  std::vector<std::string> loadedPlugins() const;
  PluginInfo pluginInfo(const std::string& name) const;
  // True while a module with this path is mapped into the process.
  static bool isModuleMapped(const std::string& path);
  // Registers a node type as if another plug-in owned it (to provoke clashes).
  MStatus registerForeignNodeType(const std::string& typeName, MTypeId id);

  // ---- types ----
  std::vector<std::string> nodeTypeNames() const;
  std::vector<std::string> commandNames() const;
  bool hasNodeType(const std::string& name) const;
  bool hasCommand(const std::string& name) const;
  // Attributes in order; without inherited ones unless asked.
  std::vector<MObject> attributes(const std::string& typeName, bool withInherited = false) const;
  std::vector<std::pair<std::string, std::string>> affects(const std::string& typeName) const;
  std::vector<std::string> validateAndSetAttributes(const std::string& typeName) const;

  // ---- nodes ----
  MObject createNode(const std::string& typeName, const std::string& name = "",
                     const MObject& parent = MObject::kNullObj, MStatus* status = nullptr);
  MStatus deleteNode(const MObject& node);
  MObject findNode(const std::string& name) const;
  std::vector<MObject> nodes() const;
  MObject timeNode() const { return fTime; }
  MStatus setParent(const MObject& child, const MObject& parent);
  MPlug plug(const MObject& node, const std::string& attribute, MStatus* status = nullptr) const;
  MPxNode* userNode(const MObject& node) const;
  MPxTransformationMatrix* transformationMatrix(const MObject& node) const;
  static std::string nodeName(const MObject& node);

  // ---- setting attributes as a user does: writable, not connected, within hard limits ----
  MStatus setBool(const MObject& node, const std::string& attr, bool value);
  MStatus setInt(const MObject& node, const std::string& attr, int value);
  MStatus setDouble(const MObject& node, const std::string& attr, double value);
  MStatus setString(const MObject& node, const std::string& attr, const std::string& value);
  MStatus setMatrix(const MObject& node, const std::string& attr, const MMatrix& value);
  MStatus setTime(const MObject& node, const std::string& attr, const MTime& value);
  MStatus setEnum(const MObject& node, const std::string& attr, const std::string& fieldName);
  MStatus setMesh(const MObject& node, const std::string& attr, const MObject& meshData);
  // In-process callers only (an address from text is never trusted).
  MStatus setAddress(const MObject& node, const std::string& attr, void* value);
  // What a script or the command line does; address attributes are refused.
  MStatus setFromText(const MObject& node, const std::string& attr, const std::string& text);
  const std::string& lastError() const { return fLastError; }

  // ---- connections and time ----
  MStatus connect(const MObject& src, const std::string& srcAttr, const MObject& dst, const std::string& dstAttr);
  MStatus disconnect(const MObject& src, const std::string& srcAttr, const MObject& dst, const std::string& dstAttr);
  // Sets time1.outTime (frames of the UI unit); everything fed by it gets dirty.
  MStatus setCurrentTime(double frame);
  double currentTime() const;

  // ---- evaluation ----
  MStatus pull(const MObject& node, const std::string& attr);
  int computeCount(const MObject& node, const std::string& attr) const;
  int dirtyCount(const MObject& node, const std::string& attr) const;
  bool isDirty(const MObject& node, const std::string& attr) const;
  int validateAndSetCount(const MObject& node) const;
  // Runs the node's draw with a stand-in view (locators only).
  MStatus drawLocator(const MObject& node);

  // ---- commands ----
  // Checks the arguments against the command's syntax (a refused line never
  // reaches doIt), runs doIt and deletes the command object.
  MStatus runCommand(const std::string& name, const std::vector<std::string>& args, std::string* result = nullptr);
  // Splits a line into words (double quotes group) and runs it.
  MStatus runCommandLine(const std::string& line, std::string* result = nullptr);
  static std::vector<std::string> splitWords(const std::string& line);

  // ---- fault injection and what the stand-in recorded ----
  void injectFault(zmaya::Fault point, int skip = 0, int times = 1) { zmaya::injectFault(point, skip, times); }
  void clearFaults() { zmaya::clearFaults(); }
  const std::vector<zmaya::ProgressEvent>& progressEvents() const { return zmaya::progressEvents(); }
  void clearProgressEvents() { zmaya::clearProgressEvents(); }
  std::vector<std::string> warnings() const { return zmaya::warnings(); }
  std::vector<std::string> errors() const { return zmaya::errors(); }
  void clearMessages() { zmaya::clearMessages(); }

 private:
  struct Loaded;
  MStatus attach(const std::string& name, const std::string& path, void* handle, EntryPoint init, EntryPoint uninit,
                 const std::string& apiVersion);
  MStatus fail(MStatus status, const std::string& why);
  // Fills a value for the attribute (false and a reason refuse it), then sets it checked.
  MStatus setChecked(const MObject& node, const std::string& attr,
                     const std::function<bool(const zmaya::AttrObj&, zmaya::Value&, std::string&)>& fill);

  std::vector<Loaded*> fPlugins;
  MObject fTime;
  MObject fForeignOwner;
  std::string fLastError;
};

}  // namespace zhost
