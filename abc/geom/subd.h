/*
 * ISubDSchema adds creases, corners, holes, a scheme name and three integer flags to the shared
 * mesh fields. get fills a Sample, and ISubD wraps an object whose metadata names
 * "AbcGeom_SubD_v1:.geom". Optional fields not stored in the file stay at their Sample defaults.
 * Time sampling follows P, while the sample count comes from all properties.
 */
#pragma once
// Subdivision surfaces (schema "AbcGeom_SubD_v1", compound ".geom").
#include "abc/geom/mesh_common.h"

namespace zabc {
namespace AbcGeom {

class ISubDSchema : public IMeshSchemaCommon {
public:
    class Sample {
    public:
        const P3fArraySamplePtr& getPositions() const { return m_positions; }
        const V3fArraySamplePtr& getVelocities() const { return m_velocities; }
        const Int32ArraySamplePtr& getFaceIndices() const { return m_indices; }
        const Int32ArraySamplePtr& getFaceCounts() const { return m_counts; }
        const Box3d& getSelfBounds() const { return m_bounds; }
        // Null when the surface has none.
        const Int32ArraySamplePtr& getCreaseIndices() const { return m_creaseIndices; }
        const Int32ArraySamplePtr& getCreaseLengths() const { return m_creaseLengths; }
        const FloatArraySamplePtr& getCreaseSharpnesses() const { return m_creaseSharpnesses; }
        const Int32ArraySamplePtr& getCornerIndices() const { return m_cornerIndices; }
        const FloatArraySamplePtr& getCornerSharpnesses() const { return m_cornerSharpnesses; }
        const Int32ArraySamplePtr& getHoles() const { return m_holes; }
        // "catmull-clark" when the surface stores none.
        const std::string& getSubdivisionScheme() const { return m_scheme; }
        int32_t getInterpolateBoundary() const { return m_interpolateBoundary; }
        int32_t getFaceVaryingInterpolateBoundary() const { return m_fvInterpolateBoundary; }
        int32_t getFaceVaryingPropagateCorners() const { return m_fvPropagateCorners; }
        // Only the shared topology fields decide validity; any subdivision field may be null.
        bool valid() const { return m_positions && m_indices && m_counts; }
        void reset() { *this = Sample(); }

    private:
        friend class ISubDSchema;
        P3fArraySamplePtr m_positions;
        V3fArraySamplePtr m_velocities;
        Int32ArraySamplePtr m_indices;
        Int32ArraySamplePtr m_counts;
        Box3d m_bounds {};
        Int32ArraySamplePtr m_creaseIndices;
        Int32ArraySamplePtr m_creaseLengths;
        FloatArraySamplePtr m_creaseSharpnesses;
        Int32ArraySamplePtr m_cornerIndices;
        FloatArraySamplePtr m_cornerSharpnesses;
        Int32ArraySamplePtr m_holes;
        // Kept when the scheme property is absent or has no samples.
        std::string m_scheme = "catmull-clark";
        // The three flags read as zero when not stored.
        int32_t m_interpolateBoundary = 0;
        int32_t m_fvInterpolateBoundary = 0;
        int32_t m_fvPropagateCorners = 0;
    };

    static const char* getSchemaTitle() { return "AbcGeom_SubD_v1"; }
    static const char* getDefaultSchemaName() { return ".geom"; }

    ISubDSchema() = default;
    ISubDSchema(const ICompoundProperty& compound, const IObject& owner);

    // The largest sample count of the compound's scalar and array properties.
    size_t getNumSamples() const { return m_numSamples; }
    // Sampling follows P, even when getNumSamples counts another property with more samples, for
    // example P with 1 sample and creases with 5.
    AbcA::TimeSamplingPtr getTimeSampling() const { return positionsTimeSampling(); }
    // Only topology variance is consulted, so animated crease, corner or hole data does not make
    // this false.
    bool isConstant() const { return getTopologyVariance() == kConstantTopology; }

    void get(Sample& s, const ISampleSelector& sel = ISampleSelector()) const;
    Sample getValue(const ISampleSelector& sel = ISampleSelector()) const
    {
        Sample s;
        get(s, sel);
        return s;
    }

    // These return invalid properties when the surface does not store them.
    const IInt32ArrayProperty& getCreaseIndicesProperty() const { return m_creaseIndices; }
    const IInt32ArrayProperty& getCreaseLengthsProperty() const { return m_creaseLengths; }
    const IFloatArrayProperty& getCreaseSharpnessesProperty() const { return m_creaseSharpnesses; }
    const IInt32ArrayProperty& getCornerIndicesProperty() const { return m_cornerIndices; }
    const IFloatArrayProperty& getCornerSharpnessesProperty() const { return m_cornerSharpnesses; }
    const IInt32ArrayProperty& getHolesProperty() const { return m_holes; }

private:
    // Filled by the constructor; zero for a default-constructed schema.
    size_t m_numSamples = 0;
    IInt32ArrayProperty m_creaseIndices;
    IInt32ArrayProperty m_creaseLengths;
    IFloatArrayProperty m_creaseSharpnesses;
    IInt32ArrayProperty m_cornerIndices;
    IFloatArrayProperty m_cornerSharpnesses;
    IInt32ArrayProperty m_holes;
    // The scheme is a scalar string property read as one value per sample.
    IStringProperty m_scheme;
    IInt32Property m_interpolateBoundary;
    IInt32Property m_fvInterpolateBoundary;
    IInt32Property m_fvPropagateCorners;
};

using ISubD = ISchemaObject<ISubDSchema>;

} // namespace AbcGeom
} // namespace zabc
