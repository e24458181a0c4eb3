/*
 * Maps "geoScope" metadata codes to GeometryScope values and to readable names. Also builds
 * identity index arrays for parameters stored without indices.
 */
#include "abc/geom/geom_param.h"

namespace zabc {
namespace AbcGeom {

GeometryScope GetGeometryScope(const MetaData& md)
{
    const std::string* s = md.find("geoScope");
    // An absent or empty entry counts as constant. Any code outside the five known ones gives
    // kUnknownScope; for example "face" gives kUnknownScope.
    if (!s || s->empty() || *s == "con")
        return kConstantScope;
    if (*s == "uni")
        return kUniformScope;
    if (*s == "var")
        return kVaryingScope;
    if (*s == "vtx")
        return kVertexScope;
    if (*s == "fvr")
        return kFacevaryingScope;
    return kUnknownScope;
}

const char* geometryScopeName(GeometryScope scope)
{
    switch (scope) {
    case kConstantScope:
        return "constant";
    case kUniformScope:
        return "uniform";
    case kVaryingScope:
        return "varying";
    case kVertexScope:
        return "vertex";
    case kFacevaryingScope:
        return "facevarying";
    default:
        return "unknown";
    }
}

UInt32ArraySamplePtr makeIdentityIndices(size_t n)
{
    auto s = std::make_shared<AbcA::ArraySample>(
        AbcA::DataType(AbcA::kUint32POD, 1), AbcA::Dimensions(n), static_cast<uint64_t>(n) * 4);
    uint32_t* p = static_cast<uint32_t*>(s->writableData());
    for (size_t i = 0; i < n; ++i)
        p[i] = static_cast<uint32_t>(i);
    return std::make_shared<TypedArraySample<Uint32TPTraits>>(std::move(s));
}

} // namespace AbcGeom
} // namespace zabc
