#pragma once
// Names and texts as a user is shown them. A scene's paths, an archive's
// object and property names, a file name given on a command line and the
// texts built from them are bytes someone else chose: written to a terminal
// as they are, an escape sequence in a name clears the screen or sets its
// title, a right-to-left override turns the rest of the line around, a line
// separator starts a line that looks like one of ours. One rule says which
// characters may be shown as they are (textStepAt); a message shows the
// others one way (shownText), JSON another (writeJsonString).
//
// Header only, and the lowest layer of the tree: every layer and tool shows
// names by it, the HDF5 server too, which links none of the reader's
// sources.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ztext {

// One character of a text, or one byte that begins none.
struct TextStep {
  enum Kind {
    kShown,        // a printable character, shown as it is
    kHidden,       // a control or format character (valid UTF-8)
    kNoCharacter,  // a byte of no UTF-8 character
  };
  Kind kind;
  size_t length;       // bytes: 1 for kNoCharacter
  uint32_t codePoint;  // for kShown and kHidden
};

// Whether the character cp must not be written as it is: the controls
// (C0, DEL, C1), the format characters of Unicode (general category Cf:
// the soft hyphen, the bidirectional marks, embeddings, overrides and
// isolates, zero-width spaces and joiners, the byte order mark, the
// interlinear annotation marks, the language tags...) and the line and
// paragraph separators U+2028 and U+2029.
inline bool isHiddenCharacter(uint32_t cp) {
  if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0)) return true;
  if (cp < 0xad) return false;
  struct Range {
    uint32_t first, last;
  };
  static constexpr Range kHidden[] = {
      {0xad, 0xad},       {0x600, 0x605},     {0x61c, 0x61c},     {0x6dd, 0x6dd},     {0x70f, 0x70f},
      {0x890, 0x891},     {0x8e2, 0x8e2},     {0x180e, 0x180e},   {0x200b, 0x200f},   {0x2028, 0x202e},
      {0x2060, 0x206f},   {0xfeff, 0xfeff},   {0xfff9, 0xfffb},   {0x110bd, 0x110bd}, {0x110cd, 0x110cd},
      {0x13430, 0x1343f}, {0x1bca0, 0x1bca3}, {0x1d173, 0x1d17a}, {0xe0001, 0xe0001}, {0xe0020, 0xe007f},
  };
  for (const Range& r : kHidden) {
    if (cp < r.first) return false;
    if (cp <= r.last) return true;
  }
  return false;
}

// What begins at text[i] (i < text.size()). A character is UTF-8 only in
// its shortest form, never a surrogate and never past U+10FFFF: an
// overlong form (C0 AF for '/', E0 80 AF) is bytes of no character, each
// byte on its own, as is a sequence cut short.
inline TextStep textStepAt(std::string_view text, size_t i) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) return {isHiddenCharacter(c) ? TextStep::kHidden : TextStep::kShown, 1, c};
  const size_t n = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
  if (n == 0 || i + n > text.size()) return {TextStep::kNoCharacter, 1, 0};
  uint32_t cp = n == 2 ? c & 0x1f : n == 3 ? c & 0x0f : c & 0x07;
  for (size_t k = 1; k < n; ++k) {
    const unsigned char t = static_cast<unsigned char>(text[i + k]);
    if ((t & 0xc0) != 0x80) return {TextStep::kNoCharacter, 1, 0};
    cp = cp << 6 | (t & 0x3f);
  }
  if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff)
    return {TextStep::kNoCharacter, 1, 0};
  return {isHiddenCharacter(cp) ? TextStep::kHidden : TextStep::kShown, n, cp};
}

namespace detail {

constexpr char kHexDigits[] = "0123456789abcdef";

// Appends what a message shows for the step at text[i].
inline void appendShownStep(std::string& out, std::string_view text, size_t i, const TextStep& s) {
  if (s.kind == TextStep::kShown) {
    out.append(text.data() + i, s.length);
  } else if (s.kind == TextStep::kHidden) {
    out += '?';
  } else {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    out += "\\x";
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 15];
  }
}

}  // namespace detail

