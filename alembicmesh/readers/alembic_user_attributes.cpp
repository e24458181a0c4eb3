// Per-object data of mesh voxels from the arbitrary parameters: the object
// id ("zarnObjectID") and the user attributes ("zarnUser<Kind>_<name>"),
// written as one text "name=value;name=value;...".

#include <sstream>
#include <string>

#include "alembicmesh/file/alembic_mesh_file.h"
#include "alembicmesh/file/time_sampling.h"
#include "alembicmesh/readers/alembic_mesh_build.h"

using zabc::Abc::ISampleSelector;
namespace Abc = zabc::Abc;
namespace AbcGeom = zabc::AbcGeom;

namespace {

// Element 0 of the array property name of type PROP at time: first from the
// floor sample; second and the weight of second (0 when there is none) from
// the ceil sample, when interpolate is set, the time lies between two
// samples and the ceil sample holds a value. False when the header is not
// of PROP or the floor sample holds no value (an empty sample is no value).
template <class PROP>
bool readFirstElement(const zabc::AbcA::PropertyHeader& header, const Abc::ICompoundProperty& compound,
                      const std::string& name, double time, bool interpolate, typename PROP::value_type& first,
                      typename PROP::value_type& second, double& weight) {
  weight = 0.0;
  if (!PROP::matches(header)) return false;
  const PROP p(compound, name, zabc::kStrictMatching);
  if (!p.valid() || p.getNumSamples() < 1) return false;
  zabc::AbcA::index_t f = 0, c = 0;
  const double b = sampleTimeIndices(time, p.getTimeSampling(), p.getNumSamples(), f, c);
  typename PROP::sample_ptr_type s0, s1;
  p.get(s0, ISampleSelector(f));
  if (!s0 || s0->size() == 0) return false;
  first = (*s0)[0];
  if (b != 0.0 && c != f && interpolate) {
    p.get(s1, ISampleSelector(c));
    if (s1 && s1->size() > 0) {
      second = (*s1)[0];
      weight = b;
    }
  }
  return true;
}

}  // namespace

bool readObjectID(int32_t& out, double time, const Abc::ICompoundProperty& compound) {
  if (!compound.valid()) return false;
  const zabc::AbcA::PropertyHeader* h = compound.getPropertyHeader("zarnObjectID");
  int32_t next = 0;
  double weight = 0.0;
  // An empty sample holds no id: the object keeps its number.
  return h && readFirstElement<Abc::IInt32ArrayProperty>(*h, compound, "zarnObjectID", time, false, out, next, weight);
}

bool writeObjectIdChannel(const AlembicVoxel* voxel, const AbcGeom::IMeshSchemaCommon& schema, MeshChannel& out) {
  int32_t id = voxel->objectNumber;
  int32_t read = 0;
  if (readObjectID(read, voxel->owner->getCurrentTime(), schema.getArbGeomParams())) id = read;
  if (!makeChannel(out, 4, 1, MCH_OBJECT_ID, 0, MCF_SINGLE_RECORD)) return false;
  *static_cast<int32_t*>(out.data) = id;
  return true;
}

namespace {

bool readUserScalar(float& out, double time, const zabc::AbcA::PropertyHeader& header,
                    const Abc::ICompoundProperty& compound, const std::string& name, bool interpolate) {
  double first = 0.0, second = 0.0, b = 0.0;
  if (!readFirstElement<Abc::IDoubleArrayProperty>(header, compound, name, time, interpolate, first, second, b)) {
    return false;
  }
  if (b == 0.0) {
    out = static_cast<float>(first);
    return true;
  }
  const double w0 = static_cast<float>(1.0 - b), w1 = static_cast<float>(b);
  out = static_cast<float>(w0 * first + w1 * second);
  return true;
}

bool readUserColor(float out[3], double time, const zabc::AbcA::PropertyHeader& header,
                   const Abc::ICompoundProperty& compound, const std::string& name, bool interpolate) {
  if (!AbcGeom::IC3fGeomParam::matches(header, zabc::kStrictMatching)) return false;
  const AbcGeom::IC3fGeomParam p(compound, name, zabc::kStrictMatching);
  if (!p.valid() || p.getNumSamples() < 1) return false;
  zabc::AbcA::index_t f = 0, c = 0;
  const double b = sampleTimeIndices(time, p.getTimeSampling(), p.getNumSamples(), f, c);
  AbcGeom::IC3fGeomParam::Sample s0, s1;
  p.getIndexed(s0, ISampleSelector(f));
  if (!s0.getVals() || s0.getVals()->size() == 0) return false;
  const zabc::C3f c0 = (*s0.getVals())[0];
  if (b != 0.0 && c != f && interpolate) {
    p.getIndexed(s1, ISampleSelector(c));
    // Only a ceil sample that has a first value can be blended with.
    if (s1.getVals() && s1.getVals()->size() > 0) {
      const zabc::C3f c1 = (*s1.getVals())[0];
      const float w0 = static_cast<float>(1.0 - b), w1 = static_cast<float>(b);
      for (int k = 0; k < 3; ++k) out[k] = w0 * c0[k] + w1 * c1[k];
      return true;
    }
  }
  for (int k = 0; k < 3; ++k) out[k] = c0[k];
  return true;
}

bool readUserString(std::string& out, double time, const zabc::AbcA::PropertyHeader& header,
                    const Abc::ICompoundProperty& compound, const std::string& name) {
  std::string next;
  double weight = 0.0;
  // An empty sample holds no string: the attribute is left out.
  return readFirstElement<Abc::IStringArrayProperty>(header, compound, name, time, false, out, next, weight);
}

}  // namespace

bool readUserAttributes(const AlembicVoxel* voxel, const AbcGeom::IMeshSchemaCommon& schema, uint32_t homogeneous,
                        MeshChannel& out) {
  const Abc::ICompoundProperty& compound = schema.getArbGeomParams();
  if (!compound.valid()) return false;
  const double time = voxel->owner->getCurrentTime();
  const bool interpolate = homogeneous != 0;
  std::ostringstream text;
  text.imbue(std::locale::classic());
  bool any = false;
  const size_t n = compound.getNumProperties();
  for (size_t i = 0; i < n; ++i) {
    const zabc::AbcA::PropertyHeader& h = compound.getPropertyHeader(i);
    const std::string& name = h.getName();
    const size_t p = name.find('_');
    if (p == std::string::npos) continue;
    if (name.compare(0, 8, "zarnUser") != 0 || p < 8) continue;
    const std::string kind = name.substr(8, p - 8);
    const std::string attribute = name.substr(p + 1);
    if (kind.compare(0, 6, "Scalar") == 0) {
      float v = 0.0f;
      if (!readUserScalar(v, time, h, compound, name, interpolate)) continue;
      text << attribute << '=' << v << ';';
    } else if (kind.compare(0, 5, "Color") == 0) {
      float c[3];
      if (!readUserColor(c, time, h, compound, name, interpolate)) continue;
      text << attribute << '=' << c[0] << ',' << c[1] << ',' << c[2] << ';';
    } else if (kind.compare(0, 6, "String") == 0) {
      std::string s;
      if (!readUserString(s, time, h, compound, name)) continue;
      text << attribute << '=' << s << ';';
    } else {
      continue;
    }
    any = true;
  }
  if (!any) return false;
  const std::string s = text.str();
  return out.initString(MCH_USER_ATTRIBUTES, s.c_str());
}
