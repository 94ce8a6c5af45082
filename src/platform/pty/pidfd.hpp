#pragma once
// glibc 2.36's <sys/pidfd.h> lacks the C-linkage wrapper, so C++ would look
// for mangled names.
extern "C" {
#include <sys/pidfd.h>
}
