// The SHA-256 digest of a file's bytes, as 64 lower-case hexadecimal digits:
// what tells, across copies of a board (cp -a, rsync) and across the
// suite's own rewrites, whether a file still holds what a change left.
#pragma once

#include <string>
#include <string_view>

std::string ContentDigest(std::string_view bytes);