// The text as a message shows it: every control or format character one
// '?', every byte of no character "\xHH" (its value in two lowercase hex
// digits), the rest as it is. The byte's own value keeps apart two names
// that differ only in such bytes (a file name in Latin-1, "caf\xe9" and
// "caf\xe8"), which a message names one at a time and a tool tells apart
// by what it shows; a control character has no place in a real name, and
// one mark serves (the exact name of either kind is in abcdump's JSON). A
// text shown again is unchanged (a reader's error inside a server's text
// inside a load's message is shown once at each step); a shown text is at
// most four times as long as the text (shownTextWithin keeps it to a
// line's room).
inline std::string shownText(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const TextStep s = textStepAt(text, i);
    detail::appendShownStep(shown, text, i, s);
    i += s.length;
  }
  return shown;
}

// The text as a message shows it (shownText), in at most most bytes: a
// longer one keeps its two ends, a third of the room for the head, joined
// by "...", each cut between what shows one character or one byte, so that
// a path hundreds of folders deep still names its file, and no character
// or mark shows broken.
inline std::string shownTextWithin(std::string_view text, size_t most) {
  std::string shown;
  shown.reserve(text.size() < most ? text.size() : most);
  std::vector<size_t> starts;  // where each character's or byte's shown form begins
  for (size_t i = 0; i < text.size();) {
    const TextStep s = textStepAt(text, i);
    starts.push_back(shown.size());
    detail::appendShownStep(shown, text, i, s);
    i += s.length;
  }
  if (shown.size() <= most) return shown;
  constexpr std::string_view kDots = "...";
  if (most < kDots.size() + 2) return std::string(kDots.substr(0, most));
  size_t head = 0;  // the shown bytes of the head: the whole steps within a third of the room
  for (size_t start : starts) {
    if (start > most / 3) break;
    head = start;
  }
  const size_t room = most - kDots.size() - head;  // for the tail
  size_t tail = shown.size();                      // where it begins: the first whole step that fits
  for (auto it = starts.rbegin(); it != starts.rend() && shown.size() - *it <= room; ++it) tail = *it;
  return shown.substr(0, head) + std::string(kDots) + shown.substr(tail);
}

// Writes text as a JSON string, quotes and all, through put(const char*,
// size_t), in runs: JSON must stay UTF-8 and hold nothing a terminal acts
// on, yet read back as the name it was. A control or format character is
// written as its escape (\n, \t, \r, or \uXXXX; past U+FFFF as a surrogate
// pair), which reads back as the same character; a byte of no character,
// which has no escape of its own, as the lone low surrogate U+DC80 + the
// byte (\udcff for 0xFF): no character is written so, so that it reads
// back as that byte where the reader keeps lone surrogates as bytes (as
// Python's "surrogateescape" does), and two names that differ only in
// such bytes differ in the JSON.
template <class Put>
void writeJsonString(std::string_view text, Put&& put) {
  put("\"", 1);
  const char* run = text.data();
  const char* const end = text.data() + text.size();
  for (const char* p = run; p != end;) {
    const auto c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') {
      ++p;
      continue;
    }
    const TextStep step = textStepAt(std::string_view(p, static_cast<size_t>(end - p)), 0);
    if (step.kind == TextStep::kShown && c != '"' && c != '\\') {
      p += step.length;
      continue;
    }
    put(run, static_cast<size_t>(p - run));
    p += step.length;
    run = p;
    const uint32_t cp = step.kind == TextStep::kNoCharacter ? 0xdc00 + c : step.codePoint;
    switch (cp) {
      case '"': put("\\\"", 2); break;
      case '\\': put("\\\\", 2); break;
      case '\n': put("\\n", 2); break;
      case '\r': put("\\r", 2); break;
      case '\t': put("\\t", 2); break;
      default: {
        char buf[12];
        size_t n = 0;
        const auto escape = [&](uint32_t unit) {
          buf[n++] = '\\';
          buf[n++] = 'u';
          for (int shift = 12; shift >= 0; shift -= 4) buf[n++] = detail::kHexDigits[(unit >> shift) & 15];
        };
        if (cp > 0xffff) {
          escape(0xd800 + ((cp - 0x10000) >> 10));
          escape(0xdc00 + ((cp - 0x10000) & 0x3ff));
        } else {
          escape(cp);
        }
        put(buf, n);
      }
    }
  }
  put(run, static_cast<size_t>(end - run));
  put("\"", 1);
}

// The text as a JSON string (writeJsonString).
inline std::string jsonString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  writeJsonString(text, [&out](const char* data, size_t size) { out.append(data, size); });
  return out;
}

}  // namespace ztext
