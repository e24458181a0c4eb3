/*
 * Reads one object's group. Child 0 is its properties group, children 1 to n-2 are its child
 * objects' groups, and the last child is a header block with their names and metadata followed by
 * two 16-byte hashes. The constructor extends the group path, charges the archive's budget, and
 * parses and checks the headers, so a constructed reader always holds exactly n-2 uniquely named
 * headers. getChild and getProperties make readers on demand under m_mutex and cache them weakly.
 * They pass down this reader's path and first flag, so each deeper reach is checked against cycles
 * and charged in turn.
 */
#include "abc/core_ogawa/object_reader.h"

#include "abc/core_ogawa/byte_cursor.h"
#include "abc/util/error.h"

#include <algorithm>

namespace zabc {
namespace AbcCoreOgawa {

using namespace AbcA;

ObjectReader::ObjectReader(ArchiveDataPtr archive, ObjectHeaderPtr header, uint64_t groupOffset,
    uint64_t refAt, const GroupPath& parentPath, bool parentFirst)
    : m_archive(std::move(archive))
    , m_header(std::move(header))
{
    if (groupOffset == Ogawa::kEmptyGroup || (groupOffset & Ogawa::kDataBit))
        throwReadError("Object " + m_header->getFullName() + " has no group");
    // The path is extended before the budget is charged, so a cycle or too deep a tree throws
    // without charging anything.
    m_path = extendGroupPath(parentPath, groupOffset);
    const ArchiveData::Reach reach = m_archive->reachGroup(groupOffset, refAt, parentFirst);
    m_first = reach.first;
    m_group = Ogawa::IGroup(m_archive->stream, groupOffset);
    const size_t n = m_group.numChildren();
    // At least the properties group and the header block must be present, in their places.
    if (n < 2 || !m_group.isChildGroup(0) || !m_group.isChildData(n - 1))
        throwReadError("Object " + m_header->getFullName() + " is not laid out as an object");

    const Ogawa::IData block = m_group.childData(m_archive->stream, n - 1);
    // The last 32 bytes are the hashes, and the child headers are parsed from the bytes before
    // them.
    if (block.size() < 32)
        throwReadError("Object " + m_header->getFullName() + " has a short header block");
    // The block is charged before it is read, so a block past the budget throws before its bytes
    // are copied.
    m_archive->countHeaderBlock(block.size(), reach);
    BlockBytes raw(block.size());
    block.read(*m_archive->stream, 0, raw.data(), raw.size());
    std::copy(raw.data() + raw.size() - 32, raw.data() + raw.size(), m_hashes);

    const std::string& own = m_header->getFullName();
    // Full names keep prefixSize-1 characters of the own name, none for the root. For example,
    // "/a" gives a prefix size of 3 and the child "b" becomes "/a/b", while under "/" it becomes
    // "/b".
    const size_t prefixSize = own == "/" ? 1 : own.size() + 1;
    // Each header takes at least six bytes of the block.
    m_children.reserve(std::min<size_t>(n - 2, raw.size() / 6));
    ByteCursor c(raw.data(), raw.size() - 32);
    while (!c.atEnd()) {
        // An entry is a u32 name length, the name and a u8 metadata index, where 255 means a u32
        // length and the metadata text follow inline.
        const uint32_t nameLen = c.u32();
        std::string name = c.str(nameLen);
        if (name.empty() || name.find('/') != std::string::npos)
            throwReadError("Object " + own + " has a child with an invalid name");
        // More headers than child groups throws here, and fewer throws after the loop.
        if (m_children.size() == n - 2)
            throwReadError("Object " + own + " headers do not match its children");
        const uint8_t metaIndex = c.u8();
        MetaData md;
        if (metaIndex == 255) {
            const uint32_t mdLen = c.u32();
            md = MetaData::parse(c.str(mdLen));
        } else {
            md = m_archive->metaDataAt(metaIndex);
        }
        std::string fullName;
        fullName.reserve(prefixSize + name.size());
        fullName.append(own, 0, prefixSize - 1).append(1, '/').append(name);
        Child child;
        child.header = std::make_shared<ObjectHeader>(std::move(name), std::move(fullName), std::move(md));
        m_children.push_back(std::move(child));
    }
    if (m_children.size() != n - 2)
        throwReadError("Object " + own + " headers do not match its children");
    // Sorting puts equal names side by side, so comparing neighbours finds any duplicate.
    // findChild's binary search relies on this order.
    m_byName = sortedByName(m_children.size(),
        [this](size_t i) -> const std::string& { return m_children[i].header->getName(); });
    for (size_t k = 1; k < m_byName.size(); ++k)
        if (m_children[m_byName[k - 1]].header->getName() == m_children[m_byName[k]].header->getName())
            throwReadError(
                "Object " + own + " has two children named " + m_children[m_byName[k]].header->getName());
    // Child i's group is group child i+1, after the properties group.
    for (size_t i = 0; i < m_children.size(); ++i)
        if (!m_group.isChildGroup(i + 1))
            throwReadError("Child " + m_children[i].header->getName() + " is not stored as a group");
}

long ObjectReader::findChild(const std::string& name) const
{
    return findByName(
        m_byName, name, [this](size_t i) -> const std::string& { return m_children[i].header->getName(); });
}

AbcA::ObjectReaderPtr ObjectReader::getChild(size_t i) const
{
    if (i >= m_children.size())
        throwReadError("Child index out of range");
    // The lock is held while the reader is made, so two threads asking for the same child share
    // one reader.
    std::lock_guard<std::mutex> lock(m_mutex);
    const Child& c = m_children[i];
    if (ObjectReaderPtr kept = c.reader.lock())
        return kept;
    // Made apart from its count block: a child that is gone keeps only that
    // small block alive through the weak reference here.
    ObjectReaderPtr made(new ObjectReader(m_archive, c.header, m_group.childRef(i + 1),
        childRefPosition(m_group.offset(), i + 1), m_path, m_first));
    c.reader = made;
    return made;
}

AbcA::CompoundPropertyReaderPtr ObjectReader::getProperties() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (CompoundPropertyReaderPtr kept = m_properties.lock())
        return kept;
    auto header =
        std::make_shared<PropertyHeader>("", kCompoundProperty, m_header->getMetaData(), DataType(), nullptr);
    // The top compound gets an unnamed header that carries the object's metadata, and it is read
    // from group child 0.
    CompoundPropertyReaderPtr made(new CompoundPropertyReader(m_archive, std::move(header),
        m_group.childRef(0), childRefPosition(m_group.offset(), 0), m_path, m_first));
    m_properties = made;
    return made;
}

} // namespace AbcCoreOgawa
} // namespace zabc
