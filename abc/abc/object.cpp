/*
 * Builds the navigable object tree over an archive reader: each IObject holds the archive, the
 * reader it reads from and, for an instance, the instance object kept apart in m_proxy. Children
 * are opened by name or index through openChild, which derives the child's path, depth and chain
 * of instance roots from its parent and, when the metadata marks an instance, redirects it to its
 * target through resolveInstance. Any read failure there is caught and leaves an invalid object
 * whose reason sits in the archive's error log.
 */
#include "abc/abc/object.h"

#include "abc/abc/guarded_call.h"
#include "abc/abc/typed_properties.h"
#include "abc/abca/limits.h"
#include "abc/util/error.h"

namespace zabc {
namespace Abc {

namespace {
const ObjectHeader& emptyObjectHeader()
{
    static const ObjectHeader h;
    return h;
}
const std::string& emptyString()
{
    static const std::string s;
    return s;
}
// True when the object named inner is outer or lies below it.
bool holds(const std::string& outer, const std::string& inner)
{
    // A prefix match that must end on a path boundary: "/a/b" holds "/a/b" and "/a/b/c" but not
    // "/a/bc".
    return inner.size() >= outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
        (inner.size() == outer.size() || inner[outer.size()] == '/');
}
} // namespace

IObject::IObject(AbcA::ArchiveReaderPtr archive)
    : m_archive(std::move(archive))
{
    if (!m_archive)
        return;
    m_reader = m_archive->getTop();
    m_ownHeader = m_reader->getHeaderPtr();
    // The top object's path is the root, which openChild tests so that its children's paths get no
    // doubled slash.
    m_fullName = "/";
}

IObject::IObject(const IObject& parent, const std::string& childName)
{
    if (!parent.m_reader)
        return;
    const long i = parent.m_reader->findChild(childName);
    if (i >= 0)
        openChild(parent, static_cast<size_t>(i));
}

IObject::IObject(const IObject& parent, size_t index)
{
    if (parent.m_reader && index < parent.m_reader->getNumChildren())
        openChild(parent, index);
}

void IObject::openChild(const IObject& parent, size_t index)
{
    // Set before the guarded part and kept after a failure, so an invalid child still reports the
    // error through getErrorText.
    m_archive = parent.m_archive;
    const bool opened = guardedCall(m_archive->errorLog(), "IObject", [&] {
        m_reader = parent.m_reader->getChild(index);
        m_ownHeader = m_reader->getHeaderPtr();
        const std::string& childName = m_ownHeader->getName();
        // Under "/" child "a" becomes "/a"; under "/a" child "b" becomes "/a/b". Below an instance
        // this is the instanced path, not the stored one.
        m_fullName = parent.m_fullName == "/" ? "/" + childName : parent.m_fullName + "/" + childName;
        // An object lies below an instance when its parent does or its parent is itself an
        // instance root.
        m_instanceDescendant = parent.m_instanceDescendant || parent.m_proxy != nullptr;
        m_instances = parent.m_instances;
        m_depth = parent.m_depth + 1;
        // Instances of instances can nest far deeper than any stored tree;
        // a walker that recurses must not be led through them without end.
        if (m_depth > AbcA::kMaxGroupDepth)
            throwReadError("Object " + m_fullName + " nests deeper than " +
                std::to_string(AbcA::kMaxGroupDepth) + " objects through its instances");
        if (m_ownHeader->getMetaData().get("isInstance") == "1")
            resolveInstance();
    });
    if (!opened) {
        // A throw can come after m_reader or m_proxy were set; clearing both makes the whole child
        // invalid.
        m_reader.reset();
        m_proxy.reset();
    }
}

void IObject::resolveInstance()
{
    // The source path is read from the instance's own properties.
    ICompoundProperty props(m_reader->getProperties());
    IStringProperty source(props, ".instanceSource", kNoMatching);
    if (!source.valid() || !source.get(m_instanceSource))
        throwReadError("Instance " + m_fullName + " has no readable .instanceSource (" +
            m_archive->errorLog()->lastError() + ")");

    // The walk starts at the top and skips empty components, so "/a//b" and "a/b" both reach child
    // b of child a.
    AbcA::ObjectReaderPtr target = m_archive->getTop();
    size_t pos = 0;
    const std::string& path = m_instanceSource;
    while (pos < path.size()) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos)
            end = path.size();
        if (end > pos) {
            const long i = target->findChild(path.substr(pos, end - pos));
            if (i < 0)
                throwReadError("Instance source " + path + " does not exist");
            target = target->getChild(static_cast<size_t>(i));
        }
        pos = end + 1;
    }
    const std::string& targetName = target->getHeader().getFullName();
    // Refusing a target that is itself an instance means a resolution never leads on to another.
    if (target->getHeader().getMetaData().get("isInstance") == "1")
        throwReadError("Instance source " + path + " is an instance itself");
    // The instance's stored full name, not m_fullName, is compared, because the target's name is a
    // stored one too.
    const std::string& ownName = m_ownHeader->getFullName();
    if (targetName == "/" || holds(targetName, ownName))
        throwReadError("Instance source " + path + " is an ancestor of the instance");
    // Below the target the walk would come back to an instance root it
    // passed on its way here, and from there to this instance again.
    for (const InstanceLink* link = m_instances.get(); link; link = link->up.get())
        if (holds(targetName, link->name))
            throwReadError("Instance source " + path + " of " + ownName + " holds the instance " +
                link->name + " that leads to it: an instance cycle");
    // A new head pointing at the parent's chain, so siblings share their common tail and no link
    // is ever changed.
    m_instances = std::make_shared<const InstanceLink>(InstanceLink {ownName, m_instances});
    m_proxy = m_reader;
    // From here header, properties and children come from the target, while getName still reads
    // the instance's own header.
    m_reader = target;
}

