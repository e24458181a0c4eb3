#pragma once
// Conversion of a number token's text to a double. Every number of the scene
// language goes through it; the arithmetic order is fixed so that values
// match bit for bit with files written for the renderer.

namespace ZUtils {

// Accepts the lexer's number forms: digits, an optional fraction, an optional
// exponent, the printed not-a-number and infinity forms (1.#INF, 1.#IND,
// 1.#QNAN) and "nan". Stops at the first character it does not take.
double numberFromText(const char* text);
// The same over the first n characters of text (no terminator needed).
double numberFromText(const char* text, int n);

}  // namespace ZUtils
