#pragma once
// Reader of one object group: its child headers, its children and its top
// compound property, opened on first use and kept.
#include "abc/core/abstract_readers.h"
#include "abc/core/archive_data.h"
#include "abc/core/headers.h"
#include "abc/core/property_readers.h"
#include "abc/ogawa/i_group.h"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace zabc {
namespace AbcCoreOgawa {

class ObjectReader;
using ObjectReaderPtr = std::shared_ptr<ObjectReader>;
using ObjectHeaderPtr = std::shared_ptr<const AbcA::ObjectHeader>;

class ObjectReader : public AbcA::ObjectReader {
public:
    ObjectReader(
        ArchiveDataPtr archive, ObjectHeaderPtr header, uint64_t groupOffset, const GroupPath& parentPath);

    const AbcA::ObjectHeader& getHeader() const override { return *m_header; }
    const ObjectHeaderPtr& getHeaderPtr() const override { return m_header; }
    size_t getNumChildren() const override { return m_children.size(); }
    const AbcA::ObjectHeader& getChildHeader(size_t i) const override { return *m_children[i].header; }
    const ObjectHeaderPtr& getChildHeaderPtr(size_t i) const { return m_children[i].header; }
    // -1 when there is no child of that name.
    long findChild(const std::string& name) const override;
    // Opens child i (kept for later calls); throws when it is damaged.
    AbcA::ObjectReaderPtr getChild(size_t i) const override;
    // The top compound; throws when it is damaged.
    AbcA::CompoundPropertyReaderPtr getProperties() const override;

    // The two 16-byte hashes stored after the child headers.
    const unsigned char* propertiesHash() const override { return m_hashes; }
    const unsigned char* childrenHash() const override { return m_hashes + 16; }
    const ArchiveDataPtr& archive() const { return m_archive; }
    AbcA::ErrorLog* errorLog() const override { return m_archive.get(); }

private:
    struct Child {
        ObjectHeaderPtr header;
        ObjectReaderPtr reader;
    };
    ArchiveDataPtr m_archive;
    ObjectHeaderPtr m_header;
    GroupPath m_path;
    Ogawa::IGroup m_group;
    unsigned char m_hashes[32] = {};
    mutable std::mutex m_mutex;
    mutable std::vector<Child> m_children;
    // Name lookup for objects with many children (built once, read-only after).
    std::unordered_map<std::string, size_t> m_childIndex;
    mutable CompoundPropertyReaderPtr m_properties;
};

} // namespace AbcCoreOgawa
} // namespace zabc
