#include "abc/core_hdf5/h5_file.h"

#include "abc/abca/limits.h"
#include "abc/util/error.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace zabc {
namespace AbcCoreHDF5 {

namespace {

// Longer attribute or link names are taken for damage.
constexpr ssize_t kMaxNameBytes = 65535;
// Dense links listed through their name index (NameTable): some tens of
// kilobytes of heap at most.
constexpr hsize_t kFewDenseLinks = 1024;

struct Shape {
    H5T_class_t typeClass = H5T_NO_CLASS;
    size_t typeBytes = 0;
    H5T_order_t order = H5T_ORDER_ERROR;
    H5T_sign_t sign = H5T_SGN_ERROR;
    bool variable = false;
    H5S_class_t spaceClass = H5S_NO_CLASS;
    uint64_t points = 0;
};

// What a reader asks of a type beyond its class and size: every question is
// a call into the library, and the property headers alone make hundreds of
// thousands of them in a walk of a big archive. Callers that only count
// values leave out the space's class: libhdf5 counts no points in a null
// dataspace, so the count alone already tells it apart.
enum TypeDetails : unsigned {
    kClassAndSize = 0,
    kOrder = 1,
    kSign = 2,
    kVariable = 4,
    kSpaceClass = 8,
    kAllDetails = 15
};

// Fields not asked for in details keep their defaults.
Shape shapeOf(hid_t type, hid_t space, const std::string& what, unsigned details)
{
    Shape s;
    if (type < 0 || space < 0)
        throwReadError("Could not read the type of " + what);
    s.typeClass = H5Tget_class(type);
    s.typeBytes = H5Tget_size(type);
    if (details & kOrder)
        s.order = H5Tget_order(type);
    if (details & kSign)
        s.sign = s.typeClass == H5T_INTEGER ? H5Tget_sign(type) : H5T_SGN_NONE;
    if (details & kVariable)
        s.variable = H5Tis_variable_str(type) > 0;
    if (details & kSpaceClass)
        s.spaceClass = H5Sget_simple_extent_type(space);
    const hssize_t n = H5Sget_simple_extent_npoints(space);
    const bool spaceRead = !(details & kSpaceClass) || s.spaceClass != H5S_NO_CLASS;
    if (s.typeClass == H5T_NO_CLASS || s.typeBytes == 0 || !spaceRead || n < 0)
        throwReadError("Could not read the type of " + what);
    s.points = s.spaceClass == H5S_NULL ? 0 : static_cast<uint64_t>(n);
    return s;
}

Shape attributeShape(hid_t attr, Hid& type, const std::string& what, unsigned details)
{
    type = Hid(H5Aget_type(attr));
    const Hid space(H5Aget_space(attr));
    return shapeOf(type.get(), space.get(), what, details);
}

Shape datasetShape(hid_t dset, Hid& type, const std::string& what)
{
    type = Hid(H5Dget_type(dset));
    const Hid space(H5Dget_space(dset));
    const Shape s = shapeOf(type.get(), space.get(), what, kAllDetails);
    if (s.spaceClass == H5S_SIMPLE && H5Sget_simple_extent_ndims(space.get()) != 1)
        throwReadError("Dataset " + what + " is not one-dimensional");
    return s;
}

void checkBytes(const H5File& file, uint64_t points, size_t valueBytes, const std::string& what)
{
    if (valueBytes != 0 && points > file.size / valueBytes)
        throwReadError(what + " claims more data than the file holds");
}

// Gathers the names of one pass of H5Aiterate2 or H5Literate, and where
// each hard link leads.
// Names met twice are found once the pass is over (NameTable::indexNames).
struct NameCollector {
    std::vector<std::string>& names;
    std::vector<haddr_t>& addresses;
    hsize_t expected;
    bool failed = false;

