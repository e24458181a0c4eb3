#pragma once
// How a map channel obtains its corner and edge crease tables before it is
// refined: every map vertex pinned, or the geometry's creases carried over
// plus the map-border mode.

#include <cstdint>

#include "meshfile/subdiv/topology_descriptor.h"

// The map corner table becomes every map vertex at the pinned sharpness.
void pinAllMapVertices(MapChannelDescriptor& map);

// Each map vertex takes the largest of its own corner sharpness and that of
// the geometry vertices at the same triangle corners.
void transferVertexCreasesToMap(MapChannelDescriptor& map, const GeometryDescriptor& geometry);

// Every geometry edge crease becomes a crease of the map edges along the
// same polygon sides (two when the edge is a map seam). Needs the geometry's
// crease side index (GeometryDescriptor::buildCreaseSideIndex).
void transferEdgeCreasesToMap(MapChannelDescriptor& map, const GeometryDescriptor& geometry);

// Mode 1 pins the map vertices along map seams (needs the geometry's side
// and edge tables); mode 2 pins the vertices of every map boundary edge;
// other modes do nothing.
void applyMapBorderMode(MapChannelDescriptor& map, const GeometryDescriptor& geometry, uint32_t mode);
