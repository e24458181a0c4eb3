#pragma once
// Polygon meshes (schema "AbcGeom_PolyMesh_v1", compound ".geom").
#include "abc/geom/mesh_common.h"

namespace zabc {
namespace AbcGeom {

class IPolyMeshSchema : public IMeshSchemaCommon {
public:
    class Sample {
    public:
        const P3fArraySamplePtr& getPositions() const { return m_positions; }
        const V3fArraySamplePtr& getVelocities() const { return m_velocities; }
        const Int32ArraySamplePtr& getFaceIndices() const { return m_indices; }
        const Int32ArraySamplePtr& getFaceCounts() const { return m_counts; }
        const Box3d& getSelfBounds() const { return m_bounds; }
        bool valid() const { return m_positions && m_indices && m_counts; }
        void reset() { *this = Sample(); }

    private:
        friend class IPolyMeshSchema;
        friend class ISubDSchema;
        P3fArraySamplePtr m_positions;
        V3fArraySamplePtr m_velocities;
        Int32ArraySamplePtr m_indices;
        Int32ArraySamplePtr m_counts;
        Box3d m_bounds {};
    };

    static const char* getSchemaTitle() { return "AbcGeom_PolyMesh_v1"; }
    static const char* getDefaultSchemaName() { return ".geom"; }

    IPolyMeshSchema() = default;
    IPolyMeshSchema(const ICompoundProperty& compound, const IObject& owner);

    // Sample count and sampling of P (the archive's default sampling when P
    // cannot be read).
    size_t getNumSamples() const { return m_positions.getNumSamples(); }
    AbcA::TimeSamplingPtr getTimeSampling() const { return positionsTimeSampling(); }
    bool isConstant() const { return getTopologyVariance() == kConstantTopology; }

    // Each field at the selection clamped to its own sample count; velocities
    // only when they have samples.
    void get(Sample& s, const ISampleSelector& sel = ISampleSelector()) const;
    Sample getValue(const ISampleSelector& sel = ISampleSelector()) const
    {
        Sample s;
        get(s, sel);
        return s;
    }

    const IN3fGeomParam& getNormalsParam() const { return m_normals; }

private:
    IN3fGeomParam m_normals;
};

using IPolyMesh = ISchemaObject<IPolyMeshSchema>;

// Reads the topology fields shared with subdivision surfaces.
void readMeshFields(const IMeshSchemaCommon& schema, const ISampleSelector& sel, P3fArraySamplePtr& positions,
    V3fArraySamplePtr& velocities, Int32ArraySamplePtr& indices, Int32ArraySamplePtr& counts, Box3d& bounds);

} // namespace AbcGeom
} // namespace zabc
