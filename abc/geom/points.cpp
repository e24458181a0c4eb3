/*
 * Opens a points schema's positions, ids, and optional velocities and widths, and reads them into
 * a Sample. Time sampling follows P, falling back to the archive's default sampling when P cannot
 * be read.
 */
#include "abc/geom/points.h"

namespace zabc {
namespace AbcGeom {

IPointsSchema::IPointsSchema(const ICompoundProperty& compound, const IObject& owner)
    : IGeomBaseSchema(compound, owner)
{
    m_positions = IP3fArrayProperty(*this, "P", kNoMatching);
    m_ids = IUInt64ArrayProperty(*this, ".pointIds", kNoMatching);
    if (getPropertyHeader(".velocities"))
        m_velocities = IV3fArrayProperty(*this, ".velocities", kNoMatching);
    if (getPropertyHeader(".widths"))
        m_widths = IFloatGeomParam(*this, ".widths", kNoMatching);
}

AbcA::TimeSamplingPtr IPointsSchema::getTimeSampling() const
{
    return samplingOf(m_positions);
}

void IPointsSchema::get(Sample& s, const ISampleSelector& sel) const
{
    s.reset();
    if (!valid())
        return;
    m_positions.get(s.m_positions, sel);
    m_ids.get(s.m_ids, sel);
    m_selfBounds.get(s.m_bounds, sel);
    // Velocities are read only when present and sampled, so otherwise the sample's velocity
    // pointer stays null. Widths are never read here.
    if (m_velocities.valid() && m_velocities.getNumSamples() > 0)
        m_velocities.get(s.m_velocities, sel);
}

} // namespace AbcGeom
} // namespace zabc
