/*
 * Builds messages that record where a quoted file path sits in them, and later rewrites that span
 * in the system's path form for display.
 */
#include "parser/error_info.h"

#include "base/path_utils.h"

namespace ZUtils {

CharString quotingPath(const char* head, const char* path, const char* tail, QuotedPath* quoted) {
  CharString s(head);
  // For head "Open '", path "a/b" and tail "'.", start is 6 and length 3.
  quoted->start = s.length();
  s += path;
  quoted->length = s.length() - quoted->start;
  s += tail;
  return s;
}

std::string shownMessage(const CharString& message, const QuotedPath& quoted) {
  const std::string m = message.text();
  if (quoted.length <= 0 || quoted.start < 0 || static_cast<size_t>(quoted.start) + quoted.length > m.size()) return m;
  const CharString shown = systemPath(m.substr(quoted.start, quoted.length).c_str());
  return m.substr(0, quoted.start) + shown.text() + m.substr(quoted.start + quoted.length);
}

}  // namespace ZUtils
