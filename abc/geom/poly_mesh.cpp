/*
 * Opens poly-mesh normals on top of the shared mesh fields. Samples are read through
 * readMeshFields, which ISubDSchema's reader also calls. Normals are opened only when "N" exists
 * and are never read into the sample.
 */
#include "abc/geom/poly_mesh.h"

namespace zabc {
namespace AbcGeom {

IPolyMeshSchema::IPolyMeshSchema(const ICompoundProperty& compound, const IObject& owner)
    : IMeshSchemaCommon(compound, owner)
{
    if (getPropertyHeader("N"))
        m_normals = IN3fGeomParam(*this, "N", kNoMatching);
}

void readMeshFields(const IMeshSchemaCommon& schema, const ISampleSelector& sel, P3fArraySamplePtr& positions,
    V3fArraySamplePtr& velocities, Int32ArraySamplePtr& indices, Int32ArraySamplePtr& counts, Box3d& bounds)
{
    schema.getPositionsProperty().get(positions, sel);
    schema.getFaceIndicesProperty().get(indices, sel);
    schema.getFaceCountsProperty().get(counts, sel);
    schema.getSelfBoundsProperty().get(bounds, sel);
    const IV3fArrayProperty& v = schema.getVelocitiesProperty();
    // Velocities are read only when present with samples; otherwise the pointer stays null.
    if (v.valid() && v.getNumSamples() > 0)
        v.get(velocities, sel);
}

void IPolyMeshSchema::get(Sample& s, const ISampleSelector& sel) const
{
    // Reset first, so an invalid schema leaves every field null and the bounds default.
    s.reset();
    if (!valid())
        return;
    readMeshFields(*this, sel, s.m_positions, s.m_velocities, s.m_indices, s.m_counts, s.m_bounds);
}

} // namespace AbcGeom
} // namespace zabc
