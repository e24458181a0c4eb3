#pragma once
// Process environment of the target platform. Every read and write goes
// through one process-wide lock, so readers never see a variable that another
// thread is replacing at the same moment. Code that needs the environment
// uses these functions rather than getenv/setenv directly.

#include <string>

namespace zplat {

// True and the value in *value when the variable is set (an empty value counts
// as set); false when it is not set or the name is null or empty.
bool getEnv(const char* name, std::string* value);

// Sets the variable (replacing any value); a null value removes it.
// Returns 0 on success, -1 on a bad name.
int setEnv(const char* name, const char* value);

// The "NAME=value" form of the platform's runtime: an empty value removes the
// variable. Returns 0 on success, -1 when the text has no '=' or no name.
int putEnv(const char* assignment);

}  // namespace zplat
