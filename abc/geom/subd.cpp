/*
 * Opens a subdivision surface's optional creases, corners, holes, scheme and boundary settings on
 * top of the shared mesh fields. get reads whichever of them have samples into a Sample. The
 * sample count is the maximum over every scalar and array property in the compound, computed once
 * in the constructor.
 */
#include "abc/geom/subd.h"

#include "abc/geom/poly_mesh.h"

namespace zabc {
namespace AbcGeom {

namespace {
// Leaves prop default and invalid when the header is absent.
template <class P> void openIfPresent(P& prop, const ICompoundProperty& parent, const char* name)
{
    if (parent.getPropertyHeader(name))
        prop = P(parent, name, kNoMatching);
}

template <class P, class S> void readIfSampled(const P& prop, S& out, const ISampleSelector& sel)
{
    // An absent or unsampled property leaves out at its Sample default: a null array,
    // "catmull-clark", or zero.
    if (prop.valid() && prop.getNumSamples() > 0)
        prop.get(out, sel);
}
} // namespace

ISubDSchema::ISubDSchema(const ICompoundProperty& compound, const IObject& owner)
    : IMeshSchemaCommon(compound, owner)
{
    openIfPresent(m_creaseIndices, *this, ".creaseIndices");
    openIfPresent(m_creaseLengths, *this, ".creaseLengths");
    openIfPresent(m_creaseSharpnesses, *this, ".creaseSharpnesses");
    openIfPresent(m_cornerIndices, *this, ".cornerIndices");
    openIfPresent(m_cornerSharpnesses, *this, ".cornerSharpnesses");
    openIfPresent(m_holes, *this, ".holes");
    openIfPresent(m_scheme, *this, ".scheme");
    openIfPresent(m_interpolateBoundary, *this, ".interpolateBoundary");
    openIfPresent(m_fvInterpolateBoundary, *this, ".faceVaryingInterpolateBoundary");
    openIfPresent(m_fvPropagateCorners, *this, ".faceVaryingPropagateCorners");

    // Scans every child property, including ones the schema does not open. For example, P with 1
    // sample and a crease array with 5 samples give 5.
    for (size_t i = 0; i < getNumProperties(); ++i) {
        const PropertyHeader& h = getPropertyHeader(i);
        size_t n = 0;
        // Compound children add nothing, because n stays zero for them.
        if (h.isScalar())
            n = IScalarProperty(*this, h.getName()).getNumSamples();
        else if (h.isArray())
            n = IArrayProperty(*this, h.getName()).getNumSamples();
        m_numSamples = std::max(m_numSamples, n);
    }
}

void ISubDSchema::get(Sample& s, const ISampleSelector& sel) const
{
    s.reset();
    if (!valid())
        return;
    // The shared fields are read first, then each optional field on its own.
    readMeshFields(*this, sel, s.m_positions, s.m_velocities, s.m_indices, s.m_counts, s.m_bounds);
    readIfSampled(m_creaseIndices, s.m_creaseIndices, sel);
    readIfSampled(m_creaseLengths, s.m_creaseLengths, sel);
    readIfSampled(m_creaseSharpnesses, s.m_creaseSharpnesses, sel);
    readIfSampled(m_cornerIndices, s.m_cornerIndices, sel);
    readIfSampled(m_cornerSharpnesses, s.m_cornerSharpnesses, sel);
    readIfSampled(m_holes, s.m_holes, sel);
    readIfSampled(m_scheme, s.m_scheme, sel);
    readIfSampled(m_interpolateBoundary, s.m_interpolateBoundary, sel);
    readIfSampled(m_fvInterpolateBoundary, s.m_fvInterpolateBoundary, sel);
    readIfSampled(m_fvPropagateCorners, s.m_fvPropagateCorners, sel);
}

} // namespace AbcGeom
} // namespace zabc
