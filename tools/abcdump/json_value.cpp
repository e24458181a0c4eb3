/*
 * Builds and writes JSON: JsonValue holds a tree whose numbers keep their formatted text, and
 * write lays it out with two-space indents, putting arrays without nested containers on one line.
 * JsonSink gives the same text incrementally: open pushes a frame per container, startItem writes
 * the deferred opening bracket or a separator, then the padding and key, before each item, and end
 * writes the closing bracket at the frame's indent. Without a stream the sink instead adds each
 * value to its parent through the frame's pointer, so tree() holds the document. Containers must
 * be begun and ended in nested order, with key set before each value inside an object.
 */
#include "tools/abcdump/json_value.h"

#include "text/shown_text.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string_view>

namespace zabc {
namespace dump {

namespace {
std::string formatDouble(double d, int digits)
{
    if (std::isnan(d))
        return "NaN";
    if (std::isinf(d))
        return d > 0 ? "Infinity" : "-Infinity";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", digits, d);
    return buf;
}

} // namespace

void JsonValue::writeString(std::ostream& os, const std::string& s)
{
    // Names and texts come from the file: written by the tree's rule, so
    // that the dump stays UTF-8, holds nothing a terminal acts on and reads
    // back as the name it was. Runs of characters that need no escape go
    // out whole: a dump is mostly names and numbers.
    ztext::writeJsonString(
        s, [&os](const char* data, size_t size) { os.write(data, static_cast<std::streamsize>(size)); });
}

namespace {

// An indent, written without a string made for it (values are written
// one by one, each at its indent).
void writeSpaces(std::ostream& os, size_t n)
{
    // 64 spaces; longer indents go out in whole chunks, then the rest, e.g. n = 130 writes 64, 64,
    // then 2.
    static const char kSpaces[] = "                                                                ";
    for (; n > sizeof kSpaces - 1; n -= sizeof kSpaces - 1)
        os.write(kSpaces, sizeof kSpaces - 1);
    os.write(kSpaces, static_cast<std::streamsize>(n));
}

// An array is plain when none of its items is an array or object; an empty array counts as plain,
// an object never does.
bool isPlain(const JsonValue& v)
{
    if (v.kind() == JsonValue::kArray) {
        for (const JsonValue& x : v.items())
            if (x.kind() == JsonValue::kArray || x.kind() == JsonValue::kObject)
                return false;
        return true;
    }
    return v.kind() != JsonValue::kObject;
}
} // namespace

JsonValue JsonValue::boolean(bool b)
{
    JsonValue v;
    v.m_kind = kBool;
    v.m_bool = b;
    return v;
}

JsonValue JsonValue::number(double d)
{
    return numberText(formatDouble(d, 17), d);
}

JsonValue JsonValue::float32(float f)
{
    return numberText(formatDouble(f, 9), f);
}

// The text keeps every digit; the double kept for asNumber can round above 2^53.
JsonValue JsonValue::integer(int64_t i)
{
    return numberText(std::to_string(i), static_cast<double>(i));
}

JsonValue JsonValue::unsignedInteger(uint64_t u)
{
    return numberText(std::to_string(u), static_cast<double>(u));
}

JsonValue JsonValue::numberText(const std::string& text, double value)
{
    JsonValue v;
    v.m_kind = kNumber;
    v.m_text = text;
    v.m_number = value;
    return v;
}

JsonValue JsonValue::string(const std::string& s)
{
    JsonValue v;
    v.m_kind = kString;
    v.m_text = s;
    return v;
}

// Linear, first match wins: set never replaces an existing key, so duplicates stay and the
// earliest is found.
const JsonValue* JsonValue::find(const std::string& key) const
{
    for (const auto& m : m_members)
        if (m.first == key)
            return &m.second;
    return nullptr;
}

const JsonValue& JsonValue::operator[](const std::string& key) const
{
    // A shared null for absent keys, so chained lookups such as v["a"]["b"] never dereference a
    // null pointer.
    static const JsonValue none;
    const JsonValue* v = find(key);
    return v ? *v : none;
}

// The returned reference lasts only until the next push or set on this same value, which may
// reallocate the vector.
JsonValue& JsonValue::push(JsonValue v)
{
    m_items.push_back(std::move(v));
    return m_items.back();
}

JsonValue& JsonValue::set(const std::string& key, JsonValue v)
{
    m_members.emplace_back(key, std::move(v));
    return m_members.back().second;
}

void JsonValue::write(std::ostream& os, int indent) const
{
    // Items sit two spaces deeper than the container's own indent; the closing bracket returns to
    // it.
    const size_t pad = static_cast<size_t>(indent) + 2;
    const size_t closePad = static_cast<size_t>(indent);
    switch (m_kind) {
    case kNull:
        os << "null";
        break;
    case kBool:
        os << (m_bool ? "true" : "false");
        break;
    case kNumber:
        os << m_text;
        break;
    case kString:
        writeString(os, m_text);
        break;
    case kArray:
        if (m_items.empty()) {
            os << "[]";
        } else if (isPlain(*this)) {
            os << '[';
            for (size_t i = 0; i < m_items.size(); ++i) {
                if (i)
                    os << ", ";
                m_items[i].write(os, indent);
            }
            os << ']';
        } else {
            os << "[\n";
            for (size_t i = 0; i < m_items.size(); ++i) {
                writeSpaces(os, pad);
                m_items[i].write(os, indent + 2);
                os << (i + 1 < m_items.size() ? ",\n" : "\n");
            }
            writeSpaces(os, closePad);
            os << ']';
        }
        break;
    case kObject:
        if (m_members.empty()) {
            os << "{}";
            break;
        }
        os << "{\n";
        for (size_t i = 0; i < m_members.size(); ++i) {
            writeSpaces(os, pad);
            writeString(os, m_members[i].first);
            os << ": ";
            m_members[i].second.write(os, indent + 2);
            os << (i + 1 < m_members.size() ? ",\n" : "\n");
        }
        writeSpaces(os, closePad);
        os << '}';
        break;
    }
}

std::string JsonValue::toString() const
{
    std::ostringstream os;
    write(os);
    return os.str();
}

// ---------------------------------------------------------------- sink

JsonSink::JsonSink(std::ostream& os, int indent)
    : m_os(&os)
    , m_indent(indent)
{ }

JsonSink::JsonSink() = default;

JsonSink::~JsonSink() = default;

// The opening bracket is held back until the first item, so that end can still write an empty
// container as {} or [].
int JsonSink::startItem()
{
    if (m_frames.empty())
        return m_indent;
    Frame& f = m_frames.back();
    if (f.count == 0)
        *m_os << (f.object ? "{\n" : f.plain ? "[" : "[\n");
    else
        *m_os << (f.plain ? ", " : ",\n");
    ++f.count;
    if (f.plain)
        return f.indent;
    writeSpaces(*m_os, static_cast<size_t>(f.indent) + 2);
    if (f.object) {
        JsonValue::writeString(*m_os, m_key);
        *m_os << ": ";
    }
    return f.indent + 2;
}

JsonValue& JsonSink::add(JsonValue v)
{
    if (m_frames.empty()) {
        m_root = std::move(v);
        return m_root;
    }
    // The key is not cleared after use; an object member added without a new key takes the
    // previous one.
    JsonValue& parent = *m_frames.back().value;
    return parent.kind() == JsonValue::kObject ? parent.set(m_key, std::move(v)) : parent.push(std::move(v));
}

void JsonSink::open(bool object, bool plain)
{
    if (!m_os) {
        // The pointer stays valid because the parent gets no new item until this frame is ended
        // and popped.
        JsonValue* v = &add(object ? JsonValue::object() : JsonValue::array());
        m_frames.push_back(Frame {object, plain, 0, 0, v});
        return;
    }
    const int indent = startItem();
    // The indent startItem returns is where this container's bracket sits; its items and closing
    // bracket are padded from it.
    m_frames.push_back(Frame {object, plain, indent, 0, nullptr});
}

void JsonSink::end()
{
    // Copied before the pop, which would leave a reference dangling.
    const Frame f = m_frames.back();
    m_frames.pop_back();
    if (!m_os)
        return;
    // A count of zero means no opening bracket was written yet, so the pair goes out together.
    if (f.count == 0)
        *m_os << (f.object ? "{}" : "[]");
    else if (f.plain)
        *m_os << ']';
    else {
        *m_os << '\n';
        writeSpaces(*m_os, static_cast<size_t>(f.indent));
        *m_os << (f.object ? '}' : ']');
    }
}

void JsonSink::value(JsonValue v)
{
    if (!m_os)
        add(std::move(v));
    else
        v.write(*m_os, startItem());
}

} // namespace dump
} // namespace zabc
