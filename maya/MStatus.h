#pragma once
#include "maya/MApiNamespace.h"
#include "maya/MString.h"

// Result of an API call. Converts to true on success.
class OPENMAYA_EXPORT MStatus {
 public:
  enum MStatusCode {
    kSuccess = 0,
    kFailure,
    kInsufficientMemory,
    kInvalidParameter,
    kLicenseFailure,
    kUnknownParameter,
    kNotImplemented,
    kNotFound,
    kEndOfFile
  };

  MStatus() = default;
  MStatus(MStatusCode code) : fCode(code) {}

  bool operator==(const MStatus& other) const { return fCode == other.fCode; }
  bool operator==(MStatusCode code) const { return fCode == code; }
  bool operator!=(const MStatus& other) const { return fCode != other.fCode; }
  bool operator!=(MStatusCode code) const { return fCode != code; }
  explicit operator bool() const { return fCode == kSuccess; }

  bool error() const { return fCode != kSuccess; }
  void clear() { fCode = kSuccess; }
  MStatusCode statusCode() const { return fCode; }
  MString errorString() const;
  // Writes "<prefix>: <description>" (or the description alone) and a newline to stderr.
  void perror(const char* prefix = nullptr) const;
  void perror(const MString& prefix) const;

 private:
  MStatusCode fCode = kSuccess;
};

// The status codes under their short namespace, as plug-in code often spells them.
namespace MS {
using MStatusCode = MStatus::MStatusCode;
constexpr MStatusCode kSuccess = MStatus::kSuccess;
constexpr MStatusCode kFailure = MStatus::kFailure;
constexpr MStatusCode kInsufficientMemory = MStatus::kInsufficientMemory;
constexpr MStatusCode kInvalidParameter = MStatus::kInvalidParameter;
constexpr MStatusCode kLicenseFailure = MStatus::kLicenseFailure;
constexpr MStatusCode kUnknownParameter = MStatus::kUnknownParameter;
constexpr MStatusCode kNotImplemented = MStatus::kNotImplemented;
constexpr MStatusCode kNotFound = MStatus::kNotFound;
constexpr MStatusCode kEndOfFile = MStatus::kEndOfFile;
}  // namespace MS
