#pragma once
#include "maya/MApiNamespace.h"
#include "maya/MDataBlock.h"
#include "maya/MObject.h"
#include "maya/MPlug.h"
#include "maya/MStatus.h"
#include "maya/MString.h"
#include "maya/MTypeId.h"

// Base of plug-in nodes.
class OPENMAYA_EXPORT MPxNode {
 public:
  enum Type {
    kDependNode = 0,
    kLocatorNode,
    kDeformerNode,
    kManipContainer,
    kSurfaceShape,
    kFieldNode,
    kEmitterNode,
    kSpringNode,
    kIkSolverNode,
    kHardwareShader,
    kHwShaderNode,
    kTransformNode,
    kObjectSet,
    kLast
  };

  MPxNode();
  virtual ~MPxNode();
  // Computes the given plug. The base answers kUnknownParameter.
  virtual MStatus compute(const MPlug& plug, MDataBlock& dataBlock);
  virtual void postConstructor();
  virtual Type type() const;

  // The node this object backs; null until the node is made (so not in a constructor).
  MObject thisMObject() const;
  MTypeId typeId() const;
  MString typeName() const;
  MString name() const;

  // Only valid while a node type's initialize function runs.
  static MStatus addAttribute(const MObject& attribute);
  static MStatus attributeAffects(const MObject& whenChanges, const MObject& isAffected);

 private:
  friend struct zmaya::PxAccess;
  MPxNode(const MPxNode&) = delete;
  MPxNode& operator=(const MPxNode&) = delete;
  zmaya::NodeObj* fNodeObj = nullptr;
};
