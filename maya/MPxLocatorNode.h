/*
 * Base for plug-in locator nodes: it reports kLocatorNode, which lets Host::drawLocator cast a
 * node to this class and call its draw, and by default it claims no bounds.
 */
#pragma once
#include "maya/M3dView.h"
#include "maya/MDagPath.h"
#include "maya/MPxNode.h"

class OPENMAYA_EXPORT MPxLocatorNode : public MPxNode {
 public:
  MPxLocatorNode();
  ~MPxLocatorNode() override;
  Type type() const override { return kLocatorNode; }
  virtual void draw(M3dView& view, const MDagPath& path, M3dView::DisplayStyle style, M3dView::DisplayStatus status);
  virtual bool isBounded() const { return false; }
};
