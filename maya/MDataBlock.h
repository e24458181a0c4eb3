/*
 * Carries only a pointer to one node, so a block is cheap to pass and each handle it returns works
 * on that node's values. Only PxAccess, a friend, can build one, through the private constructor.
 */
#pragma once
#include "maya/MApiNamespace.h"
#include "maya/MDataHandle.h"
#include "maya/MPlug.h"

// A node's storage, handed to compute. inputValue evaluates, outputValue does not.
class OPENMAYA_EXPORT MDataBlock {
 public:
  MDataHandle inputValue(const MObject& attribute, MStatus* status = nullptr);
  MDataHandle inputValue(const MPlug& plug, MStatus* status = nullptr);
  MDataHandle outputValue(const MObject& attribute, MStatus* status = nullptr);
  MDataHandle outputValue(const MPlug& plug, MStatus* status = nullptr);
  MStatus setClean(const MPlug& plug);
  MStatus setClean(const MObject& attribute);
  bool isClean(const MObject& attribute, MStatus* status = nullptr);

 private:
  friend struct zmaya::PxAccess;
  explicit MDataBlock(zmaya::NodeObj* node) : fNode(node) {}
  zmaya::NodeObj* fNode = nullptr;
};
