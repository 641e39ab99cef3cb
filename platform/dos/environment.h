// The environment, as the DOS programs see it.
#pragma once

#include <string>
#include <string_view>

namespace dos {

// The value of an environment variable: the name is matched without regard
// to case, on its first 31 characters; an unset variable reads as empty.
std::string GetEnv(std::string_view name);

}  // namespace dos
