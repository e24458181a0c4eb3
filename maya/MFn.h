#pragma once

// Kinds of API objects; hasFn follows the hierarchy noted on the right.
class MFn {
 public:
  enum Type {
    kInvalid = 0,
    kBase,
    kNamedObject,
    kDependencyNode,       // kBase
    kDagNode,              // kDependencyNode
    kTransform,            // kDagNode
    kLocator,              // kDagNode
    kShape,                // kDagNode
    kMesh,                 // kShape
    kTime,                 // kDependencyNode
    kPluginDependNode,     // kDependencyNode
    kPluginLocatorNode,    // kLocator
    kPluginTransformNode,  // kTransform
    kAttribute,            // kBase
    kNumericAttribute,     // kAttribute
    kEnumAttribute,        // kAttribute
    kUnitAttribute,        // kAttribute
    kTypedAttribute,       // kAttribute
    kMatrixAttribute,      // kAttribute
    kData,                 // kBase
    kNumericData,          // kData
    kStringData,           // kData
    kMeshData,             // kData
    kMatrixData,           // kData
    kPlugin,               // kBase
    kLast
  };
};
