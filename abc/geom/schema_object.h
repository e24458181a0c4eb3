#pragma once
// Schemas: the compound property holding an object's typed data (".geom",
// ".xform", ".faceset"), and ISchemaObject, an object wrapped with its schema.
#include "abc/abc/object.h"
#include "abc/geom/geom_param.h"

#include <string>

namespace zabc {
namespace AbcGeom {

enum MeshTopologyVariance { kConstantTopology = 0, kHomogenousTopology = 1, kHeterogenousTopology = 2 };

// Strict matching of an object's metadata against "<title>:<compound>".
bool matchesSchemaObjTitle(const MetaData& md, const std::string& objTitle, SchemaInterpMatching m);

// Base of every schema: the schema compound and the object it belongs to.
class ISchemaBase : public ICompoundProperty {
public:
    ISchemaBase() = default;
    ISchemaBase(const ICompoundProperty& compound, const IObject& owner)
        : ICompoundProperty(compound)
        , m_object(owner)
    { }
    const IObject& getObject() const { return m_object; }

protected:
    // The sampling of the property that leads the schema's samples, or the
    // archive's default sampling when that property cannot be read.
    template <class PROP> AbcA::TimeSamplingPtr samplingOf(const PROP& lead) const
    {
        return lead.valid() ? lead.getTimeSampling() : defaultSampling();
    }
    AbcA::TimeSamplingPtr defaultSampling() const;

    IObject m_object;
};

// Geometry schemas: bounds (required), arbitrary parameters and user
// properties (optional).
class IGeomBaseSchema : public ISchemaBase {
public:
    IGeomBaseSchema() = default;
    IGeomBaseSchema(const ICompoundProperty& compound, const IObject& owner);

    bool baseValid() const { return ICompoundProperty::valid() && m_selfBounds.valid(); }
    const IBox3dProperty& getSelfBoundsProperty() const { return m_selfBounds; }
    // Invalid compounds when absent.
    const ICompoundProperty& getArbGeomParams() const { return m_arbGeomParams; }
    const ICompoundProperty& getUserProperties() const { return m_userProperties; }

protected:
    IBox3dProperty m_selfBounds;
    ICompoundProperty m_arbGeomParams;
    ICompoundProperty m_userProperties;
};

template <class SCHEMA> class ISchemaObject : public IObject {
public:
    using schema_type = SCHEMA;

    ISchemaObject() = default;
    ISchemaObject(const IObject& object, WrapExistingFlag, SchemaInterpMatching m = kStrictMatching)
        : IObject(object)
    {
        wrap(m);
    }
    ISchemaObject(const IObject& parent, const std::string& name, SchemaInterpMatching m = kStrictMatching)
        : IObject(parent, name)
    {
        wrap(m);
    }

    static std::string getSchemaObjTitle()
    {
        return std::string(SCHEMA::getSchemaTitle()) + ":" + SCHEMA::getDefaultSchemaName();
    }
    static bool matches(const MetaData& md, SchemaInterpMatching m = kStrictMatching)
    {
        return matchesSchemaObjTitle(md, getSchemaObjTitle(), m);
    }
    static bool matches(const ObjectHeader& h, SchemaInterpMatching m = kStrictMatching)
    {
        return matches(h.getMetaData(), m);
    }

    bool valid() const { return IObject::valid() && m_schema.valid(); }
    explicit operator bool() const { return valid(); }
    SCHEMA& getSchema() { return m_schema; }
    const SCHEMA& getSchema() const { return m_schema; }

private:
    void wrap(SchemaInterpMatching m)
    {
        if (!IObject::valid() || !matches(getHeader(), m))
            return;
        ICompoundProperty compound(getProperties(), SCHEMA::getDefaultSchemaName());
        if (compound.valid())
            m_schema = SCHEMA(compound, *this);
    }
    SCHEMA m_schema;
};

} // namespace AbcGeom
} // namespace zabc
