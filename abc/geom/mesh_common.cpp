/*
 * Opens the fields that poly meshes and subdivision surfaces share, and lists the face-set
 * children of the owning object. Positions, face indices and face counts are always opened;
 * velocities and uv only when their headers exist. Topology variance is derived from how constant
 * those three arrays are.
 */
#include "abc/geom/mesh_common.h"

#include <algorithm>

namespace zabc {
namespace AbcGeom {

IMeshSchemaCommon::IMeshSchemaCommon(const ICompoundProperty& compound, const IObject& owner)
    : IGeomBaseSchema(compound, owner)
{
    m_positions = IP3fArrayProperty(*this, "P", kNoMatching);
    // Face indices and counts are opened without an explicit matching argument, unlike P.
    m_indices = IInt32ArrayProperty(*this, ".faceIndices");
    m_counts = IInt32ArrayProperty(*this, ".faceCounts");
    if (getPropertyHeader(".velocities"))
        m_velocities = IV3fArrayProperty(*this, ".velocities", kNoMatching);
    if (getPropertyHeader("uv"))
        m_uvs = IV2fGeomParam(*this, "uv", kNoMatching);
}

AbcA::TimeSamplingPtr IMeshSchemaCommon::positionsTimeSampling() const
{
    return samplingOf(m_positions);
}

MeshTopologyVariance IMeshSchemaCommon::getTopologyVariance() const
{
    // For example, constant indices and counts with animated P give homogeneous topology. A change
    // in indices or counts gives heterogeneous topology whatever P does.
    if (m_indices.isConstant() && m_counts.isConstant())
        return m_positions.isConstant() ? kConstantTopology : kHomogenousTopology;
    return kHeterogenousTopology;
}

void IMeshSchemaCommon::getFaceSetNames(std::vector<std::string>& names) const
{
    names.clear();
    for (size_t i = 0; i < m_object.getNumChildren(); ++i) {
        const ObjectHeader& h = m_object.getChildHeader(i);
        if (IFaceSet::matches(h))
            names.push_back(h.getName());
    }
    std::sort(names.begin(), names.end());
    // Sorting comes first because unique drops only adjacent duplicates.
    names.erase(std::unique(names.begin(), names.end()), names.end());
}

bool IMeshSchemaCommon::hasFaceSet(const std::string& name) const
{
    const ObjectHeader* h = m_object.getChildHeader(name);
    return h && IFaceSet::matches(*h);
}

IFaceSet IMeshSchemaCommon::getFaceSet(const std::string& name) const
{
    if (!hasFaceSet(name))
        return IFaceSet();
    // hasFaceSet checks the child header first, so a child of that name that is not a face set
    // yields an invalid IFaceSet.
    return IFaceSet(m_object, name);
}

} // namespace AbcGeom
} // namespace zabc
