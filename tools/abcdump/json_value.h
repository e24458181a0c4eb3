#pragma once
// A small JSON document tree with a writer; numbers keep the text they are
// written with (float32 with 9 significant digits, float64 with 17).
#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace zabc {
namespace dump {

class JsonValue {
public:
    enum Kind { kNull, kBool, kNumber, kString, kArray, kObject };

    JsonValue() = default;
    static JsonValue null() { return JsonValue(); }
    static JsonValue boolean(bool b);
    static JsonValue number(double d);
    static JsonValue float32(float f);
    static JsonValue integer(int64_t i);
    static JsonValue unsignedInteger(uint64_t u);
    // A number given by its text (the text must be a valid JSON number).
    static JsonValue numberText(const std::string& text, double value);
    static JsonValue string(const std::string& s);
    static JsonValue array()
    {
        JsonValue v;
        v.m_kind = kArray;
        return v;
    }
    static JsonValue object()
    {
        JsonValue v;
        v.m_kind = kObject;
        return v;
    }

    Kind kind() const { return m_kind; }
    bool isNull() const { return m_kind == kNull; }
    bool asBool() const { return m_bool; }
    double asNumber() const { return m_number; }
    const std::string& text() const { return m_text; } // number text or string value
    const std::vector<JsonValue>& items() const { return m_items; }
    const std::vector<std::pair<std::string, JsonValue>>& members() const { return m_members; }
    size_t size() const { return m_kind == kArray ? m_items.size() : m_members.size(); }
    const JsonValue& operator[](size_t i) const { return m_items[i]; }
    // Null value when absent.
    const JsonValue& operator[](const std::string& key) const;
    const JsonValue* find(const std::string& key) const;

    JsonValue& push(JsonValue v);
    JsonValue& set(const std::string& key, JsonValue v);

    // Indented like the reference dumps; arrays of plain values on one line.
    void write(std::ostream& os, int indent = 0) const;
    std::string toString() const;
    static void writeString(std::ostream& os, const std::string& s);

private:
    Kind m_kind = kNull;
    bool m_bool = false;
    double m_number = 0.0;
    std::string m_text;
    std::vector<JsonValue> m_items;
    std::vector<std::pair<std::string, JsonValue>> m_members;
};

// A document made value by value, from the outside in: containers are begun,
// filled and ended, so that a writer of it need not hold the whole document.
// It is either written as text as it goes, laid out exactly as
// JsonValue::write lays out the whole tree, or built as the tree.
class JsonSink {
public:
    // Writes to os, the outermost value at indent.
    explicit JsonSink(std::ostream& os, int indent = 0);
    // Builds the tree (tree()).
    JsonSink();
    ~JsonSink();
    JsonSink(const JsonSink&) = delete;
    JsonSink& operator=(const JsonSink&) = delete;

    // Containers whose items are all plain values (numbers, strings, ...)
    // and those holding containers are laid out differently in text, and
    // text is written before the items are known: the caller says which.
    enum Items { kPlainItems, kContainerItems };
    void beginObject() { open(true, false); }
    void beginArray(Items items) { open(false, items == kPlainItems); }
    // Ends the innermost open container.
    void end();
    // The member name of the next value, inside an object.
    void key(const std::string& name) { m_key = name; }
    void value(JsonValue v);
    void member(const std::string& name, JsonValue v)
    {
        key(name);
        value(std::move(v));
    }
    // The document built, once every container is ended.
    JsonValue& tree() { return m_root; }

private:
    struct Frame {
        bool object;
        bool plain;
        int indent; // text
        size_t count; // text
        JsonValue* value; // tree
    };
    void open(bool object, bool plain);
    // Writes what comes before the next value; returns the indent to write it at.
    int startItem();
    // Puts v in its place in the tree.
    JsonValue& add(JsonValue v);

    std::ostream* m_os = nullptr; // null: builds the tree
    int m_indent = 0;
    std::vector<Frame> m_frames;
    std::string m_key;
    JsonValue m_root;
};

} // namespace dump
} // namespace zabc
