#pragma once
// AbcSampler<TRAITS>: the state of a sampler over one typed array property
// at one time: the floor sample, the ceil sample when blending, the weight
// and whether sample() blends. Element values are read in place from the
// samples' buffers and converted to float one value at a time.

#include <cstdint>
#include <type_traits>

#include "abc/abc/typed_properties.h"
#include "alembicmesh/file/time_sampling.h"

namespace abcsampling {

// The type of one stored value of an element type (the element type itself
// for scalars).
template <class V>
struct ComponentOf {
  typedef V type;
};
template <class T>
struct ComponentOf<zabc::Vec2<T>> {
  typedef T type;
};
template <class T>
struct ComponentOf<zabc::Vec3<T>> {
  typedef T type;
};
template <class T>
struct ComponentOf<zabc::Color4<T>> {
  typedef T type;
};

// One stored value as float, without normalisation: integers keep their
// value (nearest float), halves convert exactly, doubles round to nearest.
inline float toFloat(float v) { return v; }
inline float toFloat(double v) { return static_cast<float>(v); }
inline float toFloat(zabc::half v) { return zabc::halfToFloat(v.bits); }
inline float toFloat(int8_t v) { return static_cast<float>(v); }
inline float toFloat(uint8_t v) { return static_cast<float>(v); }
inline float toFloat(int16_t v) { return static_cast<float>(v); }
inline float toFloat(uint16_t v) { return static_cast<float>(v); }
inline float toFloat(int32_t v) { return static_cast<float>(v); }
inline float toFloat(uint32_t v) { return static_cast<float>(v); }
inline float toFloat(int64_t v) { return static_cast<float>(v); }
inline float toFloat(uint64_t v) { return static_cast<float>(v); }

}  // namespace abcsampling

template <class TRAITS>
class AbcSampler {
 public:
  typedef zabc::Abc::ITypedArrayProperty<TRAITS> property_type;
  typedef typename property_type::sample_ptr_type sample_ptr_type;
  typedef typename abcsampling::ComponentOf<typename TRAITS::value_type>::type component_type;

  AbcSampler() : blend_(0.0), interpolate_(0) {}
  ~AbcSampler() {
    sample1_.reset();
    sample0_.reset();
  }
  AbcSampler(const AbcSampler&) = delete;
  AbcSampler& operator=(const AbcSampler&) = delete;

  // Reads the floor sample at time and, when interpolate is non-zero and the
  // time lies between two samples of equal element count, the ceil sample.
  // An invalid property or one without samples leaves the sampler empty.
  void init(double time, const property_type& property, int interpolate) {
    if (!property.valid()) return;
    const size_t n = property.getNumSamples();
    if (n < 1) return;
    interpolate_ = 0;
    zabc::AbcA::index_t floorIndex = 0, ceilIndex = 0;
    blend_ = sampleTimeIndices(time, property.getTimeSampling(), n, floorIndex, ceilIndex);
    property.get(sample0_, zabc::Abc::ISampleSelector(floorIndex));
    if (!fitsTraits(sample0_)) {
      sample0_.reset();
      return;
    }
    if (!interpolate) return;
    if (blend_ == 0.0 || floorIndex == ceilIndex) return;
    property.get(sample1_, zabc::Abc::ISampleSelector(ceilIndex));
    if (!fitsTraits(sample1_)) return;
    if (elementCount(sample1_) == elementCount(sample0_)) interpolate_ = 1;
  }

  uint64_t elementCountOf0() const { return elementCount(sample0_); }

  // Value k (0-based) of element i, blended when the sampler blends.
  float value(int i, int k) const {
    const component_type* a = static_cast<const component_type*>(sample0_->untyped()->getData());
    const size_t at = static_cast<size_t>(i) * TRAITS::extent + k;
    const float v0 = abcsampling::toFloat(a[at]);
    if (!interpolate_) return v0;
    const component_type* b = static_cast<const component_type*>(sample1_->untyped()->getData());
    const float v1 = abcsampling::toFloat(b[at]);
    const float w0 = static_cast<float>(1.0 - blend_);
    const float w1 = static_cast<float>(blend_);
    return v0 * w0 + v1 * w1;
  }

  bool isBlending() const { return interpolate_ != 0; }
  double getBlend() const { return blend_; }
  const sample_ptr_type& getSample0() const { return sample0_; }
  const sample_ptr_type& getSample1() const { return sample1_; }

 private:
  // The values are read as TRAITS' type, extent values apart: the sample
  // must hold that type and at least that many values per element.
  static bool fitsTraits(const sample_ptr_type& s) {
    if (!s || !s->valid()) return false;
    const zabc::AbcA::DataType& dt = s->getDataType();
    if (dt.getPod() != TRAITS::pod_enum) return false;
    // Types without an interpretation are read as flat lists of values.
    if (TRAITS::interpretation()[0] == 0) return dt.getExtent() >= 1;
    return dt.getExtent() == TRAITS::extent;
  }

  static uint64_t elementCount(const sample_ptr_type& s) {
    if (!s || !s->valid()) return 0;
    return s->getDimensions().numPoints();
  }

  sample_ptr_type sample0_;
  sample_ptr_type sample1_;
  double blend_;
  int32_t interpolate_;
};
