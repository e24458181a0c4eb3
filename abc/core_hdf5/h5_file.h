#pragma once
// What every reader of one HDF5 archive shares (the open file, its size, the
// time samplings, the error log) and the reading of groups and attributes.
//
// Every byte of the file is untrusted, and libhdf5 itself is not safe on
// every damaged file: names are listed in one pass whose callback never
// throws through the library, and every size and count the library reports
// is checked against the file's size before anything is allocated for it.
// Callers hold H5Lock.
#include "abc/abca/data_type.h"
#include "abc/abca/error_log.h"
#include "abc/abca/metadata.h"
#include "abc/abca/time_sampling.h"
#include "abc/core_hdf5/h5_lock.h"
#include "abc/util/place_index.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace zabc {
namespace AbcCoreHDF5 {

class H5File {
public:
    std::string name;
    Hid file;
    // Bytes of the file: no sample, name or table read from it may be larger.
    uint64_t size = 0;
    // Where the library's addresses count from (the end of the user block);
    // HADDR_UNDEF when the file's creation properties could not be read.
    haddr_t userBlock = HADDR_UNDEF;
    AbcA::BasicErrorLog errors;
    // Entry 0 is the default sampling; null where a stored one is not valid.
    std::vector<AbcA::TimeSamplingPtr> timeSamplings;
    std::vector<AbcA::index_t> maxSamples;
    // Whether any array sample's key was asked for: a reader that asks for
    // one asks for every sample's (ArrayPropertyReader::openSample).
    bool keysAsked = false;
    // The metadata texts of property headers met in the archive, each
    // parsed once (short ones only, MetaDataSharer::kMaxKept of them).
    AbcA::MetaDataSharer metaData;

    // The sampling of a stored index; throws when absent or not valid.
    const AbcA::TimeSamplingPtr& timeSamplingAt(uint64_t index) const;

    // The budget of the attribute and link tables the readers list. Readers
    // are freed as a walk moves on and made again when it comes back, so
    // the budget charges the groups of the file, not the readers: a sound
    // archive reaches each group through one link only (its parent's group
    // and its name), and however often a walk comes back that way it costs
    // nothing more. A group reached through another link, or below such a
    // reach, is shared, and is charged every time: a tree that multiplies
    // itself runs out.
    //
    // Which link reached a group first is remembered only once the tables
    // listed add up to more than the file can hold (a first walk of a sound
    // archive never gets there, and keeps nothing); from then on each group
    // is charged once, and shared reaches on a budget of their own.
    //
    // Accounts for a table of entries about to be listed on the group at
    // address, linked as name (listed as lists, H5Group::Lists) from the
    // group at parent, whose own reach was first (parentFirst); answers
    // whether this reach is a first one, and throws when the budget runs
    // out. Callers hold H5Lock.
    bool reachGroup(haddr_t address, haddr_t parent, const std::string& name, unsigned lists,
        bool parentFirst, uint64_t entries);

private:
    struct Link {
        haddr_t parent;
        unsigned lists;
        std::string name;
    };
    void countTracked(uint64_t& spent, uint64_t bytes);

    uint64_t m_untrackedBytes = 0;
    bool m_tracking = false;
    // Group address -> the link that reached it first.
    std::unordered_map<haddr_t, Link> m_firstLink;
    uint64_t m_firstBytes = 0;
    uint64_t m_sharedBytes = 0;
};

using H5FilePtr = std::shared_ptr<H5File>;

// Addresses of the groups from the root down to a reader's own group: a
// group linked below itself would make the tree endless.
using GroupPath = std::vector<haddr_t>;

// The names of one location's attributes or links, in creation order where
// the file keeps it (else in name order). libhdf5 lists attributes through a
// table of all of them that it builds and releases again, and that release
// is where it crashes on some damaged attribute messages (no listing call
// avoids it); so attributes are listed only where their names are not
// known (the properties of a compound), and found by name everywhere else.
class NameTable {
public:
    enum Kind { kAttributes, kLinks };
    NameTable() = default;
    // Lists the count names the location declares (count()); dense: the
    // links are a group's dense storage with an index of their creation
    // order (count() says).
    NameTable(hid_t loc, Kind kind, hsize_t count, bool dense = false);
    // A table listed before: its names in order and where each leads.
    NameTable(std::vector<std::string> names, std::vector<haddr_t> addresses);

    // How many names the location declares; throws when the file could not
    // hold them. For links, dense says whether the group keeps them in its
    // dense storage (a heap of links with indexes) with an index of their
    // creation order.
    static hsize_t count(const H5File& file, hid_t loc, Kind kind, bool* dense = nullptr);
    // The same check of a count already read.
    static hsize_t checkedCount(const H5File& file, hsize_t count);

