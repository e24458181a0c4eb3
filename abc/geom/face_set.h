/*
 * IFaceSetSchema reads a face set's ".faces" array and self bounds into a Sample, and reads an
 * optional exclusivity flag on request. IFaceSet wraps an object whose metadata names
 * "AbcGeom_FaceSet_v1:.faceset". Sample count, time sampling and constancy all follow ".faces"
 * alone.
 */
#pragma once
// Face sets: child objects of a mesh naming some of its faces.
#include "abc/geom/schema_object.h"

namespace zabc {
namespace AbcGeom {

enum FaceSetExclusivity { kFaceSetNonExclusive = 0, kFaceSetExclusive = 1 };

class IFaceSetSchema : public IGeomBaseSchema {
public:
    class Sample {
    public:
        const Int32ArraySamplePtr& getFaces() const { return m_faces; }
        const Box3d& getSelfBounds() const { return m_bounds; }
        // Only the faces pointer decides validity; the bounds are not checked.
        bool valid() const { return m_faces != nullptr; }
        void reset() { *this = Sample(); }

    private:
        friend class IFaceSetSchema;
        Int32ArraySamplePtr m_faces;
        Box3d m_bounds {};
    };

    static const char* getSchemaTitle() { return "AbcGeom_FaceSet_v1"; }
    static const char* getDefaultSchemaName() { return ".faceset"; }

    IFaceSetSchema() = default;
    IFaceSetSchema(const ICompoundProperty& compound, const IObject& owner);

    // Bounds are required through baseValid(), but the exclusivity flag is not.
    bool valid() const { return baseValid() && m_faces.valid(); }
    size_t getNumSamples() const { return m_faces.getNumSamples(); }
    AbcA::TimeSamplingPtr getTimeSampling() const { return m_faces.getTimeSampling(); }
    bool isConstant() const { return m_faces.isConstant(); }
    FaceSetExclusivity getFaceExclusivity() const;
    void get(Sample& s, const ISampleSelector& sel = ISampleSelector()) const;
    Sample getValue(const ISampleSelector& sel = ISampleSelector()) const
    {
        Sample s;
        get(s, sel);
        return s;
    }
    const IInt32ArrayProperty& getFacesProperty() const { return m_faces; }

private:
    IInt32ArrayProperty m_faces;
    // Stays a default, invalid property when ".facesExclusive" is absent, and getFaceExclusivity
    // then reports non-exclusive.
    IUInt32Property m_exclusive;
};

using IFaceSet = ISchemaObject<IFaceSetSchema>;

} // namespace AbcGeom
} // namespace zabc
