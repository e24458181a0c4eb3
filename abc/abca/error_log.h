#pragma once
// Where the readers of one open archive keep the errors of failed reads, so
// that the interface layer can answer "what went wrong" after it turned the
// failure into an invalid object or an empty sample.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace zabc {
namespace AbcA {

class ErrorLog {
public:
    // Distinct error texts kept for errorTexts(); any further ones are
    // only counted (a damaged archive can fail the same way many times).
    static constexpr size_t kMaxErrorTexts = 64;

    virtual ~ErrorLog() = default;
    virtual void setError(const std::string& text) = 0;
    virtual std::string lastError() const = 0;
    // Every failed read so far, and the distinct texts of the first of
    // them in the order they first happened.
    virtual uint64_t errorCount() const = 0;
    virtual std::vector<std::string> errorTexts() const = 0;
};

// A log of its own for containers that keep no other shared state.
class BasicErrorLog : public ErrorLog {
public:
    void setError(const std::string& text) override;
    std::string lastError() const override;
    uint64_t errorCount() const override;
    std::vector<std::string> errorTexts() const override;

private:
    mutable std::mutex m_mutex;
    std::string m_lastError;
    uint64_t m_errorCount = 0;
    std::vector<std::string> m_errorTexts;
};

} // namespace AbcA
} // namespace zabc
