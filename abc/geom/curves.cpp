/*
 * Reads a curves schema. The constructor binds the position and vertex-count arrays
 * unconditionally, binds each optional property only where its header exists, and binds the
 * basis-and-type property only when it has the expected shape. get resets a Sample and fills it
 * from every bound property at one selector; optional arrays are read only when they have samples.
 * Topology variance combines how constant the positions and weights are with how constant the
 * counts and the basis-and-type are.
 */
#include "abc/geom/curves.h"

namespace zabc {
namespace AbcGeom {

ICurvesSchema::ICurvesSchema(const ICompoundProperty& compound, const IObject& owner)
    : IGeomBaseSchema(compound, owner)
{
    m_positions = IP3fArrayProperty(*this, "P", kNoMatching);
    m_numVertices = IInt32ArrayProperty(*this, "nVertices", kNoMatching);
    const PropertyHeader* bt = getPropertyHeader("curveBasisAndType");
    // Bound only when the header is a scalar of four uint8 values; any other shape leaves it
    // unbound, and valid() then reports the whole schema invalid.
    if (bt && bt->isScalar() && bt->getDataType() == AbcA::DataType(AbcA::kUint8POD, 4))
        m_basisAndType = IScalarProperty(*this, "curveBasisAndType");
    if (getPropertyHeader(".velocities"))
        m_velocities = IV3fArrayProperty(*this, ".velocities", kNoMatching);
    if (getPropertyHeader("width"))
        m_widths = IFloatGeomParam(*this, "width", kNoMatching);
    if (getPropertyHeader("uv"))
        m_uvs = IV2fGeomParam(*this, "uv", kNoMatching);
    if (getPropertyHeader("N"))
        m_normals = IN3fGeomParam(*this, "N", kNoMatching);
    if (getPropertyHeader("w"))
        m_weights = IFloatArrayProperty(*this, "w", kNoMatching);
    if (getPropertyHeader(".orders"))
        m_orders = IUcharArrayProperty(*this, ".orders", kNoMatching);
    if (getPropertyHeader(".knots"))
        m_knots = IFloatArrayProperty(*this, ".knots", kNoMatching);
}

AbcA::TimeSamplingPtr ICurvesSchema::getTimeSampling() const
{
    return samplingOf(m_positions);
}

MeshTopologyVariance ICurvesSchema::getTopologyVariance() const
{
    // Weights count as point data, and a missing weights property does not make the points vary.
    // Example: constant positions with varying vertex counts gives kHeterogenousTopology.
    const bool pointsConstant = m_positions.isConstant() && (!m_weights.valid() || m_weights.isConstant());
    const bool topologyConstant = m_numVertices.isConstant() && m_basisAndType.isConstant();
    if (pointsConstant && topologyConstant)
        return kConstantTopology;
    if (topologyConstant)
        return kHomogenousTopology;
    return kHeterogenousTopology;
}

void ICurvesSchema::get(Sample& s, const ISampleSelector& sel) const
{
    // Resetting first means an invalid schema, or a failed read, leaves null arrays and the
    // default type, wrap and basis rather than values from an earlier call.
    s.reset();
    if (!valid())
        return;
    m_positions.get(s.m_positions, sel);
    m_numVertices.get(s.m_numVertices, sel);
    m_selfBounds.get(s.m_bounds, sel);
    uint8_t bt[4] = {0, 0, 0, 0};
    // Bytes 0, 1 and 2 give type, wrap and basis, and byte 3 is not read. The casts take any byte
    // value because the enums are uint8-based. When the read yields nothing, the defaults set by
    // reset stay.
    if (m_basisAndType.get(bt, sel)) {
        s.m_type = static_cast<CurveType>(bt[0]);
        s.m_wrap = static_cast<CurvePeriodicity>(bt[1]);
        s.m_basis = static_cast<BasisType>(bt[2]);
    }
    // Optional arrays are read only when bound and sampled; otherwise their Sample pointers stay
    // null.
    if (m_velocities.valid() && m_velocities.getNumSamples() > 0)
        m_velocities.get(s.m_velocities, sel);
    if (m_weights.valid() && m_weights.getNumSamples() > 0)
        m_weights.get(s.m_weights, sel);
    if (m_orders.valid() && m_orders.getNumSamples() > 0)
        m_orders.get(s.m_orders, sel);
    if (m_knots.valid() && m_knots.getNumSamples() > 0)
        m_knots.get(s.m_knots, sel);
}

} // namespace AbcGeom
} // namespace zabc
