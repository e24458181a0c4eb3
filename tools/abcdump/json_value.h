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
class JsonSink {
public:
    virtual ~JsonSink() = default;
    // Containers whose items are all plain values (numbers, strings, ...)
    // and those holding containers are laid out differently in text, and
    // text is written before the items are known: the caller says which.
    enum Items { kPlainItems, kContainerItems };
    virtual void beginObject() = 0;
    virtual void beginArray(Items items) = 0;
    // Ends the innermost open container.
    virtual void end() = 0;
    // The member name of the next value, inside an object.
    virtual void key(const std::string& name) = 0;
    virtual void value(JsonValue v) = 0;
    void member(const std::string& name, JsonValue v)
    {
        key(name);
        value(std::move(v));
    }
    // A sink for one value made ahead of its place in this document (one at
    // a time, as the next value here); place() puts it there.
    virtual JsonSink& aside() = 0;
    virtual void place() = 0;
};

// Writes text as it goes, laid out exactly as JsonValue::write lays out the
// whole tree. A value made aside is kept in a temporary file (in memory
// where none can be made) until it is placed.
class JsonTextSink : public JsonSink {
public:
    explicit JsonTextSink(std::ostream& os, int indent = 0);
    ~JsonTextSink() override;
    void beginObject() override;
    void beginArray(Items items) override;
    void end() override;
    void key(const std::string& name) override;
    void value(JsonValue v) override;
    JsonSink& aside() override;
    void place() override;

private:
    struct Frame {
        bool object;
        bool plain;
        int indent;
        size_t count;
    };
    class Spill;
    // Writes what comes before the next value; returns the indent to write it at.
    int startItem();

    std::ostream& m_os;
    int m_indent;
    std::vector<Frame> m_frames;
    std::string m_key;
    std::unique_ptr<Spill> m_spill;
};

// Builds the tree.
class JsonTreeSink : public JsonSink {
public:
    JsonTreeSink() = default;
    // The document, once every container is ended.
    JsonValue& root() { return m_root; }
    void beginObject() override;
    void beginArray(Items items) override;
    void end() override;
    void key(const std::string& name) override;
    void value(JsonValue v) override;
    JsonSink& aside() override;
    void place() override;

private:
    JsonValue& add(JsonValue v);

    JsonValue m_root;
    std::vector<JsonValue*> m_open;
    std::string m_key;
    std::unique_ptr<JsonTreeSink> m_aside;
};

} // namespace dump
} // namespace zabc
