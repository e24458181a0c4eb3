/*
 * Declares the curves schema reader and its Sample. The schema holds one property handle per
 * stored array or parameter. get copies one time's values into a Sample, whose accessors return
 * them without copying. ICurves wraps the schema as an object type.
 */
#pragma once
// Curves (schema "AbcGeom_Curve_v2", compound ".geom").
#include "abc/geom/schema_object.h"

namespace zabc {
namespace AbcGeom {

// Stored as bytes: every byte value is representable, unknown ones included.
enum CurveType : uint8_t { kCubic = 0, kLinear = 1, kVariableOrder = 2 };
enum CurvePeriodicity : uint8_t { kNonPeriodic = 0, kPeriodic = 1 };
// The values run from kNoBasis = 0 to kPowerBasis = 5 in declaration order, and are compared
// against byte 2 of curveBasisAndType as get casts it.
enum BasisType : uint8_t {
    kNoBasis = 0,
    kBezierBasis,
    kBsplineBasis,
    kCatmullromBasis,
    kHermiteBasis,
    kPowerBasis
};

class ICurvesSchema : public IGeomBaseSchema {
public:
    class Sample {
    public:
        const P3fArraySamplePtr& getPositions() const { return m_positions; }
        const V3fArraySamplePtr& getVelocities() const { return m_velocities; }
        const Int32ArraySamplePtr& getCurvesNumVertices() const { return m_numVertices; }
        const FloatArraySamplePtr& getPositionWeights() const { return m_weights; }
        const UcharArraySamplePtr& getOrders() const { return m_orders; }
        const FloatArraySamplePtr& getKnots() const { return m_knots; }
        // The number of curves is the number of per-curve vertex counts; it is 0 when no counts
        // were read, as after reset or on an invalid schema.
        size_t getNumCurves() const { return m_numVertices ? m_numVertices->size() : 0; }
        CurveType getType() const { return m_type; }
        CurvePeriodicity getWrap() const { return m_wrap; }
        BasisType getBasis() const { return m_basis; }
        const Box3d& getSelfBounds() const { return m_bounds; }
        // Positions and vertex counts alone make a sample valid; velocities, weights, orders and
        // knots may be null.
        bool valid() const { return m_positions && m_numVertices; }
        void reset() { *this = Sample(); }

    private:
        friend class ICurvesSchema;
        P3fArraySamplePtr m_positions;
        V3fArraySamplePtr m_velocities;
        Int32ArraySamplePtr m_numVertices;
        FloatArraySamplePtr m_weights;
        UcharArraySamplePtr m_orders;
        FloatArraySamplePtr m_knots;
        // These defaults stand whenever the basis-and-type read yields nothing.
        CurveType m_type = kCubic;
        CurvePeriodicity m_wrap = kNonPeriodic;
        BasisType m_basis = kNoBasis;
        Box3d m_bounds {};
    };

    static const char* getSchemaTitle() { return "AbcGeom_Curve_v2"; }
    static const char* getDefaultSchemaName() { return ".geom"; }

    ICurvesSchema() = default;
    ICurvesSchema(const ICompoundProperty& compound, const IObject& owner);

    // Also requires the basis-and-type property, which the constructor binds only for a scalar of
    // four uint8 values. Widths, UVs, normals and the other optional members do not affect
    // validity.
    bool valid() const
    {
        return baseValid() && m_positions.valid() && m_numVertices.valid() && m_basisAndType.valid();
    }
    // The sample count and the time sampling come from positions alone, so other properties may
    // hold different counts.
    size_t getNumSamples() const { return m_positions.getNumSamples(); }
    AbcA::TimeSamplingPtr getTimeSampling() const;
    MeshTopologyVariance getTopologyVariance() const;
    // True only when positions, weights (if present), vertex counts and basis-and-type are all
    // constant.
    bool isConstant() const { return getTopologyVariance() == kConstantTopology; }

    void get(Sample& s, const ISampleSelector& sel = ISampleSelector()) const;
    // Returns a default Sample when the schema is invalid, because get resets it before checking.
    Sample getValue(const ISampleSelector& sel = ISampleSelector()) const
    {
        Sample s;
        get(s, sel);
        return s;
    }

    const IP3fArrayProperty& getPositionsProperty() const { return m_positions; }
    const IV3fArrayProperty& getVelocitiesProperty() const { return m_velocities; }
    const IInt32ArrayProperty& getNumVerticesProperty() const { return m_numVertices; }
    // get never reads widths, UVs or normals; callers read them through these params at their own
    // selectors.
    const IFloatGeomParam& getWidthsParam() const { return m_widths; }
    const IV2fGeomParam& getUVsParam() const { return m_uvs; }
    const IN3fGeomParam& getNormalsParam() const { return m_normals; }
    const IFloatArrayProperty& getPositionWeightsProperty() const { return m_weights; }
    const IUcharArrayProperty& getOrdersProperty() const { return m_orders; }
    const IFloatArrayProperty& getKnotsProperty() const { return m_knots; }

private:
    IP3fArrayProperty m_positions;
    IInt32ArrayProperty m_numVertices;
    // Holds curve type, periodicity and basis in bytes 0 to 2, plus a fourth byte that get does
    // not read.
    IScalarProperty m_basisAndType;
    IV3fArrayProperty m_velocities;
    IFloatGeomParam m_widths;
    IV2fGeomParam m_uvs;
    IN3fGeomParam m_normals;
    IFloatArrayProperty m_weights;
    IUcharArrayProperty m_orders;
    IFloatArrayProperty m_knots;
};

using ICurves = ISchemaObject<ICurvesSchema>;

} // namespace AbcGeom
} // namespace zabc
