#pragma once
#include "maya/MFnBase.h"
#include "maya/MPlug.h"
#include "maya/MString.h"
#include "maya/MTypeId.h"

class OPENMAYA_EXPORT MFnDependencyNode : public MFnBase {
 public:
  MFnDependencyNode() = default;
  explicit MFnDependencyNode(const MObject& object, MStatus* status = nullptr);
  MFn::Type type() const override { return MFn::kDependencyNode; }

  MString name(MStatus* status = nullptr) const;
  MString typeName(MStatus* status = nullptr) const;
  MTypeId typeId(MStatus* status = nullptr) const;
  // Finds a plug by long or short attribute name.
  MPlug findPlug(const MString& attributeName, MStatus* status = nullptr) const;
  unsigned int attributeCount(MStatus* status = nullptr) const;
  MObject attribute(unsigned int index, MStatus* status = nullptr) const;
  // The plug-in object behind a plug-in node, null for built-in nodes.
  MPxNode* userNode(MStatus* status = nullptr) const;

 protected:
  MFn::Type accepts() const override { return MFn::kDependencyNode; }
};
