/*
 * Checked entry points: null text, or a length of zero or less, gives 0.0 without converting.
 */
#include "parser/number_text.h"

#include <cstring>

namespace ZUtils {

double numberFromText(const char* text) {
  return text ? numberFromText(text, static_cast<int>(std::strlen(text))) : 0.0;
}

double numberFromText(const char* text, int length) {
  if (!text || length <= 0) return 0.0;
  return number_text::convert(text, static_cast<size_t>(length));
}

}  // namespace ZUtils
