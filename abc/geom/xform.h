#pragma once
// Transforms (schema "AbcGeom_Xform_v3", compound ".xform"): a list of
// operations whose channel values are stored per sample.
#include "abc/geom/schema_object.h"

#include <vector>

namespace zabc {
namespace AbcGeom {

enum XformOperationType {
    kScaleOperation = 0,
    kTranslateOperation = 1,
    kRotateOperation = 2,
    kMatrixOperation = 3,
    kRotateXOperation = 4,
    kRotateYOperation = 5,
    kRotateZOperation = 6
};

class XformOp {
public:
    // A translation by zero (three channels, like every translation).
    XformOp() = default;
    // From the stored byte: type in the high nibble, hint in the low one.
    // Channels start at 0.
    explicit XformOp(uint8_t encoding);

    XformOperationType getType() const { return m_type; }
    uint8_t getHint() const { return m_hint; }
    uint8_t getOpEncoding() const { return static_cast<uint8_t>((m_type << 4) | (m_hint & 0xf)); }
    size_t getNumChannels() const { return m_channels.size(); }
    double getChannelValue(size_t i) const { return m_channels[i]; }
    void setChannelValue(size_t i, double v) { m_channels[i] = v; }
    bool isChannelAnimated(size_t i) const { return m_animated[i]; }
    void setChannelAnimated(size_t i, bool a) { m_animated[i] = a; }
    // The operation's matrix (points as row vectors).
    M44d getMatrix() const;
    // Number of channels of an operation type; 0 for an unknown type.
    static size_t channelsOf(uint8_t type);

private:
    XformOperationType m_type = kTranslateOperation;
    uint8_t m_hint = 0;
    std::vector<double> m_channels = std::vector<double>(3, 0.0);
    std::vector<bool> m_animated = std::vector<bool>(3, false);
};

class XformSample {
public:
    size_t getNumOps() const { return m_ops.size(); }
    const XformOp& getOp(size_t i) const { return m_ops[i]; }
    const std::vector<XformOp>& getOps() const { return m_ops; }
    void addOp(const XformOp& op) { m_ops.push_back(op); }
    bool getInheritsXforms() const { return m_inherits; }
    void setInheritsXforms(bool v) { m_inherits = v; }
    // Identity, then each operation in order applied as op * result.
    M44d getMatrix() const;
    void reset() { *this = XformSample(); }

private:
    std::vector<XformOp> m_ops;
    bool m_inherits = true;
};

class IXformSchema : public ISchemaBase {
public:
    static const char* getSchemaTitle() { return "AbcGeom_Xform_v3"; }
    static const char* getDefaultSchemaName() { return ".xform"; }

    IXformSchema() = default;
    IXformSchema(const ICompoundProperty& compound, const IObject& owner);

    bool valid() const { return ICompoundProperty::valid(); }
    // Sample count and sampling of ".inherits"; 0 samples and no (null)
    // sampling when it is absent, as for an xform never given a sample.
    size_t getNumSamples() const { return m_inherits.getNumSamples(); }
    AbcA::TimeSamplingPtr getTimeSampling() const;
    bool isConstant() const;
    bool isConstantIdentity() const { return !m_hasNotConstantIdentity; }
    size_t getNumOps() const;

    // False (sample reset) when the sample cannot be read.
    bool get(XformSample& s, const ISampleSelector& sel = ISampleSelector()) const;
    XformSample getValue(const ISampleSelector& sel = ISampleSelector()) const
    {
        XformSample s;
        get(s, sel);
        return s;
    }
    bool getInheritsXforms(const ISampleSelector& sel = ISampleSelector()) const;

    const ICompoundProperty& getArbGeomParams() const { return m_arbGeomParams; }
    const ICompoundProperty& getUserProperties() const { return m_userProperties; }

private:
    IBoolProperty m_inherits;
    IScalarProperty m_ops;
    IScalarProperty m_valsScalar;
    IDoubleArrayProperty m_valsArray;
    IUInt32ArrayProperty m_animChans;
    bool m_hasNotConstantIdentity = false;
    ICompoundProperty m_arbGeomParams;
    ICompoundProperty m_userProperties;
};

using IXform = ISchemaObject<IXformSchema>;

} // namespace AbcGeom
} // namespace zabc
