#include "src/mesh_file_alembic/samplers.h"

using namespace zabc::Abc;

int createVectorSamplerForProperty(double time, const ICompoundProperty& parent, const ZUtils::CharString& name,
                                   int interpolate, CountedPtr<VectorSampler>& holder,
                                   IUInt32ArrayProperty* indexProperty) {
  return createSamplerForProperty<V3sTPTraits>(time, parent, name, interpolate, holder, indexProperty) ||
         createSamplerForProperty<V3iTPTraits>(time, parent, name, interpolate, holder, indexProperty) ||
         createSamplerForProperty<V3fTPTraits>(time, parent, name, interpolate, holder, indexProperty) ||
         createSamplerForProperty<V3dTPTraits>(time, parent, name, interpolate, holder, indexProperty) ||
         createSamplerForProperty<C3hTPTraits>(time, parent, name, interpolate, holder, indexProperty) ||
         createSamplerForProperty<C3fTPTraits>(time, parent, name, interpolate, holder, indexProperty) ||
         createSamplerForProperty<C3cTPTraits>(time, parent, name, interpolate, holder, indexProperty) ||
         createSamplerForProperty<C4hTPTraits>(time, parent, name, interpolate, holder, indexProperty) ||
         createSamplerForProperty<C4fTPTraits>(time, parent, name, interpolate, holder, indexProperty) ||
         createSamplerForProperty<C4cTPTraits>(time, parent, name, interpolate, holder, indexProperty);
}

int createScalarSamplerForProperty(double time, const ICompoundProperty& parent, const ZUtils::CharString& name,
                                   int interpolate, CountedPtr<ScalarSampler>& holder,
                                   IUInt32ArrayProperty* indexProperty) {
  return createSamplerForProperty<Float32TPTraits>(time, parent, name, interpolate, holder, indexProperty) ||
         createSamplerForProperty<Float64TPTraits>(time, parent, name, interpolate, holder, indexProperty) ||
         createSamplerForProperty<Float16TPTraits>(time, parent, name, interpolate, holder, indexProperty) ||
         createSamplerForProperty<Int32TPTraits>(time, parent, name, interpolate, holder, indexProperty) ||
         createSamplerForProperty<Uint32TPTraits>(time, parent, name, interpolate, holder, indexProperty) ||
         createSamplerForProperty<Int8TPTraits>(time, parent, name, interpolate, holder, indexProperty) ||
         createSamplerForProperty<Uint8TPTraits>(time, parent, name, interpolate, holder, indexProperty) ||
         createSamplerForProperty<Int16TPTraits>(time, parent, name, interpolate, holder, indexProperty) ||
         createSamplerForProperty<Uint16TPTraits>(time, parent, name, interpolate, holder, indexProperty) ||
         createSamplerForProperty<Int64TPTraits>(time, parent, name, interpolate, holder, indexProperty) ||
         createSamplerForProperty<Uint64TPTraits>(time, parent, name, interpolate, holder, indexProperty);
}

namespace {
template <class TRAITS>
bool matchesParam(const zabc::AbcA::PropertyHeader& h) {
  return zabc::AbcGeom::ITypedGeomParam<TRAITS>::matches(h, zabc::kNoMatching);
}
}  // namespace

int isVectorGeomParam(const zabc::AbcA::PropertyHeader& h) {
  return (matchesParam<V3sTPTraits>(h) || matchesParam<V3iTPTraits>(h) || matchesParam<V3fTPTraits>(h) ||
          matchesParam<V3dTPTraits>(h) || matchesParam<C3hTPTraits>(h) || matchesParam<C3fTPTraits>(h) ||
          matchesParam<C3cTPTraits>(h) || matchesParam<C4hTPTraits>(h) || matchesParam<C4fTPTraits>(h) ||
          matchesParam<C4cTPTraits>(h))
             ? 1
             : 0;
}

int isScalarGeomParam(const zabc::AbcA::PropertyHeader& h) {
  return (matchesParam<Float32TPTraits>(h) || matchesParam<Float64TPTraits>(h) || matchesParam<Float16TPTraits>(h) ||
          matchesParam<Int32TPTraits>(h) || matchesParam<Uint32TPTraits>(h) || matchesParam<Int8TPTraits>(h) ||
          matchesParam<Uint8TPTraits>(h) || matchesParam<Int16TPTraits>(h) || matchesParam<Uint16TPTraits>(h) ||
          matchesParam<Int64TPTraits>(h) || matchesParam<Uint64TPTraits>(h))
             ? 1
             : 0;
}
