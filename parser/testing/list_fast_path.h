#pragma once
// The switch of the literal lists' scan, for the tests that compare it with
// the token path. A program that links this library (zparser_testing, tests
// only) gets the grammar's list_scan::enabled from here, in place of
// parser/list_scan_enabled.cpp's.

namespace ZUtils {

// Whether literal lists are scanned straight from the preprocessor's block
// (on until set). Off, every item goes through the lexer's tokens: the two
// must give the same lists and the same errors. Process-wide.
void setListFastPath(bool on);
bool listFastPath();

}  // namespace ZUtils
