/*
 * Base for plug-in transformation matrices: it stores one MMatrix in fMatrix, and setMatrix
 * replaces all of it.
 */
#pragma once
#include "maya/MApiNamespace.h"
#include "maya/MMatrix.h"
#include "maya/MTypeId.h"

class OPENMAYA_EXPORT MPxTransformationMatrix {
 public:
  MPxTransformationMatrix();
  virtual ~MPxTransformationMatrix();
  virtual MMatrix asMatrix() const;
  void setMatrix(const MMatrix& m) { fMatrix = m; }
  static const MTypeId baseTransformationMatrixId;

 protected:
  MMatrix fMatrix;
};
