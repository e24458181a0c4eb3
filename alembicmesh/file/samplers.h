#pragma once
// The sampler family: every geometry property is read at a time as floats
// per element, whatever type the archive stores, through one of three small
// interfaces (three floats, two floats, one float). Samplers are made by
// createSampler for a known property, or by createSamplerForProperty for a
// geometry parameter looked up by name after a type test.

#include <cstdint>

#include "abc/abc/typed_properties.h"
#include "abc/geom/geom_param.h"
#include "alembicmesh/file/abc_sampler.h"
#include "base/char_string.h"
#include "base/counted_ptr.h"
#include "base/math/vector.h"

struct VectorSampler {
  virtual ~VectorSampler() {}
  virtual uint64_t size() = 0;
  virtual ZUtils::Vector sample(int i) = 0;
};

struct Vector2Sampler {
  virtual ~Vector2Sampler() {}
  virtual uint64_t size() = 0;
  virtual ZUtils::Vector2 sample(int i) = 0;
};

struct ScalarSampler {
  virtual ~ScalarSampler() {}
  virtual uint64_t size() = 0;
  virtual float sample(int i) = 0;
};

template <class TRAITS>
class AbcVectorSampler : public VectorSampler, public AbcSampler<TRAITS> {
 public:
  ~AbcVectorSampler() override {}
  uint64_t size() override { return this->elementCountOf0(); }
  // The first three values of element i; a fourth (alpha) is not read.
  ZUtils::Vector sample(int i) override {
    return ZUtils::Vector(this->value(i, 0), this->value(i, 1), this->value(i, 2));
  }
};

template <class TRAITS>
class AbcVector2Sampler : public Vector2Sampler, public AbcSampler<TRAITS> {
 public:
  ~AbcVector2Sampler() override {}
  uint64_t size() override { return this->elementCountOf0(); }
  ZUtils::Vector2 sample(int i) override { return ZUtils::Vector2(this->value(i, 0), this->value(i, 1)); }
};

template <class TRAITS>
class AbcScalarSampler : public ScalarSampler, public AbcSampler<TRAITS> {
 public:
  ~AbcScalarSampler() override {}
  uint64_t size() override { return this->elementCountOf0(); }
  // Stored value i (a scalar property of several values per element is
  // read as a flat list).
  float sample(int i) override { return this->value(i, 0); }
};

// Which member of the family serves a traits class, and its interface.
template <class TRAITS>
struct SamplerFor;

#define ZARN_ABC_SAMPLER_FOR(TRAITS, CLASS, IFACE) \
  template <>                                      \
  struct SamplerFor<zabc::Abc::TRAITS> {           \
    typedef CLASS<zabc::Abc::TRAITS> type;         \
    typedef IFACE interface_type;                  \
  };

ZARN_ABC_SAMPLER_FOR(P3fTPTraits, AbcVectorSampler, VectorSampler)
ZARN_ABC_SAMPLER_FOR(V3fTPTraits, AbcVectorSampler, VectorSampler)
ZARN_ABC_SAMPLER_FOR(N3fTPTraits, AbcVectorSampler, VectorSampler)
ZARN_ABC_SAMPLER_FOR(C3fTPTraits, AbcVectorSampler, VectorSampler)
ZARN_ABC_SAMPLER_FOR(C4fTPTraits, AbcVectorSampler, VectorSampler)
ZARN_ABC_SAMPLER_FOR(V3sTPTraits, AbcVectorSampler, VectorSampler)
ZARN_ABC_SAMPLER_FOR(V3iTPTraits, AbcVectorSampler, VectorSampler)
ZARN_ABC_SAMPLER_FOR(V3dTPTraits, AbcVectorSampler, VectorSampler)
ZARN_ABC_SAMPLER_FOR(C3hTPTraits, AbcVectorSampler, VectorSampler)
ZARN_ABC_SAMPLER_FOR(C3cTPTraits, AbcVectorSampler, VectorSampler)
ZARN_ABC_SAMPLER_FOR(C4hTPTraits, AbcVectorSampler, VectorSampler)
ZARN_ABC_SAMPLER_FOR(C4cTPTraits, AbcVectorSampler, VectorSampler)
ZARN_ABC_SAMPLER_FOR(V2fTPTraits, AbcVector2Sampler, Vector2Sampler)
ZARN_ABC_SAMPLER_FOR(Float32TPTraits, AbcScalarSampler, ScalarSampler)
ZARN_ABC_SAMPLER_FOR(Float64TPTraits, AbcScalarSampler, ScalarSampler)
ZARN_ABC_SAMPLER_FOR(Float16TPTraits, AbcScalarSampler, ScalarSampler)
ZARN_ABC_SAMPLER_FOR(Int32TPTraits, AbcScalarSampler, ScalarSampler)
ZARN_ABC_SAMPLER_FOR(Uint32TPTraits, AbcScalarSampler, ScalarSampler)
ZARN_ABC_SAMPLER_FOR(Int8TPTraits, AbcScalarSampler, ScalarSampler)
ZARN_ABC_SAMPLER_FOR(Uint8TPTraits, AbcScalarSampler, ScalarSampler)
ZARN_ABC_SAMPLER_FOR(Int16TPTraits, AbcScalarSampler, ScalarSampler)
ZARN_ABC_SAMPLER_FOR(Uint16TPTraits, AbcScalarSampler, ScalarSampler)
ZARN_ABC_SAMPLER_FOR(Int64TPTraits, AbcScalarSampler, ScalarSampler)
ZARN_ABC_SAMPLER_FOR(Uint64TPTraits, AbcScalarSampler, ScalarSampler)

