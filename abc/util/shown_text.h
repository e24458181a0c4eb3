#pragma once
// Names and texts from an archive as a user is shown them. An archive's
// object and property names, and the texts libhdf5 and our readers build
// from them, are bytes the file chose: written to a terminal as they are,
// an escape sequence in a name clears the screen or sets its title, a
// right-to-left override turns the rest of the line around, a line
// separator starts a line that looks like one of ours. One rule says which
// characters may be shown as they are (textStepAt); the reader's messages
// (shownText) and abcdump's JSON each write the others in their own way.
//
// Header only: the HDF5 server, which links none of the reader's util/
// sources, shows its error texts by this rule too.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zabc {

// One character of a text, or one byte that begins none.
struct TextStep {
    enum Kind {
        kShown, // a printable character, shown as it is
        kHidden, // a control or format character (valid UTF-8)
        kNoCharacter, // a byte of no UTF-8 character
    };
    Kind kind;
    size_t length; // bytes: 1 for kNoCharacter
    uint32_t codePoint; // for kShown and kHidden
};

// Whether the character cp must not be written as it is: the controls
// (C0, DEL, C1), the format characters of Unicode (general category Cf:
// the soft hyphen, the bidirectional marks, embeddings, overrides and
// isolates, zero-width spaces and joiners, the byte order mark, the
// interlinear annotation marks, the language tags...) and the line and
// paragraph separators U+2028 and U+2029.
inline bool isHiddenCharacter(uint32_t cp)
{
    if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0))
        return true;
    if (cp < 0xad)
        return false;
    struct Range {
        uint32_t first, last;
    };
    static constexpr Range kHidden[] = {
        {0xad, 0xad},
        {0x600, 0x605},
        {0x61c, 0x61c},
        {0x6dd, 0x6dd},
        {0x70f, 0x70f},
        {0x890, 0x891},
        {0x8e2, 0x8e2},
        {0x180e, 0x180e},
        {0x200b, 0x200f},
        {0x2028, 0x202e},
        {0x2060, 0x206f},
        {0xfeff, 0xfeff},
        {0xfff9, 0xfffb},
        {0x110bd, 0x110bd},
        {0x110cd, 0x110cd},
        {0x13430, 0x1343f},
        {0x1bca0, 0x1bca3},
        {0x1d173, 0x1d17a},
        {0xe0001, 0xe0001},
        {0xe0020, 0xe007f},
    };
    for (const Range& r : kHidden) {
        if (cp < r.first)
            return false;
        if (cp <= r.last)
            return true;
    }
    return false;
}

// What begins at text[i] (i < text.size()). A character is UTF-8 only in
// its shortest form, never a surrogate and never past U+10FFFF: an
// overlong form (C0 AF for '/', E0 80 AF) is bytes of no character, each
// byte on its own, as is a sequence cut short.
inline TextStep textStepAt(std::string_view text, size_t i)
{
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80)
        return {isHiddenCharacter(c) ? TextStep::kHidden : TextStep::kShown, 1, c};
    const size_t n = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
    if (n == 0 || i + n > text.size())
        return {TextStep::kNoCharacter, 1, 0};
    uint32_t cp = n == 2 ? c & 0x1f : n == 3 ? c & 0x0f : c & 0x07;
    for (size_t k = 1; k < n; ++k) {
        const unsigned char t = static_cast<unsigned char>(text[i + k]);
        if ((t & 0xc0) != 0x80)
            return {TextStep::kNoCharacter, 1, 0};
        cp = cp << 6 | (t & 0x3f);
    }
    if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff)
        return {TextStep::kNoCharacter, 1, 0};
    return {isHiddenCharacter(cp) ? TextStep::kHidden : TextStep::kShown, n, cp};
}

// The text as a message shows it: every hidden character and every byte of
// no character is one '?', the rest as it is. A message is read, not
// parsed back, so one mark serves (the exact name is in abcdump's JSON,
// which escapes those characters without loss); it is the form the HDF5
// server's failure texts were first shown in, so that every text reads
// alike; a text shown again is unchanged (a reader's error inside a
// server's text inside a load's message is shown once at each step); and a
// shown text is never longer than the text, so a line cut to its limit
// stays within it.
inline std::string shownText(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const TextStep s = textStepAt(text, i);
        if (s.kind == TextStep::kShown)
            shown.append(text, i, s.length);
        else
            shown += '?';
        i += s.length;
    }
    return shown;
}

} // namespace zabc
