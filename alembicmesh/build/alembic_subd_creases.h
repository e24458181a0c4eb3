#pragma once
// Edge creases and corners of a subdivision surface, read into the channels
// the subdivider takes: channel 40 holds crease edges as vertex pairs with
// one sharpness each in channel 41; channel 42 holds corner vertices with
// their sharpnesses in channel 43.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "alembicmesh/build/alembic_mesh.h"
#include "meshfile/mesh_channel.h"

// Crease edges of creases stored as chains: chain k runs over lengths[k]
// consecutive entries of indices and gives lengths[k] - 1 edges, each with
// the chain's sharpness. Without lengths every two indices are one crease.
// False (and nothing written) when the counts do not fit together: a
// negative length, lengths that do not add up to the index count, or a
// sharpness count other than the number of creases. An edge with a vertex
// outside [0, vertexCount) is left out; false when no edge is left.
bool expandCreaseChains(const int32_t* indices, size_t indexCount, const int32_t* lengths, size_t lengthCount,
                        const float* sharpnesses, size_t sharpnessCount, uint32_t vertexCount,
                        std::vector<int32_t>& edgeVertices, std::vector<float>& edgeSharpnesses);

// Channels 40 and 41 of the surface at the file's current time, each
// property read at its own sample; false (no channel made) when the
// surface has no usable creases.
bool readSubdCreases(const AlembicSubdMesh& voxel, MeshChannel& edges, MeshChannel& sharpnesses);

// Channels 42 and 43 likewise. Corner indices and sharpnesses must be as
// many; a corner outside the vertices is left out.
bool readSubdCorners(const AlembicSubdMesh& voxel, MeshChannel& vertices, MeshChannel& sharpnesses);
