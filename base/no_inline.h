#pragma once
// ZARN_NOINLINE keeps a function out of its callers.

#if defined(_MSC_VER)
#define ZARN_NOINLINE __declspec(noinline)
#else
#define ZARN_NOINLINE __attribute__((noinline))
#endif
