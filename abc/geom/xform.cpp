/*
 * Reads transform samples. The constructor opens only those optional properties whose headers
 * exist. get() resolves the selector to one sample index. At that index it reads the op codes and
 * a flat list of channel values; the animated channel list is read from sample 0. It builds one
 * XformOp per code and hands the values out to the ops in order. XformOp turns its channels into a
 * matrix and XformSample multiplies those matrices. Any error inside get() is recorded and leaves
 * the sample reset.
 */
#include "abc/geom/xform.h"

#include "abc/abc/guarded_call.h"
#include "abc/util/error.h"

#include <cmath>

namespace zabc {
namespace AbcGeom {

namespace {

constexpr double kPi = 3.14159265358979323846;

double degreesToRadians(double deg)
{
    // For example, 90 degrees gives 90 * pi / 180 = pi / 2.
    return (deg * kPi) / 180.0;
}

// Rotation by angle (radians) about an axis, normalised first.
M44d axisAngle(double ax, double ay, double az, double angle)
{
    M44d m;
    const double len = std::sqrt(ax * ax + ay * ay + az * az);
    double x = 0.0, y = 0.0, z = 0.0;
    // A zero-length axis skips the division and leaves x, y and z at 0, so the upper 3x3 becomes
    // cos(angle) times the identity.
    if (len > 0.0) {
        x = ax / len;
        y = ay / len;
        z = az / len;
    }
    const double s = std::sin(angle);
    const double c = std::cos(angle);
    // Rows are laid out for row-vector points. For the z axis at 90 degrees, s = 1 and c = 0, so
    // row 0 is (0, 1, 0) and the point (1, 0, 0) maps to (0, 1, 0).
    m.x[0][0] = x * x * (1 - c) + c;
    m.x[0][1] = x * y * (1 - c) + z * s;
    m.x[0][2] = x * z * (1 - c) - y * s;
    m.x[0][3] = 0;
    m.x[1][0] = x * y * (1 - c) - z * s;
    m.x[1][1] = y * y * (1 - c) + c;
    m.x[1][2] = y * z * (1 - c) + x * s;
    m.x[1][3] = 0;
    m.x[2][0] = x * z * (1 - c) + y * s;
    m.x[2][1] = y * z * (1 - c) - x * s;
    m.x[2][2] = z * z * (1 - c) + c;
    m.x[2][3] = 0;
    m.x[3][0] = 0;
    m.x[3][1] = 0;
    m.x[3][2] = 0;
    m.x[3][3] = 1;
    return m;
}

} // namespace

// A result of 0 marks an unknown type, which the constructor rejects.
size_t XformOp::channelsOf(uint8_t type)
{
    switch (type) {
    case kScaleOperation:
    case kTranslateOperation:
        return 3;
    case kRotateOperation:
        return 4;
    case kMatrixOperation:
        return 16;
    case kRotateXOperation:
    case kRotateYOperation:
    case kRotateZOperation:
        return 1;
    default:
        return 0;
    }
}

XformOp::XformOp(uint8_t encoding)
{
    // For example, the byte 0x21 gives type 2 (rotate, 4 channels) and hint 1. High nibbles 7 to
    // 15 have no channels and throw.
    const uint8_t type = encoding >> 4;
    if (channelsOf(type) == 0)
        throwReadError("Unknown transform operation " + std::to_string(type));
    m_type = static_cast<XformOperationType>(type);
    m_hint = encoding & 0xf;
    // Sizing the channels by type keeps each index that getMatrix uses in range.
    m_channels.assign(channelsOf(type), 0.0);
    m_animated.assign(channelsOf(type), false);
}

M44d XformOp::getMatrix() const
{
    M44d m;
    const std::vector<double>& c = m_channels;
    switch (m_type) {
    case kScaleOperation:
        m.x[0][0] = c[0];
        m.x[1][1] = c[1];
        m.x[2][2] = c[2];
        break;
    case kTranslateOperation:
        // Translation sits in row 3 because points are row vectors.
        m.x[3][0] = c[0];
        m.x[3][1] = c[1];
        m.x[3][2] = c[2];
        break;
    case kRotateOperation:
        // Channels 0 to 2 are the axis and channel 3 is the angle in degrees.
        m = axisAngle(c[0], c[1], c[2], degreesToRadians(c[3]));
        break;
    case kMatrixOperation:
        for (int i = 0; i < 16; ++i)
            m.x[i / 4][i % 4] = c[static_cast<size_t>(i)];
        break;
    case kRotateXOperation:
        m = axisAngle(1, 0, 0, degreesToRadians(c[0]));
        break;
    case kRotateYOperation:
        m = axisAngle(0, 1, 0, degreesToRadians(c[0]));
        break;
    case kRotateZOperation:
        m = axisAngle(0, 0, 1, degreesToRadians(c[0]));
        break;
    }
    return m;
}

M44d XformSample::getMatrix() const
{
    M44d ret;
    for (const XformOp& op : m_ops)
        ret = op.getMatrix() * ret;
    return ret;
}

IXformSchema::IXformSchema(const ICompoundProperty& compound, const IObject& owner)
    : ISchemaBase(compound, owner)
{
    // A property whose header is absent stays default-constructed, and later code tests it with
    // valid().
    if (getPropertyHeader(".inherits"))
        m_inherits = IBoolProperty(*this, ".inherits", kNoMatching);
    const PropertyHeader* ops = getPropertyHeader(".ops");
    // ".ops" is opened only as a scalar of uint8 codes, and ".vals" only as a float64 scalar or
    // else as an array.
    if (ops && ops->isScalar() && ops->getDataType().getPod() == AbcA::kUint8POD)
        m_ops = IScalarProperty(*this, ".ops");
    const PropertyHeader* vals = getPropertyHeader(".vals");
    if (vals && vals->isScalar() && vals->getDataType().getPod() == AbcA::kFloat64POD)
        m_valsScalar = IScalarProperty(*this, ".vals");
    else if (vals && vals->isArray())
        m_valsArray = IDoubleArrayProperty(*this, ".vals", kNoMatching);
    if (getPropertyHeader(".animChans"))
        m_animChans = IUInt32ArrayProperty(*this, ".animChans", kNoMatching);
    m_hasNotConstantIdentity = getPropertyHeader("isNotConstantIdentity") != nullptr;
    if (getPropertyHeader(".arbGeomParams"))
        m_arbGeomParams = ICompoundProperty(*this, ".arbGeomParams");
    if (getPropertyHeader(".userProperties"))
        m_userProperties = ICompoundProperty(*this, ".userProperties");
}

AbcA::TimeSamplingPtr IXformSchema::getTimeSampling() const
{
    // Unlike the geometry schemas, an xform never given a sample has no
    // ".inherits" and so no sampling at all, not the default one.
    return m_inherits.valid() ? m_inherits.getTimeSampling() : nullptr;
}

bool IXformSchema::isConstant() const
{
    // Uses the constancy of whichever ".vals" form was opened, and requires ".inherits" to be
    // constant as well.
    const bool valsConstant = m_valsScalar.valid() ? m_valsScalar.isConstant() : m_valsArray.isConstant();
    return valsConstant && m_inherits.isConstant();
}

size_t IXformSchema::getNumOps() const
{
    // Each op is one byte of the scalar ".ops" value, so its extent is the op count.
    return m_ops.valid() ? m_ops.getDataType().getExtent() : 0;
}

bool IXformSchema::getInheritsXforms(const ISampleSelector& sel) const
{
    bool_t v;
    // With no ".inherits" the xform inherits by default.
    v.value = 1;
    if (m_inherits.valid())
        m_inherits.get(v, sel);
    return v;
}

bool IXformSchema::get(XformSample& s, const ISampleSelector& sel) const
{
    s.reset();
    if (!valid())
        return false;
    return guardedCall(
        [&] {
            // The index comes from the sampling and count of ".inherits". The codes, the values
            // and the inherits flag are then all read at that same index.
            const index_t index = sel.getIndex(getTimeSampling(), static_cast<index_t>(getNumSamples()));
            const ISampleSelector at(index);
            s.setInheritsXforms(getInheritsXforms(at));

            std::vector<uint8_t> codes(getNumOps());
            // With no ops, the read is skipped.
            if (!codes.empty() && !m_ops.get(codes.data(), at))
                throwReadError("Transform operations cannot be read");

            std::vector<double> values;
            // A scalar ".vals" takes precedence over an array form.
            if (m_valsScalar.valid() && m_valsScalar.getNumSamples() > 0) {
                values.resize(m_valsScalar.getDataType().getExtent());
                if (!m_valsScalar.get(values.data(), at))
                    throwReadError("Transform values cannot be read");
            } else if (m_valsArray.valid() && m_valsArray.getNumSamples() > 0) {
                IDoubleArrayProperty::sample_ptr_type v;
                m_valsArray.get(v, at);
                if (!v)
                    throwReadError("Transform values cannot be read");
                values.assign(v->get(), v->get() + v->size());
            }

            std::vector<XformOp> ops;
            size_t numChannels = 0;
            // An unknown code throws here, inside the guarded call. For codes [0x10, 0x20], that
            // is 3 + 4 = 7 channels.
            for (uint8_t code : codes) {
                ops.emplace_back(code);
                numChannels += ops.back().getNumChannels();
            }
            // The animated channel numbers are archive data of any length: mark
            // them once rather than scanning them for every channel.
            std::vector<bool> animated(numChannels, false);
            if (m_animChans.valid() && m_animChans.getNumSamples() > 0) {
                UInt32ArraySamplePtr a;
                // Unlike the values, the animated list is always read from sample 0.
                m_animChans.get(a, ISampleSelector(index_t(0)));
                if (a)
                    for (size_t k = 0; k < a->size(); ++k)
                        if ((*a)[k] < numChannels)
                            animated[(*a)[k]] = true;
            }

            // Values are handed out in op order. With translate then rotate, channels 0 to 2 go to
            // the translate and 3 to 6 to the rotate. Channels past the end of the values stay 0,
            // and surplus values are ignored.
            size_t channel = 0;
            for (XformOp& op : ops) {
                for (size_t c = 0; c < op.getNumChannels(); ++c, ++channel) {
                    if (channel < values.size())
                        op.setChannelValue(c, values[channel]);
                    // `animated` has `numChannels` entries, and `channel` counts up to exactly
                    // that, so this index stays in range.
                    if (animated[channel])
                        op.setChannelAnimated(c, true);
                }
                s.addOp(op);
            }
        },
        [&](const std::exception& e) {
            // The error goes to the archive reader's log when there is one. The reset discards any
            // ops added before the failure.
            recordError(m_object.archiveReader() ? m_object.archiveReader()->errorLog() : nullptr,
                "IXformSchema::get", e);
            s.reset();
        });
}

} // namespace AbcGeom
} // namespace zabc
