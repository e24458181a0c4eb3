#pragma once
// Checks of text the reader's tools write for a user (abcdump's JSON and
// stderr, the reader's error texts): made apart from the code that shows
// names, so that they judge it.
#include <iconv.h>

#include <cstddef>
#include <string>
#include <vector>

namespace abctest {

// Whether text is UTF-8 as glibc's converter reads it (no overlong form,
// no surrogate, nothing past U+10FFFF).
inline bool isUtf8(const std::string& text)
{
    const iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string in = text;
    std::vector<char> out(4 * text.size() + 4);
    char* inp = in.data();
    char* outp = out.data();
    size_t inLeft = in.size(), outLeft = out.size();
    const size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    return r != static_cast<size_t>(-1) && inLeft == 0;
}

// Where text holds what a terminal acts on, as it lies in UTF-8 (empty:
// nowhere): a C0 control but the line ends a tool writes itself, DEL, a C1
// control, or one of the format characters the tests' archives name
// (right-to-left override, zero-width space, line separator, byte order
// mark).
inline std::string firstControl(const std::string& text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool c1 = c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xa0;
        if ((c < 0x20 && c != '\n') || c == 0x7f || c1)
            return "byte " + std::to_string(c) + " at " + std::to_string(i);
    }
    for (const char* f : {"\xe2\x80\xae", "\xe2\x80\x8b", "\xe2\x80\xa8", "\xef\xbb\xbf"})
        if (text.find(f) != std::string::npos)
            return "a format character at " + std::to_string(text.find(f));
    return "";
}

} // namespace abctest
