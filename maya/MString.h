/*
 * Wraps a std::string as byte text. A null C string is read as empty wherever one is accepted, and
 * length, comparison and concatenation all work on bytes.
 */
#pragma once
#include <string>
#include "maya/MApiNamespace.h"

class OPENMAYA_EXPORT MString {
 public:
  MString() = default;
  MString(const char* text) : fText(text ? text : "") {}
  /* A negative length is clamped to zero, so ("abc", -1) gives an empty string, and a null pointer
     gives an empty string whatever the length. */
  MString(const char* text, int length) : fText(text ? std::string(text, length < 0 ? 0 : length) : std::string()) {}
  MString(const std::string& text) : fText(text) {}

  const char* asChar() const { return fText.c_str(); }
  unsigned int length() const { return static_cast<unsigned int>(fText.size()); }
  /* Counts bytes, the same as length(), so a multi-byte UTF-8 character adds more than one. */
  unsigned int numChars() const { return length(); }
  bool isEmpty() const { return fText.empty(); }

  MString& operator=(const char* text) {
    fText = text ? text : "";
    return *this;
  }
  MString& operator+=(const MString& other) {
    fText += other.fText;
    return *this;
  }
  MString& operator+=(const char* text) {
    /* A null pointer leaves the text unchanged instead of appending anything. */
    if (text) fText += text;
    return *this;
  }
  MString& operator+=(double value);
  MString& operator+=(int value);
  MString& operator+=(unsigned int value);
  MString& set(double value);
  /* Goes through operator=, so set(nullptr) empties the string. */
  MString& set(const char* text) { return *this = text; }

  bool operator==(const MString& other) const { return fText == other.fText; }
  /* A null pointer compares equal to an empty MString, since it is turned into "" first. */
  bool operator==(const char* text) const { return fText == (text ? text : ""); }
  bool operator!=(const MString& other) const { return fText != other.fText; }
  bool operator!=(const char* text) const { return !(*this == text); }
  bool operator<(const MString& other) const { return fText < other.fText; }

  bool isInt() const;
  bool isDouble() const;
  int asInt() const;
  double asDouble() const;

  const std::string& str() const { return fText; }

 private:
  std::string fText;
};

OPENMAYA_EXPORT MString operator+(const MString& a, const MString& b);
OPENMAYA_EXPORT MString operator+(const MString& a, const char* b);
OPENMAYA_EXPORT MString operator+(const char* a, const MString& b);
OPENMAYA_EXPORT MString operator+(const MString& a, double b);
OPENMAYA_EXPORT MString operator+(const MString& a, int b);