    herr_t add(const char* name) noexcept
    {
        try {
            const size_t len = strnlen(name, kMaxNameBytes + 1);
            // More names than the object declared, or an endless name, is damage.
            if (len > static_cast<size_t>(kMaxNameBytes) || names.size() >= expected ||
                names.size() >= UINT32_MAX) {
                failed = true;
                return -1;
            }
            names.emplace_back(name, len);
            return 0;
        } catch (...) {
            failed = true;
            return -1;
        }
    }
    static herr_t attribute(hid_t, const char* name, const H5A_info_t*, void* self) noexcept
    {
        return static_cast<NameCollector*>(self)->add(name);
    }
    static herr_t link(hid_t, const char* name, const H5L_info_t* info, void* self) noexcept
    {
        auto& c = *static_cast<NameCollector*>(self);
        const herr_t r = c.add(name);
        if (r == 0) {
            try {
                c.addresses.push_back(info && info->type == H5L_TYPE_HARD ? info->u.address : HADDR_UNDEF);
            } catch (...) {
                c.failed = true;
                return -1;
            }
        }
        return r;
    }
};

} // namespace

// ---------------------------------------------------------------- file

const AbcA::TimeSamplingPtr& H5File::timeSamplingAt(uint64_t index) const
{
    return AbcA::timeSamplingIn(timeSamplings, index);
}

void H5File::countTracked(uint64_t& spent, uint64_t bytes)
{
    spent += bytes;
    if (spent > 2 * size + 4096)
        throwReadError("Archive refers to more groups than the file can hold");
}

bool H5File::reachGroup(haddr_t address, haddr_t parent, const std::string& name, unsigned lists,
    bool parentFirst, uint64_t entries)
{
    // Twice the file, so that no sound archive comes near it.
    const uint64_t bytes = 8 + 8 * entries;
    if (!m_tracking) {
        m_untrackedBytes += bytes;
        m_tracking = m_untrackedBytes > 2 * size + 4096;
        return parentFirst;
    }
    if (parentFirst) {
        const auto seen = m_firstLink.emplace(address, Link {parent, lists, name});
        if (seen.second) {
            countTracked(m_firstBytes, bytes);
            return true;
        }
        const Link& first = seen.first->second;
        if (first.parent == parent && first.lists == lists && first.name == name)
            return true;
    }
    countTracked(m_sharedBytes, bytes);
    return false;
}

// ---------------------------------------------------------------- names

hsize_t NameTable::count(const H5File& file, hid_t loc, Kind kind, bool* dense)
{
    hsize_t count = 0;
    if (kind == kAttributes) {
        H5O_info_t info;
        if (H5Oget_info2(loc, &info, H5O_INFO_NUM_ATTRS) < 0)
            throwReadError("Could not read the attributes of an object");
        count = info.num_attrs;
    } else {
        H5G_info_t info;
        if (H5Gget_info(loc, &info) < 0)
            throwReadError("Could not read the links of a group");
        count = info.nlinks;
        if (dense) {
            // Without an index of their creation order, the library lists
            // dense links "natively" in the order of their names' hashes.
            *dense = false;
            if (info.storage_type == H5G_STORAGE_TYPE_DENSE) {
                const Hid gcpl(H5Gget_create_plist(loc));
                unsigned order = 0;
                *dense = gcpl.valid() && H5Pget_link_creation_order(gcpl.get(), &order) >= 0 &&
                    (order & H5P_CRT_ORDER_INDEXED) != 0;
            }
        }
    }
    return checkedCount(file, count);
}

hsize_t NameTable::checkedCount(const H5File& file, hsize_t count)
{
    // Every attribute or link takes more than 8 bytes of the file.
    if (count > file.size / 8)
        throwReadError("Object claims more attributes or links than the file can hold");
    return count;
}

NameTable::NameTable(hid_t loc, Kind kind, hsize_t count, bool dense)
{
    // One pass of the library's iteration builds its table of names once;
    // asking for the names by index builds it anew for every name (and the
    // length of each once more), which made listing quadratic in the names.
    // The collecting callback never throws through the library: it stops
    // the pass instead and the failure is reported here.
    NameCollector collector {m_names, m_addresses, count, false};
    std::string duplicate;
    auto list = [&](H5_index_t order, H5_iter_order_t direction) {
        m_names.clear();
        m_addresses.clear();
        collector.failed = false;
        hsize_t at = 0;
        const herr_t status = kind == kAttributes
            ? H5Aiterate2(loc, order, direction, &at, &NameCollector::attribute, &collector)
            : H5Literate(loc, order, direction, &at, &NameCollector::link, &collector);
        if (status < 0 || collector.failed || m_names.size() != count)
            return false;
        return indexNames(duplicate);
    };
    m_names.reserve(static_cast<size_t>(count));
    if (count == 0)
        return;
    // Creation order is what the writer meant; a file that does not keep it
    // is listed by name.
    // A group's dense links are listed in the creation-order index's own
    // order, which is increasing: asked for in increasing order, the
    // library builds a table of them through the name index first, which
    // visits the heap of links in the order of the names' hashes, and in a
    // group of 100,000 links (some megabytes of heap) read each heap block
    // again hundreds of times through a metadata cache that holds a
    // fraction of it. In creation order the heap is read once, front to
    // back, as it was written. A few links, whose heap the cache holds
    // whole, are listed in increasing order still: through the name index,
    // whose header the count has read already, where the creation-order
    // index would be one more read of the file.
    if (dense && kind == kLinks && count > kFewDenseLinks && list(H5_INDEX_CRT_ORDER, H5_ITER_NATIVE))
        return;
    if (list(H5_INDEX_CRT_ORDER, H5_ITER_INC) || list(H5_INDEX_NAME, H5_ITER_INC))
        return;
    if (!duplicate.empty())
        throwReadError("Two attributes or links named " + duplicate);
    throwReadError("Could not read an attribute or link name");
}

namespace {
uint64_t nameHash(const std::string& name)
{
    return hashBytes(name.data(), name.size());
}
} // namespace

bool NameTable::indexNames(std::string& duplicate)
{
    m_index.reset(m_names.size());
    for (size_t i = 0; i < m_names.size(); ++i) {
        const auto put = m_index.emplace(nameHash(m_names[i]), static_cast<uint32_t>(i),
            [&](uint32_t at) { return m_names[at] == m_names[i]; });
        if (!put.second) {
            duplicate = m_names[i];
            return false;
        }
    }
    return true;
}

long NameTable::indexOf(const std::string& name) const
{
    const uint32_t at = m_index.find(nameHash(name), [&](uint32_t i) { return m_names[i] == name; });
    return at == PlaceIndex::kNone ? -1 : static_cast<long>(at);
}

NameTable::NameTable(std::vector<std::string> names, std::vector<haddr_t> addresses)
    : m_names(std::move(names))
    , m_addresses(std::move(addresses))
{
    std::string duplicate;
    if (!indexNames(duplicate))
        throwReadError("Two attributes or links named " + duplicate);
}

bool hasAttribute(hid_t loc, const std::string& name)
{
    const htri_t r = H5Aexists(loc, name.c_str());
    if (r < 0)
        throwReadError("Could not look for " + name);
    return r > 0;
}

Hid openAttribute(hid_t loc, const std::string& name)
{
    Hid h(H5Aopen(loc, name.c_str(), H5P_DEFAULT));
    if (!h.valid())
        throwReadError("Could not open " + name);
    return h;
}

namespace {
// A link's name is one step: anything the library would take for a path is
// no link of a group.
bool oneStep(const std::string& name)
{
    return !name.empty() && name != "." && name.find('/') == std::string::npos;
}
} // namespace

bool H5Group::hasLink(const std::string& name) const
{
    if (listedLinks)
        return links.has(name);
    if (!oneStep(name))
        return false;
    const htri_t r = H5Lexists(id.get(), name.c_str(), H5P_DEFAULT);
    if (r < 0)
        throwReadError("Could not look for " + name);
    return r > 0;
}

bool H5Group::hasAttribute(const std::string& name) const
{
    return listedAttributes ? attributes.has(name) : AbcCoreHDF5::hasAttribute(id.get(), name);
}

Hid H5Group::openAttribute(const std::string& name) const
{
    if (listedAttributes && !attributes.has(name))
        throwReadError("Missing " + name);
    return AbcCoreHDF5::openAttribute(id.get(), name);
}

Hid H5Group::openLink(const std::string& name) const
{
    Hid h = openLinkIfAny(name);
    if (!h.valid())
        throwReadError("Missing " + name);
    return h;
}

Hid H5Group::openLinkIfAny(const std::string& name) const
{
    // Where the links are not listed, the open itself finds the link (a
    // lookup first would find it twice); only a failed open asks whether
    // the link was there at all.
    const long listed = listedLinks ? links.indexOf(name) : -1;
    if (listedLinks ? listed < 0 : !oneStep(name))
        return Hid();
    // A listed hard link is opened where it leads: looking its name up
    // again walks the group's link index, which in a group of many links
    // is most of the cost of the open.
    const haddr_t at = listedLinks ? links.addressAt(listed) : HADDR_UNDEF;
    Hid h(at != HADDR_UNDEF ? H5Oopen_by_addr(id.get(), at) : H5Oopen(id.get(), name.c_str(), H5P_DEFAULT));
    if (!h.valid() && (listedLinks || hasLink(name)))
        throwReadError("Could not open " + name);
    return h;
}

// ---------------------------------------------------------------- groups

GroupPath extendPath(const GroupPath& path, haddr_t address)
{
    return AbcA::extendGroupPath(path, address);
}

namespace {
// id is a group at address (its header read already, with the count of its
// attributes where numAttributes is set), linked as name from parent.
std::shared_ptr<H5Group> groupAt(H5File& file, Hid id, haddr_t address, const hsize_t* numAttributes,
    const H5Group& parent, const std::string& name, unsigned lists)
{
    auto g = std::make_shared<H5Group>();
    g->address = address;
    g->firstReach = parent.firstReach;
    g->listedLinks = (lists & H5Group::kListLinks) != 0;
    g->listedAttributes = (lists & H5Group::kListAttributes) != 0;
    if (lists != H5Group::kNoLists) {
        const NameTable::Kind kind = g->listedLinks ? NameTable::kLinks : NameTable::kAttributes;
        bool dense = false;
        const hsize_t count = kind == NameTable::kAttributes && numAttributes
            ? NameTable::checkedCount(file, *numAttributes)
            : NameTable::count(file, id.get(), kind, &dense);
        g->firstReach = file.reachGroup(address, parent.address, name, lists, parent.firstReach, count);
        (g->listedLinks ? g->links : g->attributes) = NameTable(id.get(), kind, count, dense);
    }
    g->id = std::move(id);
    return g;
}

// Reads the header of the group id for its address, and with fields for
// more of it (H5O_INFO_*), one read where there were two. A read that fails
// with the extra fields is made again without them (fields becomes 0), so
// a fault is reported where the separate reads report it.
haddr_t groupAddress(hid_t id, const std::string& name, unsigned& fields, H5O_info_t& info)
{
    if (fields != 0 && H5Oget_info2(id, &info, H5O_INFO_BASIC | fields) < 0)
        fields = 0;
    // The header read for the address says what the object is, so the
    // identifier's type is asked only to name the fault of a failed read.
    if (fields == 0 && H5Oget_info2(id, &info, H5O_INFO_BASIC) < 0)
        throwReadError(
            H5Iget_type(id) != H5I_GROUP ? name + " is not a group" : "Could not read group " + name);
    if (info.type != H5O_TYPE_GROUP)
        throwReadError(name + " is not a group");
    return info.addr;
}

H5GroupPtr groupFrom(H5File& file, Hid id, const H5Group& parent, const std::string& name,
    const GroupPath& path, unsigned lists)
{
    // A group whose attributes are listed has them counted with its address.
    unsigned fields = (lists & H5Group::kListLinks) == 0 && (lists & H5Group::kListAttributes) != 0
        ? H5O_INFO_NUM_ATTRS
        : 0;
    H5O_info_t info;
    // Opened where a listed hard link leads, it is known where it lies.
    const haddr_t linked = fields == 0 ? parent.links.address(name) : HADDR_UNDEF;
    if (linked != HADDR_UNDEF && H5Iget_type(id.get()) != H5I_GROUP)
        throwReadError(name + " is not a group");
    const haddr_t address = linked != HADDR_UNDEF ? linked : groupAddress(id.get(), name, fields, info);
    // Refuse a cycle before its tables count against the file.
    extendPath(path, address);
    const hsize_t numAttributes = fields != 0 ? info.num_attrs : 0;
    return groupAt(file, std::move(id), address, fields != 0 ? &numAttributes : nullptr, parent, name, lists);
}
} // namespace

H5GroupPtr openGroup(
    H5File& file, const H5Group& parent, const std::string& name, const GroupPath& path, unsigned lists)
{
    return groupFrom(file, parent.openLink(name), parent, name, path, lists);
}

H5GroupPtr openGroupIfAny(
    H5File& file, const H5Group& parent, const std::string& name, const GroupPath& path, unsigned lists)
{
    Hid id = parent.openLinkIfAny(name);
    if (!id.valid())
        return nullptr;
    return groupFrom(file, std::move(id), parent, name, path, lists);
}

H5GroupPtr openRoot(H5File& file)
{
    Hid id(H5Gopen2(file.file.get(), "/", H5P_DEFAULT));
    if (!id.valid())
        throwReadError("Could not open the root group of " + file.name);
    auto g = std::make_shared<H5Group>();
    unsigned fields = 0;
    H5O_info_t info;
    g->address = groupAddress(id.get(), "/", fields, info);
    g->id = std::move(id);
    return g;
}

// ---------------------------------------------------------------- values

std::string readString(const H5File& file, hid_t attr, const std::string& what)
{
    Hid type;
    const Shape s = attributeShape(attr, type, what, kVariable | kSpaceClass);
    if (s.variable)
        throwReadError(what + " is a variable-length string");
    size_t bytes = 0;
    if (s.typeClass == H5T_STRING && s.spaceClass == H5S_SCALAR)
        bytes = s.typeBytes;
    else if (s.typeClass == H5T_INTEGER && s.typeBytes == 1 && s.spaceClass != H5S_SCALAR)
        bytes = static_cast<size_t>(s.points);
    else
        throwReadError(what + " is not a string");
    checkBytes(file, bytes, 1, what);
    std::string out(bytes + 1, '\0');
    if (bytes > 0 && H5Aread(attr, type.get(), &out[0]) < 0)
        throwReadError("Could not read " + what);
    out.resize(std::strlen(out.c_str()));
    return out;
}

namespace {
// How many integers attr holds: 1 to maxCount.
size_t u32Count(const H5File& file, hid_t attr, size_t maxCount, const std::string& what)
{
    Hid type;
    const Shape s = attributeShape(attr, type, what, kClassAndSize);
    if (s.typeClass != H5T_INTEGER || s.points == 0 || s.points > maxCount)
        throwReadError(what + " does not hold 1 to " + std::to_string(maxCount) + " integers");
    checkBytes(file, s.points, s.typeBytes, what);
    return static_cast<size_t>(s.points);
}
} // namespace

std::vector<uint32_t> readU32s(const H5File& file, hid_t attr, size_t maxCount, const std::string& what)
{
    std::vector<uint32_t> out(u32Count(file, attr, maxCount, what));
    if (H5Aread(attr, H5T_NATIVE_UINT32, out.data()) < 0)
        throwReadError("Could not read " + what);
    return out;
}

size_t readU32s(const H5File& file, hid_t attr, uint32_t* out, size_t maxCount, const std::string& what)
{
    const size_t n = u32Count(file, attr, maxCount, what);
    if (H5Aread(attr, H5T_NATIVE_UINT32, out) < 0)
        throwReadError("Could not read " + what);
    return n;
}

void readNumber(hid_t attr, hid_t type, void* out, const std::string& what)
{
    Hid stored;
    const Shape s = attributeShape(attr, stored, what, kClassAndSize);
    if ((s.typeClass != H5T_INTEGER && s.typeClass != H5T_FLOAT) || s.points != 1)
        throwReadError(what + " is not a single number");
    if (H5Aread(attr, type, out) < 0)
        throwReadError("Could not read " + what);
}

std::vector<unsigned char> readNumbers(
    const H5File& file, hid_t attr, hid_t type, size_t valueBytes, const std::string& what)
{
    Hid stored;
    const Shape s = attributeShape(attr, stored, what, kClassAndSize);
    if ((s.typeClass != H5T_INTEGER && s.typeClass != H5T_FLOAT) || s.points == 0)
        throwReadError(what + " holds no numbers");
    checkBytes(file, s.points, std::max(valueBytes, s.typeBytes), what);
    std::vector<unsigned char> out(static_cast<size_t>(s.points) * valueBytes);
    if (H5Aread(attr, type, out.data()) < 0)
        throwReadError("Could not read " + what);
    return out;
}

PodShape podShape(
    const H5File& file, hid_t obj, bool attribute, AbcA::PlainOldDataType pod, const std::string& what)
{
    PodShape out;
    const Shape s =
        attribute ? attributeShape(obj, out.type, what, kAllDetails) : datasetShape(obj, out.type, what);
    if (s.variable)
        throwReadError(what + " holds variable-length data");
    bool fits = false;
    switch (pod) {
    case AbcA::kStringPOD:
        // 8-bit characters; a one-string attribute may be a fixed-length string.
        fits = (s.typeClass == H5T_INTEGER && s.typeBytes == 1) ||
            (attribute && s.typeClass == H5T_STRING && s.spaceClass == H5S_SCALAR);
        break;
    case AbcA::kWstringPOD:
        fits = s.typeClass == H5T_INTEGER && s.typeBytes == 4;
        break;
    case AbcA::kFloat16POD:
    case AbcA::kFloat32POD:
    case AbcA::kFloat64POD:
        fits = s.typeClass == H5T_FLOAT && s.typeBytes == AbcA::podNumBytes(pod);
        break;
    case AbcA::kBooleanPOD:
        fits = s.typeClass == H5T_INTEGER && s.typeBytes == 1;
        break;
    case AbcA::kUint8POD:
    case AbcA::kUint16POD:
    case AbcA::kUint32POD:
    case AbcA::kUint64POD:
        fits = s.typeClass == H5T_INTEGER && s.typeBytes == AbcA::podNumBytes(pod) && s.sign == H5T_SGN_NONE;
        break;
    case AbcA::kInt8POD:
    case AbcA::kInt16POD:
    case AbcA::kInt32POD:
    case AbcA::kInt64POD:
        fits = s.typeClass == H5T_INTEGER && s.typeBytes == AbcA::podNumBytes(pod) && s.sign == H5T_SGN_2;
        break;
    default:
        break;
    }
    if (!fits)
        throwReadError("File DataType clash for " + what);
    // Values are read as stored: they must be stored as we hold them.
    if (s.typeBytes > 1 && s.typeClass != H5T_STRING && s.order != H5T_ORDER_LE)
        throwReadError(what + " is not stored little-endian");
    if (s.typeClass == H5T_STRING) {
        out.points = s.typeBytes;
        out.valueBytes = 1;
    } else {
        out.points = s.points;
        out.valueBytes = s.typeBytes;
    }
    checkBytes(file, out.points, out.valueBytes, what);
    return out;
}

void readAll(hid_t obj, bool attribute, const PodShape& shape, void* dst, const std::string& what)
{
    if (shape.points == 0)
        return;
    const herr_t status = attribute ? H5Aread(obj, shape.type.get(), dst)
                                    : H5Dread(obj, shape.type.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, dst);
    if (status < 0)
        throwReadError("Could not read " + what);
}

} // namespace AbcCoreHDF5
} // namespace zabc
