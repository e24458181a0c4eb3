#pragma once
// "ZarnSceneCameraTransform": a plain transform that carries the scene-file
// settings of the scene node, with a transformation matrix type of its own.
#include <maya/MObject.h>
#include <maya/MPxTransform.h>
#include <maya/MPxTransformationMatrix.h>

namespace ZarnPipe {

class ZarnSceneCameraMatrix : public MPxTransformationMatrix {
 public:
  static constexpr unsigned int kTypeId = 0x80250;
  ZarnSceneCameraMatrix() = default;
  ~ZarnSceneCameraMatrix() override;
  static MPxTransformationMatrix* creator();
};

class ZarnSceneCameraTransform : public MPxTransform {
 public:
  static constexpr const char* kTypeName = "ZarnSceneCameraTransform";
  static constexpr unsigned int kTypeId = 0x80251;

  ZarnSceneCameraTransform() = default;
  ~ZarnSceneCameraTransform() override;
  // A new matrix for the host to own: the host deletes what it receives, so
  // handing out a member would be freed twice.
  MPxTransformationMatrix* createTransformationMatrix() override;

  static void* creator();
  static MStatus initialize();

  static MObject aFilePath;
  static MObject aUseTransform;
  static MObject aFlipAxis;
  static MObject aInputTime;
};

}  // namespace ZarnPipe
