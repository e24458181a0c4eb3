/*
 * Opens a face set's schema compound and reads its samples. The ".faces" array is always opened,
 * and the exclusivity flag only when its header exists. Any nonzero stored flag reads as
 * exclusive.
 */
#include "abc/geom/face_set.h"

namespace zabc {
namespace AbcGeom {

IFaceSetSchema::IFaceSetSchema(const ICompoundProperty& compound, const IObject& owner)
    : IGeomBaseSchema(compound, owner)
{
    m_faces = IInt32ArrayProperty(*this, ".faces", kNoMatching);
    if (getPropertyHeader(".facesExclusive"))
        m_exclusive = IUInt32Property(*this, ".facesExclusive", kNoMatching);
}

FaceSetExclusivity IFaceSetSchema::getFaceExclusivity() const
{
    uint32_t v = 0;
    if (m_exclusive.valid() && m_exclusive.getNumSamples() > 0 && m_exclusive.get(v))
        return v ? kFaceSetExclusive : kFaceSetNonExclusive;
    return kFaceSetNonExclusive;
}

void IFaceSetSchema::get(Sample& s, const ISampleSelector& sel) const
{
    // Reset first, so an invalid schema hands back a sample whose valid() is false.
    s.reset();
    if (!valid())
        return;
    m_faces.get(s.m_faces, sel);
    m_selfBounds.get(s.m_bounds, sel);
}

} // namespace AbcGeom
} // namespace zabc
