/*
 * Chooses a sampler for a named geometry parameter by trying a fixed list of traits types in
 * order, and tests property headers against the same lists. The first traits type whose parameter
 * test passes makes the sampler, and the rest are not tried.
 */
#include "alembicmesh/file/samplers.h"

using namespace zabc::Abc;

namespace {

// The members a dispatcher tries, in its order; the same list serves the
// parameter tests, so the two cannot disagree.
template <class... TRAITS>
struct TraitsList {};

// The order here is the order of attempts, and the first type whose test passes wins.
typedef TraitsList<V3sTPTraits, V3iTPTraits, V3fTPTraits, V3dTPTraits, C3hTPTraits, C3fTPTraits, C3cTPTraits,
                   C4hTPTraits, C4fTPTraits, C4cTPTraits>
    VectorTraits;
typedef TraitsList<Float32TPTraits, Float64TPTraits, Float16TPTraits, Int32TPTraits, Uint32TPTraits, Int8TPTraits,
                   Uint8TPTraits, Int16TPTraits, Uint16TPTraits, Int64TPTraits, Uint64TPTraits>
    ScalarTraits;

template <class IFACE, class... TRAITS>
int createFirstMatch(TraitsList<TRAITS...>, double time, const ICompoundProperty& parent,
                     const ZUtils::CharString& name, int interpolate, CountedPtr<IFACE>& holder,
                     IUInt32ArrayProperty* indexProperty) {
  // The || fold stops at the first call that returns 1. A failing call leaves holder as it was, so
  // holder changes at most once.
  return (createSamplerForProperty<TRAITS>(time, parent, name, interpolate, holder, indexProperty) || ...) ? 1 : 0;
}

template <class... TRAITS>
int matchesAny(TraitsList<TRAITS...>, const zabc::AbcA::PropertyHeader& h) {
  return (zabc::AbcGeom::ITypedGeomParam<TRAITS>::matches(h, zabc::kNoMatching) || ...) ? 1 : 0;
}

}  // namespace

int createVectorSamplerForProperty(double time, const ICompoundProperty& parent, const ZUtils::CharString& name,
                                   int interpolate, CountedPtr<VectorSampler>& holder,
                                   IUInt32ArrayProperty* indexProperty) {
  return createFirstMatch(VectorTraits(), time, parent, name, interpolate, holder, indexProperty);
}

int createScalarSamplerForProperty(double time, const ICompoundProperty& parent, const ZUtils::CharString& name,
                                   int interpolate, CountedPtr<ScalarSampler>& holder,
                                   IUInt32ArrayProperty* indexProperty) {
  return createFirstMatch(ScalarTraits(), time, parent, name, interpolate, holder, indexProperty);
}

int isVectorGeomParam(const zabc::AbcA::PropertyHeader& h) { return matchesAny(VectorTraits(), h); }

int isScalarGeomParam(const zabc::AbcA::PropertyHeader& h) { return matchesAny(ScalarTraits(), h); }
