#pragma once
// Rebuilds the polygons a triangulation came from: consecutive triangles
// joined by hidden edges form one polygon, whose vertex loop is walked along
// its visible edges (and turned to start at a stored start vertex).

#include "meshfile/subdiv/mesh_info.h"

// The polygons of the view's triangles. A group of triangles whose visible
// edges do not form one closed loop through all its vertices comes back as
// one polygon per triangle. Throws std::bad_alloc when memory runs out.
MeshPolygonList buildPolygonsFromTriangles(const MeshInfoSubdiv& mesh);
