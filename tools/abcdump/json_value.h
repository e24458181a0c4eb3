#pragma once
// A small JSON document tree with a writer; numbers keep the text they are
// written with (float32 with 9 significant digits, float64 with 17).
#include <cstdint>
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

private:
    Kind m_kind = kNull;
    bool m_bool = false;
    double m_number = 0.0;
    std::string m_text;
    std::vector<JsonValue> m_items;
    std::vector<std::pair<std::string, JsonValue>> m_members;
};

} // namespace dump
} // namespace zabc
