/*
 * Defines matching against schema titles, the archive's fallback time sampling, and how geometry
 * schemas open their bounds and optional compounds.
 */
#include "abc/geom/schema_object.h"

namespace zabc {
namespace AbcGeom {

bool matchesSchemaObjTitle(const MetaData& md, const std::string& objTitle, SchemaInterpMatching m)
{
    // kNoMatching accepts anything. Otherwise either "schemaObjTitle" or "schema" may hold the
    // title.
    if (m == kNoMatching)
        return true;
    return md.get("schemaObjTitle") == objTitle || md.get("schema") == objTitle;
}

AbcA::TimeSamplingPtr ISchemaBase::defaultSampling() const
{
    const auto& ar = m_object.archiveReader();
    // Null without an archive reader; otherwise the archive's sampling at index 0.
    return ar ? ar->getTimeSampling(0) : nullptr;
}

IGeomBaseSchema::IGeomBaseSchema(const ICompoundProperty& compound, const IObject& owner)
    : ISchemaBase(compound, owner)
{
    // Bounds are always opened. The optional compounds are opened only when their headers exist,
    // and stay default otherwise.
    m_selfBounds = IBox3dProperty(*this, ".selfBnds");
    if (getPropertyHeader(".arbGeomParams"))
        m_arbGeomParams = ICompoundProperty(*this, ".arbGeomParams");
    if (getPropertyHeader(".userProperties"))
        m_userProperties = ICompoundProperty(*this, ".userProperties");
}

} // namespace AbcGeom
} // namespace zabc