    const std::vector<std::string>& names() const { return m_names; }
    bool has(const std::string& name) const { return indexOf(name) >= 0; }
    // The place of the name in names(); -1 for none.
    long indexOf(const std::string& name) const;
    // Where the link of that name leads, for a hard link; HADDR_UNDEF for
    // any other link or name.
    haddr_t address(const std::string& name) const { return addressAt(indexOf(name)); }
    // The same of the name at place i of names() (-1 for none).
    haddr_t addressAt(long i) const
    {
        return i < 0 || static_cast<size_t>(i) >= m_addresses.size() ? HADDR_UNDEF
                                                                     : m_addresses[static_cast<size_t>(i)];
    }

private:
    // Indexes the names; false, with the name, where one is there twice.
    bool indexNames(std::string& duplicate);

    std::vector<std::string> m_names;
    // The places of the names in names() by their hashes: a map made an
    // entry and another copy of every name of every group listed, and
    // freed them with the group.
    PlaceIndex m_index;
    std::vector<haddr_t> m_addresses;
};

// An open group; the names of its links and attributes are listed where
// its reader walks them (an object's children, a compound's properties),
// and looked up one by one elsewhere.
struct H5Group {
    enum Lists : unsigned { kNoLists = 0, kListLinks = 1, kListAttributes = 2 };
    Hid id;
    haddr_t address = HADDR_UNDEF;
    // Reached through the first link to each group on the way down
    // (H5File::reachGroup).
    bool firstReach = true;
    bool listedLinks = false;
    NameTable links;
    bool listedAttributes = false;
    NameTable attributes;

    bool hasLink(const std::string& name) const;
    bool hasAttribute(const std::string& name) const;
    // Throw when absent or unreadable.
    Hid openAttribute(const std::string& name) const;
    Hid openLink(const std::string& name) const;
    // An absent link gives an invalid handle; an unreadable one throws.
    Hid openLinkIfAny(const std::string& name) const;
};
using H5GroupPtr = std::shared_ptr<const H5Group>;

// Attributes of any object, by name.
bool hasAttribute(hid_t loc, const std::string& name);
Hid openAttribute(hid_t loc, const std::string& name);

// The group linked as name from parent (a group of path); throws when it is
// not a group, lies on path (a cycle) or nests too deep. lists says which
// of its names to list (H5Group::Lists).
H5GroupPtr openGroup(
    H5File& file, const H5Group& parent, const std::string& name, const GroupPath& path, unsigned lists);
// As openGroup, but null when parent has no link of that name.
H5GroupPtr openGroupIfAny(
    H5File& file, const H5Group& parent, const std::string& name, const GroupPath& path, unsigned lists);
// The root group of the file.
H5GroupPtr openRoot(H5File& file);
GroupPath extendPath(const GroupPath& path, haddr_t address);

// Attribute contents. Each checks the stored type and shape first.
// A string attribute (metadata): fixed-length strings or 8-bit characters.
std::string readString(const H5File& file, hid_t attr, const std::string& what);
// Up to maxCount integers as u32 (property info, dimensions).
std::vector<uint32_t> readU32s(const H5File& file, hid_t attr, size_t maxCount, const std::string& what);
// The same into out (room for maxCount); how many there are.
size_t readU32s(const H5File& file, hid_t attr, uint32_t* out, size_t maxCount, const std::string& what);
// One integer or float value, converted to type (e.g. H5T_NATIVE_DOUBLE).
void readNumber(hid_t attr, hid_t type, void* out, const std::string& what);
// Every value of a numeric attribute (at least one), converted to type of
// valueBytes bytes each.
std::vector<unsigned char> readNumbers(
    const H5File& file, hid_t attr, hid_t type, size_t valueBytes, const std::string& what);

// The stored type and size of an attribute or dataset holding values of
// POD pod: little-endian file types of the POD's class and size, 8-bit or
// 32-bit characters for strings (fixed-length strings for a one-string
// attribute). points is the number of stored values (characters for
// strings), 0 for an empty dataset; their bytes are checked against the
// file's size.
struct PodShape {
    uint64_t points = 0;
    size_t valueBytes = 0;
    Hid type;
};
PodShape podShape(
    const H5File& file, hid_t obj, bool attribute, AbcA::PlainOldDataType pod, const std::string& what);
// Reads every stored value as stored into dst (points x valueBytes bytes).
void readAll(hid_t obj, bool attribute, const PodShape& shape, void* dst, const std::string& what);

} // namespace AbcCoreHDF5
} // namespace zabc
