// Alone in its file, so that the parser's tests link their switch of the
// list scan in its place (parser/testing/list_fast_path.cpp).
#include "parser/list_scan.h"

bool ZUtils::list_scan::enabled() { return true; }
