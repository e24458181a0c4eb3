#pragma once
#include "maya/MFnBase.h"
#include "maya/MPxNode.h"
#include "maya/MString.h"
#include "maya/MTypeId.h"

// Registration services of a loaded plug-in. A type name or id that is
// taken fails; a plug-in may only deregister what it registered itself;
// registering a node type runs its initialize function.
class OPENMAYA_EXPORT MFnPlugin : public MFnBase {
 public:
  MFnPlugin() = default;
  MFnPlugin(MObject& object, const char* vendor = "Unknown", const char* version = "Unknown",
            const char* requiredApiVersion = "Any", MStatus* status = nullptr);
  MFn::Type type() const override { return MFn::kPlugin; }

  MStatus registerNode(const MString& typeName, const MTypeId& typeId, MCreatorFunction creator,
                       MInitializeFunction initialize, MPxNode::Type type = MPxNode::kDependNode,
                       const MString* classification = nullptr);
  MStatus registerTransform(const MString& typeName, const MTypeId& typeId, MCreatorFunction creator,
                            MInitializeFunction initialize, MCreateXformMatrixFunction matrixCreator,
                            const MTypeId& matrixId, const MString* classification = nullptr);
  MStatus registerCommand(const MString& commandName, MCreatorFunction creator,
                          MCreateSyntaxFunction syntaxCreator = nullptr);
  MStatus deregisterNode(const MTypeId& typeId);
  MStatus deregisterCommand(const MString& commandName);

  MString vendor(MStatus* status = nullptr) const;
  MString version(MStatus* status = nullptr) const;
  MString apiVersion(MStatus* status = nullptr) const;
  MString name(MStatus* status = nullptr) const;

 protected:
  MFn::Type accepts() const override { return MFn::kPlugin; }
};
