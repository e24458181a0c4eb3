/*
 * ITypedGeomParam opens a named geometry parameter under a parent compound, in either its plain
 * array form or its indexed compound form. getIndexed returns values together with indices in both
 * forms, and supplies identity indices for the plain form. The parameter's header metadata gives
 * its scope and array extent. The aliases at the end fix the traits for common value kinds.
 */
#pragma once
// Geometry parameters: a typed array property, or a compound holding
// ".vals" and ".indices" (u32) for the indexed form.
#include "abc/abc/typed_properties.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace zabc {
namespace AbcGeom {

using namespace ::zabc::Abc;

enum GeometryScope {
    kConstantScope = 0,
    kUniformScope,
    kVaryingScope,
    kVertexScope,
    kFacevaryingScope,
    kUnknownScope = 127
};

// From the "geoScope" metadata entry; absent means constant.
GeometryScope GetGeometryScope(const MetaData& md);
// "constant", "uniform", "varying", "vertex", "facevarying" or "unknown".
const char* geometryScopeName(GeometryScope scope);

// Identity indices 0 .. n-1, as the indices of a parameter that has none.
UInt32ArraySamplePtr makeIdentityIndices(size_t n);

template <class TRAITS> class ITypedGeomParam {
public:
    using traits_type = TRAITS;
    using value_type = typename TRAITS::value_type;
    using prop_type = ITypedArrayProperty<TRAITS>;
    using sample_ptr_type = typename prop_type::sample_ptr_type;

    class Sample {
    public:
        const sample_ptr_type& getVals() const { return m_vals; }
        const UInt32ArraySamplePtr& getIndices() const { return m_indices; }
        GeometryScope getScope() const { return m_scope; }
        bool isIndexed() const { return m_indexed; }
        bool valid() const { return m_vals != nullptr; }
        void reset() { *this = Sample(); }

    private:
        friend class ITypedGeomParam;
        sample_ptr_type m_vals;
        UInt32ArraySamplePtr m_indices;
        // Unknown until getIndexed copies the scope from the parameter's metadata.
        GeometryScope m_scope = kUnknownScope;
        bool m_indexed = false;
    };

    ITypedGeomParam() = default;
    // Invalid when absent, of another type, or damaged (interpretations
    // are compared only when asked to).
    ITypedGeomParam(
        const ICompoundProperty& parent, const std::string& name, SchemaInterpMatching m = kNoMatching)
    {
        const PropertyHeader* h = parent.getPropertyHeader(name);
        // A missing or non-matching header leaves every member default, so valid() is false.
        if (!h || !matches(*h, m))
            return;
        m_header = *h;
        if (h->isCompound()) {
            // Set before the children are checked, so a damaged compound still reports isIndexed()
            // while valid() is false.
            m_indexed = true;
            ICompoundProperty c(parent, name);
            // The children are opened without matching, because the compound's own metadata was
            // already matched.
            m_vals = prop_type(c, ".vals", kNoMatching);
            m_indices = IUInt32ArrayProperty(c, ".indices", kNoMatching);
            // Both halves must open; otherwise both are reset, so the parameter is invalid rather
            // than half usable.
            if (!m_vals.valid() || !m_indices.valid()) {
                m_vals.reset();
                m_indices.reset();
            }
        } else {
            // The plain form passes the caller's matching mode on to the array property.
            m_vals = prop_type(parent, name, m);
        }
    }

    static bool matches(const PropertyHeader& h, SchemaInterpMatching m = kStrictMatching)
    {
        if (h.isCompound()) {
            const MetaData& md = h.getMetaData();
            // The compound form has no array header, so pod and extent are checked against the
            // compound's metadata.
            if (md.get("podName") != AbcA::podName(TRAITS::pod_enum))
                return false;
            // The extent is compared only when the traits carry a nonempty interpretation. A
            // podExtent that does not parse reads as 0 through atoi and then fails unless the
            // extent is 0.
            if (!std::string(TRAITS::interpretation()).empty() &&
                std::atoi(md.get("podExtent").c_str()) != TRAITS::extent)
                return false;
            return prop_type::matches(md, m);
        }
        if (h.isArray())
            return prop_type::matches(h, m);
        // Scalar properties never match.
        return false;
    }

    bool valid() const { return m_vals.valid(); }
    explicit operator bool() const { return valid(); }
    bool isIndexed() const { return m_indexed; }
    const std::string& getName() const { return m_header.getName(); }
    const PropertyHeader& getHeader() const { return m_header; }
    const MetaData& getMetaData() const { return m_header.getMetaData(); }
    GeometryScope getScope() const { return GetGeometryScope(m_header.getMetaData()); }
    uint32_t getArrayExtent() const
    {
        const std::string e = m_header.getMetaData().get("arrayExtent");
        // A missing arrayExtent means 1, "3" gives 3, and non-numeric text gives 0 through atoi.
        return e.empty() ? 1u : static_cast<uint32_t>(std::atoi(e.c_str()));
    }
    size_t getNumSamples() const
    {
        if (!m_indexed)
            return m_vals.getNumSamples();
        // The indexed form reports the larger count. For example, 1 value sample and 10 index
        // samples give 10.
        return std::max(m_vals.getNumSamples(), m_indices.getNumSamples());
    }
    bool isConstant() const { return m_vals.isConstant() && (!m_indexed || m_indices.isConstant()); }
    // Time sampling comes from the values alone, even in the indexed form.
    AbcA::TimeSamplingPtr getTimeSampling() const { return m_vals.getTimeSampling(); }

    // Stored values, and the indices (identity indices when not indexed).
    void getIndexed(Sample& s, const ISampleSelector& sel = ISampleSelector()) const
    {
        s.reset();
        if (!valid())
            return;
        s.m_scope = getScope();
        s.m_indexed = m_indexed;
        // If the values cannot be read, the sample stays invalid, with scope and indexed flag
        // already set.
        m_vals.get(s.m_vals, sel);
        if (!s.m_vals)
            return;
        if (m_indexed) {
            m_indices.get(s.m_indices, sel);
            // Unreadable indices also drop the values, so valid() is false instead of values
            // arriving with no indices.
            if (!s.m_indices)
                s.m_vals.reset();
        } else {
            // For example, 4 values give indices 0, 1, 2, 3.
            s.m_indices = makeIdentityIndices(s.m_vals->size());
        }
    }
    Sample getIndexedValue(const ISampleSelector& sel = ISampleSelector()) const
    {
        Sample s;
        getIndexed(s, sel);
        return s;
    }

    const prop_type& getValueProperty() const { return m_vals; }
    const IUInt32ArrayProperty& getIndexProperty() const { return m_indices; }

private:
    PropertyHeader m_header;
    bool m_indexed = false;
    prop_type m_vals;
    IUInt32ArrayProperty m_indices;
};

using IBoolGeomParam = ITypedGeomParam<BooleanTPTraits>;
using IUcharGeomParam = ITypedGeomParam<Uint8TPTraits>;
using ICharGeomParam = ITypedGeomParam<Int8TPTraits>;
using IUInt16GeomParam = ITypedGeomParam<Uint16TPTraits>;
using IInt16GeomParam = ITypedGeomParam<Int16TPTraits>;
using IUInt32GeomParam = ITypedGeomParam<Uint32TPTraits>;
using IInt32GeomParam = ITypedGeomParam<Int32TPTraits>;
using IUInt64GeomParam = ITypedGeomParam<Uint64TPTraits>;
using IInt64GeomParam = ITypedGeomParam<Int64TPTraits>;
using IHalfGeomParam = ITypedGeomParam<Float16TPTraits>;
using IFloatGeomParam = ITypedGeomParam<Float32TPTraits>;
using IDoubleGeomParam = ITypedGeomParam<Float64TPTraits>;
using IStringGeomParam = ITypedGeomParam<StringTPTraits>;
using IV2fGeomParam = ITypedGeomParam<V2fTPTraits>;
using IV3fGeomParam = ITypedGeomParam<V3fTPTraits>;
using IV3dGeomParam = ITypedGeomParam<V3dTPTraits>;
using IP3fGeomParam = ITypedGeomParam<P3fTPTraits>;
using IN3fGeomParam = ITypedGeomParam<N3fTPTraits>;
using IC3fGeomParam = ITypedGeomParam<C3fTPTraits>;
using IC4fGeomParam = ITypedGeomParam<C4fTPTraits>;

} // namespace AbcGeom
} // namespace zabc
