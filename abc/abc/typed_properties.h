/*
 * Gives typed read access to array and scalar properties. Each traits struct names a C++ value
 * type, its POD, its extent and an interpretation string. The typed property classes check a
 * header against those traits before they open the base property, and then read through it. Array
 * reads wrap the untyped sample in a shared TypedArraySample. Scalar reads copy the stored bytes,
 * or for string PODs the first string, into value_type.
 */
#pragma once
// Typed properties: a traits class names the value type, POD, extent and
// interpretation; ITypedArrayProperty / ITypedScalarProperty check a
// property against it before reading it as that type.
#include "abc/abc/properties.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace zabc {
namespace Abc {

// Each use defines one traits struct. extent is the number of POD values in one value_type, and
// dataType() rebuilds the stored DataType from the POD and extent, for example kFloat32POD with
// extent 3 for V3f.
#define ZABC_DECLARE_TRAITS(NAME, VALUE, POD, EXTENT, INTERP)                                                \
    struct NAME {                                                                                            \
        using value_type = VALUE;                                                                            \
        static constexpr AbcA::PlainOldDataType pod_enum = AbcA::POD;                                        \
        static constexpr int extent = EXTENT;                                                                \
        static const char* interpretation() { return INTERP; }                                               \
        static AbcA::DataType dataType() { return AbcA::DataType(AbcA::POD, EXTENT); }                       \
    };

// These single-value traits have an empty interpretation, so matchesDataType accepts them for a
// stored value of any extent with the same POD.
ZABC_DECLARE_TRAITS(BooleanTPTraits, bool_t, kBooleanPOD, 1, "")
ZABC_DECLARE_TRAITS(Uint8TPTraits, uint8_t, kUint8POD, 1, "")
ZABC_DECLARE_TRAITS(Int8TPTraits, int8_t, kInt8POD, 1, "")
ZABC_DECLARE_TRAITS(Uint16TPTraits, uint16_t, kUint16POD, 1, "")
ZABC_DECLARE_TRAITS(Int16TPTraits, int16_t, kInt16POD, 1, "")
ZABC_DECLARE_TRAITS(Uint32TPTraits, uint32_t, kUint32POD, 1, "")
ZABC_DECLARE_TRAITS(Int32TPTraits, int32_t, kInt32POD, 1, "")
ZABC_DECLARE_TRAITS(Uint64TPTraits, uint64_t, kUint64POD, 1, "")
ZABC_DECLARE_TRAITS(Int64TPTraits, int64_t, kInt64POD, 1, "")
ZABC_DECLARE_TRAITS(Float16TPTraits, half, kFloat16POD, 1, "")
ZABC_DECLARE_TRAITS(Float32TPTraits, float, kFloat32POD, 1, "")
ZABC_DECLARE_TRAITS(Float64TPTraits, double, kFloat64POD, 1, "")
ZABC_DECLARE_TRAITS(StringTPTraits, std::string, kStringPOD, 1, "")
ZABC_DECLARE_TRAITS(WstringTPTraits, std::wstring, kWstringPOD, 1, "")

ZABC_DECLARE_TRAITS(V2sTPTraits, V2s, kInt16POD, 2, "vector")
ZABC_DECLARE_TRAITS(V2iTPTraits, V2i, kInt32POD, 2, "vector")
ZABC_DECLARE_TRAITS(V2fTPTraits, V2f, kFloat32POD, 2, "vector")
ZABC_DECLARE_TRAITS(V2dTPTraits, V2d, kFloat64POD, 2, "vector")
ZABC_DECLARE_TRAITS(V3sTPTraits, V3s, kInt16POD, 3, "vector")
ZABC_DECLARE_TRAITS(V3iTPTraits, V3i, kInt32POD, 3, "vector")
ZABC_DECLARE_TRAITS(V3fTPTraits, V3f, kFloat32POD, 3, "vector")
ZABC_DECLARE_TRAITS(V3dTPTraits, V3d, kFloat64POD, 3, "vector")
ZABC_DECLARE_TRAITS(P2fTPTraits, V2f, kFloat32POD, 2, "point")
ZABC_DECLARE_TRAITS(P3fTPTraits, V3f, kFloat32POD, 3, "point")
ZABC_DECLARE_TRAITS(P3dTPTraits, V3d, kFloat64POD, 3, "point")
ZABC_DECLARE_TRAITS(N2fTPTraits, V2f, kFloat32POD, 2, "normal")
ZABC_DECLARE_TRAITS(N3fTPTraits, V3f, kFloat32POD, 3, "normal")
ZABC_DECLARE_TRAITS(N3dTPTraits, V3d, kFloat64POD, 3, "normal")
ZABC_DECLARE_TRAITS(C3hTPTraits, C3h, kFloat16POD, 3, "rgb")
ZABC_DECLARE_TRAITS(C3fTPTraits, C3f, kFloat32POD, 3, "rgb")
ZABC_DECLARE_TRAITS(C3cTPTraits, C3c, kUint8POD, 3, "rgb")
ZABC_DECLARE_TRAITS(C4hTPTraits, C4h, kFloat16POD, 4, "rgba")
ZABC_DECLARE_TRAITS(C4fTPTraits, C4f, kFloat32POD, 4, "rgba")
ZABC_DECLARE_TRAITS(C4cTPTraits, C4c, kUint8POD, 4, "rgba")
ZABC_DECLARE_TRAITS(Box3fTPTraits, Box3f, kFloat32POD, 6, "box")
ZABC_DECLARE_TRAITS(Box3dTPTraits, Box3d, kFloat64POD, 6, "box")
ZABC_DECLARE_TRAITS(M44dTPTraits, M44d, kFloat64POD, 16, "matrix")

#undef ZABC_DECLARE_TRAITS

// Metadata test of a traits class: strict matching compares the
// "interpretation" entry with the traits' one, no matching always passes.
template <class TRAITS> bool matchesInterpretation(const MetaData& md, SchemaInterpMatching m)
{
    // Any mode other than kNoMatching takes the string comparison below.
    if (m == kNoMatching)
        return true;
    // Traits with an empty interpretation match only metadata whose "interpretation" entry
    // compares equal to the empty string.
    return md.get("interpretation") == TRAITS::interpretation();
}

// Header test: same POD, same extent unless the traits have no
// interpretation, the right kind, and the metadata test.
template <class TRAITS> bool matchesDataType(const PropertyHeader& h)
{
    // Only the POD and the extent are compared here. The array or scalar kind is tested by the
    // callers' matches().
    const AbcA::DataType dt = h.getDataType();
    // Example: Float32TPTraits against a stored float of extent 3 passes because its
    // interpretation is empty. V3fTPTraits against extent 2 fails.
    return dt.getPod() == TRAITS::pod_enum &&
        (dt.getExtent() == TRAITS::extent || std::string(TRAITS::interpretation()).empty());
}

// A sample read as TRAITS::value_type; owns (shares) its storage.
template <class TRAITS> class TypedArraySample {
public:
    using value_type = typename TRAITS::value_type;
    // s may be null. valid() then reports false, and the accessors below must not be called.
    explicit TypedArraySample(AbcA::ArraySamplePtr s)
        : m_sample(std::move(s))
    { }
    // For string PODs, the untyped sample's data is its array of std::string or std::wstring
    // entries, so StringTPTraits and WstringTPTraits read those directly.
    const value_type* get() const { return static_cast<const value_type*>(m_sample->getData()); }
    // There is no bounds check. When traits without an interpretation match a wider extent, get()
    // holds size() times the stored extent values. For example, 10 elements of extent 3 give 30
    // floats, so i may range up to 29.
    const value_type& operator[](size_t i) const { return get()[i]; }
    // Number of elements (of the stored data type).
    size_t size() const { return static_cast<size_t>(m_sample->size()); }
    // The shape as stored. Its product is what size() returns.
    const AbcA::Dimensions& getDimensions() const { return m_sample->getDimensions(); }
    const AbcA::DataType& getDataType() const { return m_sample->getDataType(); }
    // The shared untyped sample, for callers that need the raw data type or want to keep the
    // storage alive on their own.
    const AbcA::ArraySamplePtr& untyped() const { return m_sample; }
    bool valid() const { return m_sample != nullptr; }

private:
    // Shared with the untyped sample and with every copy of this object. The storage is released
    // only when the last owner goes.
    AbcA::ArraySamplePtr m_sample;
};

// The array kind of typed property. It is opened only when the header passes matches(), and each
// sample it returns is a TypedArraySample over the base property's sample.
template <class TRAITS> class ITypedArrayProperty : public IArrayProperty {
public:
    using traits_type = TRAITS;
    using value_type = typename TRAITS::value_type;
    using sample_type = TypedArraySample<TRAITS>;
    using sample_ptr_type = std::shared_ptr<sample_type>;

    // Left unopened, as is every property whose header is absent or fails matches().
    ITypedArrayProperty() = default;
    // Invalid when absent, not an array or not matching the traits. As with
    // the library this mirrors, opening does not compare interpretations
    // unless asked to (the static matches() tests do by default).
    ITypedArrayProperty(
        const ICompoundProperty& parent, const std::string& name, SchemaInterpMatching m = kNoMatching)
    {
        // A null header, meaning no sub-property of that name, skips open, so the object stays
        // invalid instead of opening the wrong thing.
        const PropertyHeader* h = parent.getPropertyHeader(name);
        if (h && matches(*h, m))
            open(parent, name);
    }

    // The traits' interpretation string, the same for every instance of this class.
    static const char* getInterpretation() { return TRAITS::interpretation(); }
    static bool matches(const MetaData& md, SchemaInterpMatching m = kStrictMatching)
    {
        // Only the interpretation is checked here. The header overload adds the kind and the data
        // type.
        return matchesInterpretation<TRAITS>(md, m);
    }
    static bool matches(const PropertyHeader& h, SchemaInterpMatching m = kStrictMatching)
    {
        // The kind is tested first, so a scalar or compound property with the same POD is rejected
        // before any data type or metadata comparison.
        return h.isArray() && matchesDataType<TRAITS>(h) && matches(h.getMetaData(), m);
    }

    // The selected sample, or null on failure.
    void get(sample_ptr_type& out, const ISampleSelector& sel = ISampleSelector()) const
    {
        // Stays null if the base read yields no sample.
        AbcA::ArraySamplePtr s;
        IArrayProperty::get(s, sel);
        // out is always overwritten. A failed read resets it to null even if it held an earlier
        // sample.
        out = s ? std::make_shared<sample_type>(std::move(s)) : nullptr;
    }
    sample_ptr_type getValue(const ISampleSelector& sel = ISampleSelector()) const
    {
        // Null on failure, so callers test the pointer rather than an error flag.
        sample_ptr_type out;
        get(out, sel);
        return out;
    }
};

// The scalar kind of typed property. It opens the same way as the array kind, and it reads one
// value through getImpl, whose overloads select a byte copy or a string read.
template <class TRAITS> class ITypedScalarProperty : public IScalarProperty {
public:
    using traits_type = TRAITS;
    using value_type = typename TRAITS::value_type;

    // Left unopened. The reads then go through the base property unopened.
    ITypedScalarProperty() = default;
    ITypedScalarProperty(
        const ICompoundProperty& parent, const std::string& name, SchemaInterpMatching m = kNoMatching)
    {
        const PropertyHeader* h = parent.getPropertyHeader(name);
        // As with arrays, the default kNoMatching skips only the interpretation test. The kind,
        // POD and extent are still checked.
        if (h && matches(*h, m))
            open(parent, name);
    }

    static bool matches(const MetaData& md, SchemaInterpMatching m = kStrictMatching)
    {
        return matchesInterpretation<TRAITS>(md, m);
    }
    static bool matches(const PropertyHeader& h, SchemaInterpMatching m = kStrictMatching)
    {
        // isScalar() comes first, so an array with the same data type is rejected here.
        return h.isScalar() && matchesDataType<TRAITS>(h) && matches(h.getMetaData(), m);
    }

    // False (out untouched) on failure.
    bool get(value_type& out, const ISampleSelector& sel = ISampleSelector()) const
    {
        // Overload resolution picks the std::string or std::wstring getImpl for string traits, and
        // the byte-copying template for all others.
        return getImpl(out, sel);
    }
    value_type getValue(const ISampleSelector& sel = ISampleSelector()) const
    {
        // Value-initialised, so a failed read returns zero or an empty string, which looks the
        // same as a stored zero or empty string.
        value_type v {};
        get(v, sel);
        return v;
    }

private:
    template <class V> bool getImpl(V& out, const ISampleSelector& sel) const
    {
        // The stored value may hold more values than V when the traits have
        // no interpretation; read all of them, keep what fits.
        const size_t n = getDataType().getNumBytes();
        // A data type with no bytes cannot be copied into out, so it counts as a failure.
        if (n == 0)
            return false;
        // The read writes the whole stored value. A buffer of n bytes keeps a wider stored value
        // from overrunning out.
        std::vector<unsigned char> buf(n);
        // Failure returns before the copy, which keeps out untouched as get() promises.
        if (!IScalarProperty::get(buf.data(), sel))
            return false;
        // Example: Int32TPTraits over a stored int32 of extent 4 gives n = 16, and 4 bytes are
        // copied, only the first value.
        std::memcpy(static_cast<void*>(&out), buf.data(), std::min(n, sizeof(V)));
        return true;
    }
    bool getImpl(std::string& out, const ISampleSelector& sel) const
    {
        std::vector<std::string> v;
        // An empty list is a failure too, so out is never assigned from a missing entry.
        if (!getStrings(v, sel) || v.empty())
            return false;
        // Only the first of the stored extent strings is kept.
        out = v[0];
        return true;
    }
    bool getImpl(std::wstring& out, const ISampleSelector& sel) const
    {
        std::vector<std::wstring> v;
        // As for narrow strings, both a failed read and an empty list leave out unchanged.
        if (!getWstrings(v, sel) || v.empty())
            return false;
        out = v[0];
        return true;
    }
};

using IBoolProperty = ITypedScalarProperty<BooleanTPTraits>;
using IUcharProperty = ITypedScalarProperty<Uint8TPTraits>;
using ICharProperty = ITypedScalarProperty<Int8TPTraits>;
using IUInt16Property = ITypedScalarProperty<Uint16TPTraits>;
using IInt16Property = ITypedScalarProperty<Int16TPTraits>;
using IUInt32Property = ITypedScalarProperty<Uint32TPTraits>;
using IInt32Property = ITypedScalarProperty<Int32TPTraits>;
using IUInt64Property = ITypedScalarProperty<Uint64TPTraits>;
using IInt64Property = ITypedScalarProperty<Int64TPTraits>;
using IHalfProperty = ITypedScalarProperty<Float16TPTraits>;
using IFloatProperty = ITypedScalarProperty<Float32TPTraits>;
using IDoubleProperty = ITypedScalarProperty<Float64TPTraits>;
using IStringProperty = ITypedScalarProperty<StringTPTraits>;
using IWstringProperty = ITypedScalarProperty<WstringTPTraits>;
using IV2fProperty = ITypedScalarProperty<V2fTPTraits>;
using IV3fProperty = ITypedScalarProperty<V3fTPTraits>;
using IV3dProperty = ITypedScalarProperty<V3dTPTraits>;
using IP3fProperty = ITypedScalarProperty<P3fTPTraits>;
using IN3fProperty = ITypedScalarProperty<N3fTPTraits>;
using IC3fProperty = ITypedScalarProperty<C3fTPTraits>;
using IC4fProperty = ITypedScalarProperty<C4fTPTraits>;
using IBox3dProperty = ITypedScalarProperty<Box3dTPTraits>;
using IM44dProperty = ITypedScalarProperty<M44dTPTraits>;

using IBoolArrayProperty = ITypedArrayProperty<BooleanTPTraits>;
using IUcharArrayProperty = ITypedArrayProperty<Uint8TPTraits>;
using ICharArrayProperty = ITypedArrayProperty<Int8TPTraits>;
using IUInt16ArrayProperty = ITypedArrayProperty<Uint16TPTraits>;
using IInt16ArrayProperty = ITypedArrayProperty<Int16TPTraits>;
using IUInt32ArrayProperty = ITypedArrayProperty<Uint32TPTraits>;
using IInt32ArrayProperty = ITypedArrayProperty<Int32TPTraits>;
using IUInt64ArrayProperty = ITypedArrayProperty<Uint64TPTraits>;
using IInt64ArrayProperty = ITypedArrayProperty<Int64TPTraits>;
using IHalfArrayProperty = ITypedArrayProperty<Float16TPTraits>;
using IFloatArrayProperty = ITypedArrayProperty<Float32TPTraits>;
using IDoubleArrayProperty = ITypedArrayProperty<Float64TPTraits>;
using IStringArrayProperty = ITypedArrayProperty<StringTPTraits>;
using IWstringArrayProperty = ITypedArrayProperty<WstringTPTraits>;
using IV2fArrayProperty = ITypedArrayProperty<V2fTPTraits>;
using IV3fArrayProperty = ITypedArrayProperty<V3fTPTraits>;
using IP3fArrayProperty = ITypedArrayProperty<P3fTPTraits>;
using IN3fArrayProperty = ITypedArrayProperty<N3fTPTraits>;
using IC3fArrayProperty = ITypedArrayProperty<C3fTPTraits>;
using IC4fArrayProperty = ITypedArrayProperty<C4fTPTraits>;
using IBox3dArrayProperty = ITypedArrayProperty<Box3dTPTraits>;

using Int32ArraySamplePtr = std::shared_ptr<TypedArraySample<Int32TPTraits>>;
using UInt32ArraySamplePtr = std::shared_ptr<TypedArraySample<Uint32TPTraits>>;
using UInt64ArraySamplePtr = std::shared_ptr<TypedArraySample<Uint64TPTraits>>;
using FloatArraySamplePtr = std::shared_ptr<TypedArraySample<Float32TPTraits>>;
using UcharArraySamplePtr = std::shared_ptr<TypedArraySample<Uint8TPTraits>>;
using P3fArraySamplePtr = std::shared_ptr<TypedArraySample<P3fTPTraits>>;
using V3fArraySamplePtr = std::shared_ptr<TypedArraySample<V3fTPTraits>>;
using V2fArraySamplePtr = std::shared_ptr<TypedArraySample<V2fTPTraits>>;
using N3fArraySamplePtr = std::shared_ptr<TypedArraySample<N3fTPTraits>>;

} // namespace Abc
} // namespace zabc
