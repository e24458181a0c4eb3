#pragma once
// Reader of one object group of an HDF5 archive: its metadata is the
// attribute .prop.meta, its properties the compound .prop, every other link
// (in creation order) a child object.
#include "abc/abca/abstract_readers.h"
#include "abc/core_hdf5/h5_file.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace zabc {
namespace AbcCoreHDF5 {

class ObjectReader : public AbcA::ObjectReader {
public:
    // The object stored as group, whose parent groups are parentPath.
    ObjectReader(H5FilePtr file, AbcA::ObjectHeaderPtr header, H5GroupPtr group, const GroupPath& parentPath);

    const AbcA::ObjectHeader& getHeader() const override { return *m_header; }
    const AbcA::ObjectHeaderPtr& getHeaderPtr() const override { return m_header; }
    size_t getNumChildren() const override { return m_children.size(); }
    const AbcA::ObjectHeader& getChildHeader(size_t i) const override { return *m_children[i].header; }
    long findChild(const std::string& name) const override;
    AbcA::ObjectReaderPtr getChild(size_t i) const override;
    AbcA::CompoundPropertyReaderPtr getProperties() const override;
    // HDF5 archives store no hashes.
    const unsigned char* propertiesHash() const override { return nullptr; }
    const unsigned char* childrenHash() const override { return nullptr; }
    AbcA::ErrorLog* errorLog() const override { return &m_file->errors; }

    // The metadata of the object stored as group.
    static AbcA::MetaData readMetaData(
        const H5File& file, const H5Group& group, AbcA::MetaDataSharer* sharer = nullptr);

private:
    struct Child {
        AbcA::ObjectHeaderPtr header;
        // The child's group as its reader needs it, listed while its header
        // was read for its metadata (H5Group::listedLinks; address
        // HADDR_UNDEF where it was not): made from this, the reader never
        // opens the group again. A wide object's children are walked into
        // long after their headers were read here, and by then the
        // library's bounded cache had let them go: every header was read
        // from the file and decoded twice. Where the only link is the
        // properties', their address alone is kept; any other table is
        // kept whole, as the group the reader gets.
        haddr_t address = HADDR_UNDEF;
        haddr_t properties = HADDR_UNDEF;
        bool firstReach = true;
        H5GroupPtr group;
        // Held by whoever walks the child: its groups stay open no longer.
        mutable std::weak_ptr<AbcA::ObjectReader> reader;
    };
    // Lists the links of the child's group, open for its metadata, into c
    // where they are few enough to keep (namesLeft: how many more names the
    // children's tables may keep).
    void listChild(Child& c, const H5Group& group, const std::string& name, size_t& namesLeft) const;
    // The group of child c as listed by listChild.
    H5GroupPtr listedGroup(const Child& c) const;
    H5FilePtr m_file;
    AbcA::ObjectHeaderPtr m_header;
    H5GroupPtr m_group;
    GroupPath m_path;
    // One for each link of the group but the properties' own; a child is
    // found by name through the group's table of links (a table of their
    // own took 7 MB for an object of 100,000 children).
    std::vector<Child> m_children;
    long m_propertiesLink = -1;
    // Held weakly, as the children are.
    mutable std::weak_ptr<AbcA::CompoundPropertyReader> m_properties;
};

} // namespace AbcCoreHDF5
} // namespace zabc
