#pragma once
// Formats a line (at most 511 characters; longer text is cut) and writes it to
// the debugger output. No line end is added: callers end their formats with
// "\n". Safe to call from any thread.

void debugPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
