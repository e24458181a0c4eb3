/*
 * A log guarded by one mutex: setError records the last text and raises the count, and each getter
 * returns a copy taken under the same lock.
 */
#include "abc/abca/error_log.h"

#include <algorithm>

namespace zabc {
namespace AbcA {

void BasicErrorLog::setError(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lastError = text;
    ++m_errorCount;
    // Once 64 texts are kept, or when the text is already kept, the error is only counted; the cap
    // also bounds this linear find.
    if (m_errorTexts.size() < kMaxErrorTexts &&
        std::find(m_errorTexts.begin(), m_errorTexts.end(), text) == m_errorTexts.end())
        m_errorTexts.push_back(text);
}

std::string BasicErrorLog::lastError() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastError;
}

uint64_t BasicErrorLog::errorCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_errorCount;
}

std::vector<std::string> BasicErrorLog::errorTexts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_errorTexts;
}

} // namespace AbcA
} // namespace zabc
