/*
 * Opens one object group and decodes its trailing header block into child headers, then opens
 * children and the property compound on first use. The group holds the compound at child 0, one
 * group per child object after it, and the header block last, which ends in 32 bytes of hashes.
 * Each group and block is charged to the archive's budget before it is read. Opened readers are
 * cached under m_mutex, so concurrent callers share one reader.
 */
#include "abc/core/object_reader.h"

#include "abc/core/byte_cursor.h"
#include "abc/util/error.h"

namespace zabc {
namespace AbcCoreOgawa {

using namespace AbcA;

ObjectReader::ObjectReader(
    ArchiveDataPtr archive, ObjectHeaderPtr header, uint64_t groupOffset, const GroupPath& parentPath)
    : m_archive(std::move(archive))
    , m_header(std::move(header))
{
    if (groupOffset == Ogawa::kEmptyGroup || (groupOffset & Ogawa::kDataBit))
        throwReadError("Object " + m_header->getFullName() + " has no group");
    m_path = extendGroupPath(parentPath, groupOffset);
    // This is charged before IGroup reads the group's child table.
    m_archive->countGroupAt(groupOffset);
    m_group = Ogawa::IGroup(m_archive->stream, groupOffset);
    const size_t n = m_group.numChildren();
    // With n = 5, child 0 is the compound, children 1 to 3 are objects and child 4 is the header
    // block.
    if (n < 2 || !m_group.isChildGroup(0) || !m_group.isChildData(n - 1))
        throwReadError("Object " + m_header->getFullName() + " is not laid out as an object");

    const Ogawa::IData block = m_group.childData(m_archive->stream, n - 1);
    if (block.size() < 32)
        throwReadError("Object " + m_header->getFullName() + " has a short header block");
    m_archive->countHeaderBlock(block.size());
    std::vector<unsigned char> raw(static_cast<size_t>(block.size()));
    block.read(*m_archive->stream, 0, raw.data(), raw.size());
    // The last 32 bytes are the hashes, so the cursor stops before them.
    std::copy(raw.end() - 32, raw.end(), m_hashes);

    const std::string prefix = m_header->getFullName() == "/" ? "/" : m_header->getFullName() + "/";
    ByteCursor c(raw.data(), raw.size() - 32);
    while (!c.atEnd()) {
        const uint32_t nameLen = c.u32();
        std::string name = c.str(nameLen);
        if (name.empty() || name.find('/') != std::string::npos)
            throwReadError("Object " + m_header->getFullName() + " has a child with an invalid name");
        // Index 255 means the metadata is stored inline; any other index refers to the archive's
        // table, and metaDataAt throws when it is out of range.
        const uint8_t metaIndex = c.u8();
        MetaData md;
        if (metaIndex == 255) {
            const uint32_t mdLen = c.u32();
            md = MetaData::parse(c.str(mdLen));
        } else {
            md = m_archive->metaDataAt(metaIndex);
        }
        std::string fullName = prefix + name;
        Child child;
        child.header = std::make_shared<ObjectHeader>(std::move(name), std::move(fullName), std::move(md));
        m_children.push_back(std::move(child));
    }
    // There must be one header for each group between the compound and the block, which is n - 2.
    if (m_children.size() != n - 2)
        throwReadError("Object " + m_header->getFullName() + " headers do not match its children");
    m_childIndex.reserve(m_children.size());
    for (size_t i = 0; i < m_children.size(); ++i)
        if (!m_childIndex.emplace(m_children[i].header->getName(), i).second)
            throwReadError("Object " + m_header->getFullName() + " has two children named " +
                m_children[i].header->getName());
    // Child i is stored at group slot i + 1.
    for (size_t i = 0; i < m_children.size(); ++i)
        if (!m_group.isChildGroup(i + 1))
            throwReadError("Child " + m_children[i].header->getName() + " is not stored as a group");
}

long ObjectReader::findChild(const std::string& name) const
{
    const auto it = m_childIndex.find(name);
    return it == m_childIndex.end() ? -1 : static_cast<long>(it->second);
}

AbcA::ObjectReaderPtr ObjectReader::getChild(size_t i) const
{
    if (i >= m_children.size())
        throwReadError("Child index out of range");
    std::lock_guard<std::mutex> lock(m_mutex);
    Child& c = m_children[i];
    if (!c.reader)
        c.reader = std::make_shared<ObjectReader>(m_archive, c.header, m_group.childRef(i + 1), m_path);
    return c.reader;
}

AbcA::CompoundPropertyReaderPtr ObjectReader::getProperties() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_properties) {
        // The top compound has no name and shares the object's metadata.
        auto header = std::make_shared<PropertyHeader>(
            "", kCompoundProperty, m_header->getMetaData(), DataType(), nullptr);
        m_properties =
            std::make_shared<CompoundPropertyReader>(m_archive, header, m_group.childRef(0), m_path);
    }
    return m_properties;
}

} // namespace AbcCoreOgawa
} // namespace zabc