#undef ZARN_ABC_SAMPLER_FOR

// Makes the member for TRAITS, reads property at time into it and hands it
// to holder (which lets go of what it held), also when it stays empty.
template <class TRAITS>
void createSampler(double time, const zabc::Abc::ITypedArrayProperty<TRAITS>& property, int interpolate,
                   CountedPtr<typename SamplerFor<TRAITS>::interface_type>& holder) {
  typedef typename SamplerFor<TRAITS>::type Member;
  Member* s = new Member;
  try {
    s->init(time, property, interpolate);
  } catch (...) {
    delete s;
    throw;
  }
  holder.reset(s);
}

// The geometry parameter called name in parent as TRAITS (interpretation
// not compared): 1 with a new sampler of its stored (not index-expanded)
// values in holder, and its index property in *indexProperty when it is
// indexed and indexProperty is not null; 0 when there is no such parameter
// or its type differs, holder then untouched. An empty name is never found.
template <class TRAITS>
int createSamplerForProperty(double time, const zabc::Abc::ICompoundProperty& parent, const ZUtils::CharString& name,
                             int interpolate, CountedPtr<typename SamplerFor<TRAITS>::interface_type>& holder,
                             zabc::Abc::IUInt32ArrayProperty* indexProperty) {
  if (name.empty() || !parent.valid()) return 0;
  const std::string key(name.ptr());
  const zabc::AbcA::PropertyHeader* header = parent.getPropertyHeader(key);
  if (!header) return 0;
  if (!zabc::AbcGeom::ITypedGeomParam<TRAITS>::matches(*header, zabc::kNoMatching)) return 0;
  zabc::AbcGeom::ITypedGeomParam<TRAITS> param(parent, header->getName(), zabc::kNoMatching);
  createSampler<TRAITS>(time, param.getValueProperty(), interpolate, holder);
  if (indexProperty && param.isIndexed()) *indexProperty = param.getIndexProperty();
  return 1;
}

// Tries the ten three- and four-component members in a fixed order:
// V3s, V3i, V3f, V3d, C3h, C3f, C3c, C4h, C4f, C4c.
int createVectorSamplerForProperty(double time, const zabc::Abc::ICompoundProperty& parent,
                                   const ZUtils::CharString& name, int interpolate, CountedPtr<VectorSampler>& holder,
                                   zabc::Abc::IUInt32ArrayProperty* indexProperty);

// Tries the eleven one-component members: float32, float64, float16, int32,
// uint32, int8, uint8, int16, uint16, int64, uint64.
int createScalarSamplerForProperty(double time, const zabc::Abc::ICompoundProperty& parent,
                                   const ZUtils::CharString& name, int interpolate, CountedPtr<ScalarSampler>& holder,
                                   zabc::Abc::IUInt32ArrayProperty* indexProperty);

// 1 when the header is a geometry parameter of one of the vector members'
// types (interpretation not compared), else 0.
int isVectorGeomParam(const zabc::AbcA::PropertyHeader& header);
// The same for the scalar members (any extent).
int isScalarGeomParam(const zabc::AbcA::PropertyHeader& header);
