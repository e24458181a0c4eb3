#include "tools/abcdump/json_value.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <unistd.h>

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
    os << '"';
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            os << "\\\"";
            break;
        case '\\':
            os << "\\\\";
            break;
        case '\n':
            os << "\\n";
            break;
        case '\r':
            os << "\\r";
            break;
        case '\t':
            os << "\\t";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                os << buf;
            } else {
                os << c;
            }
        }
    }
    os << '"';
}

namespace {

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

const JsonValue* JsonValue::find(const std::string& key) const
{
    for (const auto& m : m_members)
        if (m.first == key)
            return &m.second;
    return nullptr;
}

const JsonValue& JsonValue::operator[](const std::string& key) const
{
    static const JsonValue none;
    const JsonValue* v = find(key);
    return v ? *v : none;
}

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
    const std::string pad(static_cast<size_t>(indent) + 2, ' ');
    const std::string closePad(static_cast<size_t>(indent), ' ');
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
                os << pad;
                m_items[i].write(os, indent + 2);
                os << (i + 1 < m_items.size() ? ",\n" : "\n");
            }
            os << closePad << ']';
        }
        break;
    case kObject:
        if (m_members.empty()) {
            os << "{}";
            break;
        }
        os << "{\n";
        for (size_t i = 0; i < m_members.size(); ++i) {
            os << pad;
            writeString(os, m_members[i].first);
            os << ": ";
            m_members[i].second.write(os, indent + 2);
            os << (i + 1 < m_members.size() ? ",\n" : "\n");
        }
        os << closePad << '}';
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

// Where a value made aside waits: a temporary file, so that a value as large
// as the document itself costs no memory, reused for every value made aside.
// Text is gathered in memory and written in large parts; where no file can
// be made, or the file takes no more (its folder is full), the value waits
// in memory instead.
class JsonSink::Spill : public std::streambuf {
public:
    Spill()
        : m_file(std::tmpfile())
        , m_out(this)
    { }
    ~Spill() override
    {
        if (m_file)
            std::fclose(m_file);
    }
    Spill(const Spill&) = delete;
    Spill& operator=(const Spill&) = delete;

    JsonSink& restart(int indent)
    {
        m_text.clear();
        m_written = 0;
        m_out.clear();
        m_sink.reset(new JsonSink(m_out, indent));
        return *m_sink;
    }

    void copyTo(std::ostream& os)
    {
        if (m_out.bad())
            throw std::runtime_error("could not write a temporary file");
        char buf[65536];
        for (uint64_t at = 0; at < m_written;) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(m_written - at, sizeof buf));
            if (!transfer(::pread, buf, n, at))
                throw std::runtime_error("could not read back a temporary file");
            os.write(buf, static_cast<std::streamsize>(n));
            at += n;
        }
        os << m_text;
    }

protected:
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        m_text.append(s, static_cast<size_t>(n));
        if (m_file && m_text.size() >= kPartBytes) {
            if (transfer(::pwrite, &m_text[0], m_text.size(), m_written)) {
                m_written += m_text.size();
                m_text.clear();
            } else {
                toMemory();
            }
        }
        return n;
    }

private:
    static constexpr size_t kPartBytes = 1 << 20;

    // Reads or writes n bytes of the file at offset with io (pread, pwrite).
    template <class Io, class Buffer> bool transfer(Io io, Buffer* p, size_t n, uint64_t offset)
    {
        for (size_t done = 0; done < n;) {
            const ssize_t r = io(fileno(m_file), p + done, n - done, static_cast<off_t>(offset + done));
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return false;
            done += static_cast<size_t>(r);
        }
        return true;
    }

    // Takes what the file holds back into memory and goes on there.
    void toMemory()
    {
        std::string held(static_cast<size_t>(m_written), '\0');
        if (m_written > 0 && !transfer(::pread, &held[0], held.size(), 0))
            throw std::runtime_error("could not read back a temporary file");
        m_text.insert(0, held);
        m_written = 0;
        std::fclose(m_file);
        m_file = nullptr;
    }

    std::FILE* m_file;
    // What is not in the file: everything where there is no file.
    std::string m_text;
    // The bytes of the value in the file, before m_text.
    uint64_t m_written = 0;
    std::ostream m_out;
    std::unique_ptr<JsonSink> m_sink;
};

JsonSink::JsonSink(std::ostream& os, int indent)
    : m_os(&os)
    , m_indent(indent)
{ }

JsonSink::JsonSink() = default;

JsonSink::~JsonSink() = default;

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
    *m_os << std::string(static_cast<size_t>(f.indent) + 2, ' ');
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
    JsonValue& parent = *m_frames.back().value;
    return parent.kind() == JsonValue::kObject ? parent.set(m_key, std::move(v)) : parent.push(std::move(v));
}

void JsonSink::open(bool object, bool plain)
{
    if (!m_os) {
        JsonValue* v = &add(object ? JsonValue::object() : JsonValue::array());
        m_frames.push_back(Frame {object, plain, 0, 0, v});
        return;
    }
    const int indent = startItem();
    m_frames.push_back(Frame {object, plain, indent, 0, nullptr});
}

void JsonSink::end()
{
    const Frame f = m_frames.back();
    m_frames.pop_back();
    if (!m_os)
        return;
    if (f.count == 0)
        *m_os << (f.object ? "{}" : "[]");
    else if (f.plain)
        *m_os << ']';
    else
        *m_os << '\n' << std::string(static_cast<size_t>(f.indent), ' ') << (f.object ? '}' : ']');
}

void JsonSink::value(JsonValue v)
{
    if (!m_os)
        add(std::move(v));
    else
        v.write(*m_os, startItem());
}

JsonSink& JsonSink::aside()
{
    if (!m_os) {
        m_aside.reset(new JsonSink());
        return *m_aside;
    }
    if (!m_spill)
        m_spill.reset(new Spill());
    int indent = m_indent;
    if (!m_frames.empty())
        indent = m_frames.back().indent + (m_frames.back().plain ? 0 : 2);
    return m_spill->restart(indent);
}

void JsonSink::place()
{
    if (!m_os) {
        add(std::move(m_aside->tree()));
        return;
    }
    startItem();
    m_spill->copyTo(*m_os);
}

} // namespace dump
} // namespace zabc
