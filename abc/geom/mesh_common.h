#pragma once
// What poly meshes and subdivision surfaces share: positions, topology,
// velocities, uv, and face sets as child objects.
#include "abc/geom/face_set.h"

#include <string>
#include <vector>

namespace zabc {
namespace AbcGeom {

class IMeshSchemaCommon : public IGeomBaseSchema {
public:
    IMeshSchemaCommon() = default;
    IMeshSchemaCommon(const ICompoundProperty& compound, const IObject& owner);

    bool valid() const { return baseValid() && m_positions.valid() && m_indices.valid() && m_counts.valid(); }
    // Constant: topology and positions never change; homogeneous: only the
    // positions change; else heterogeneous.
    MeshTopologyVariance getTopologyVariance() const;

    const IP3fArrayProperty& getPositionsProperty() const { return m_positions; }
    const IV3fArrayProperty& getVelocitiesProperty() const { return m_velocities; }
    const IInt32ArrayProperty& getFaceIndicesProperty() const { return m_indices; }
    const IInt32ArrayProperty& getFaceCountsProperty() const { return m_counts; }
    const IV2fGeomParam& getUVsParam() const { return m_uvs; }

    // Names of the child objects that are face sets, sorted.
    void getFaceSetNames(std::vector<std::string>& names) const;
    bool hasFaceSet(const std::string& name) const;
    // Invalid when there is no face set of that name.
    IFaceSet getFaceSet(const std::string& name) const;

protected:
    AbcA::TimeSamplingPtr positionsTimeSampling() const;

    IP3fArrayProperty m_positions;
    IInt32ArrayProperty m_indices;
    IInt32ArrayProperty m_counts;
    IV3fArrayProperty m_velocities;
    IV2fGeomParam m_uvs;
};

} // namespace AbcGeom
} // namespace zabc
