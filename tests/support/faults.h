// What the fault tests share: whether this build injects faults
// (KOLVA_FAULT_INJECTION), and the errors they inject in turn.
#pragma once

#include <cerrno>

namespace testsupport {

#ifdef KOLVA_FAULT_INJECTION
constexpr bool kFaultBuild = true;
#else
constexpr bool kFaultBuild = false;
#endif

// No space, an I/O error, access denied.
constexpr int kErrnos[] = {ENOSPC, EIO, EACCES};

}  // namespace testsupport