const ObjectHeader& IObject::getHeader() const
{
    return m_reader ? m_reader->getHeader() : emptyObjectHeader();
}

const std::string& IObject::getName() const
{
    return m_ownHeader && m_reader ? m_ownHeader->getName() : emptyString();
}

const std::string& IObject::getFullName() const
{
    return m_reader ? m_fullName : emptyString();
}

size_t IObject::getNumChildren() const
{
    return m_reader ? m_reader->getNumChildren() : 0;
}

const ObjectHeader& IObject::getChildHeader(size_t i) const
{
    if (!m_reader || i >= m_reader->getNumChildren())
        return emptyObjectHeader();
    return m_reader->getChildHeader(i);
}

const ObjectHeader* IObject::getChildHeader(const std::string& name) const
{
    if (!m_reader)
        return nullptr;
    const long i = m_reader->findChild(name);
    // For an instance the lookup runs on the target, so the children found are the target's.
    return i < 0 ? nullptr : &m_reader->getChildHeader(static_cast<size_t>(i));
}

IObject IObject::getChild(size_t i) const
{
    return IObject(*this, i);
}

IObject IObject::getChild(const std::string& name) const
{
    return IObject(*this, name);
}

ICompoundProperty IObject::getProperties() const
{
    if (!m_reader)
        return ICompoundProperty();
    ICompoundProperty props;
    // A failure is logged and leaves props invalid instead of throwing.
    guardedCall(m_archive->errorLog(), "IObject::getProperties",
        [&] { props = ICompoundProperty(m_reader->getProperties()); });
    return props;
}

bool IObject::getPropertiesHash(Util::Digest& out) const
{
    if (!m_reader)
        return false;
    const unsigned char* hash = m_reader->propertiesHash();
    if (!hash)
        return false;
    std::memcpy(out.d, hash, 16);
    return true;
}

bool IObject::getChildrenHash(Util::Digest& out) const
{
    if (!m_reader)
        return false;
    const unsigned char* hash = m_reader->childrenHash();
    if (!hash)
        return false;
    std::memcpy(out.d, hash, 16);
    return true;
}

IObject IObject::getInstanceProxy() const
{
    IObject raw;
    if (!m_proxy)
        return raw;
    // The copy reads the instance object itself; its m_proxy stays null, so it is not an instance
    // root, and its instance source is empty.
    raw.m_archive = m_archive;
    raw.m_reader = m_proxy;
    raw.m_ownHeader = m_ownHeader;
    raw.m_fullName = m_fullName;
    raw.m_instanceDescendant = m_instanceDescendant;
    raw.m_instances = m_instances;
    raw.m_depth = m_depth;
    return raw;
}

std::string IObject::getErrorText() const
{
    return m_archive ? m_archive->errorLog()->lastError() : std::string();
}

} // namespace Abc
} // namespace zabc
