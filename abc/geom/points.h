/*
 * IPointsSchema requires positions, ids and bounds, and treats velocities and widths as optional.
 * get fills a Sample, and IPoints wraps an object whose metadata names "AbcGeom_Points_v1:.geom".
 */
#pragma once
// Points (schema "AbcGeom_Points_v1", compound ".geom").
#include "abc/geom/schema_object.h"

namespace zabc {
namespace AbcGeom {

class IPointsSchema : public IGeomBaseSchema {
public:
    class Sample {
    public:
        const P3fArraySamplePtr& getPositions() const { return m_positions; }
        const UInt64ArraySamplePtr& getIds() const { return m_ids; }
        const V3fArraySamplePtr& getVelocities() const { return m_velocities; }
        const Box3d& getSelfBounds() const { return m_bounds; }
        // Velocities and bounds do not count toward validity, so a valid sample may still have
        // null velocities.
        bool valid() const { return m_positions && m_ids; }
        void reset() { *this = Sample(); }

    private:
        friend class IPointsSchema;
        P3fArraySamplePtr m_positions;
        UInt64ArraySamplePtr m_ids;
        V3fArraySamplePtr m_velocities;
        Box3d m_bounds {};
    };

    static const char* getSchemaTitle() { return "AbcGeom_Points_v1"; }
    static const char* getDefaultSchemaName() { return ".geom"; }

    IPointsSchema() = default;
    IPointsSchema(const ICompoundProperty& compound, const IObject& owner);

    bool valid() const { return baseValid() && m_positions.valid() && m_ids.valid(); }
    // The larger of the position and id sample counts.
    size_t getNumSamples() const { return std::max(m_positions.getNumSamples(), m_ids.getNumSamples()); }
    AbcA::TimeSamplingPtr getTimeSampling() const;
    // Constant only when both positions and ids are constant; velocities and widths are ignored.
    bool isConstant() const { return m_positions.isConstant() && m_ids.isConstant(); }

    void get(Sample& s, const ISampleSelector& sel = ISampleSelector()) const;
    Sample getValue(const ISampleSelector& sel = ISampleSelector()) const
    {
        Sample s;
        get(s, sel);
        return s;
    }

    const IP3fArrayProperty& getPositionsProperty() const { return m_positions; }
    const IUInt64ArrayProperty& getIdsProperty() const { return m_ids; }
    const IV3fArrayProperty& getVelocitiesProperty() const { return m_velocities; }
    // Widths are reachable only through this parameter, because get does not read them; callers
    // use getIndexed on it.
    const IFloatGeomParam& getWidthsParam() const { return m_widths; }

private:
    IP3fArrayProperty m_positions;
    IUInt64ArrayProperty m_ids;
    IV3fArrayProperty m_velocities;
    // Stays invalid when ".widths" is absent.
    IFloatGeomParam m_widths;
};

using IPoints = ISchemaObject<IPointsSchema>;

} // namespace AbcGeom
} // namespace zabc
