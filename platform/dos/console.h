// The console (standard output and input), as the DOS programs see it.
#pragma once

#include <string>
#include <string_view>

namespace dos {

// The console is standard output and standard input.
void ConsoleWrite(std::string_view text);
void ConsoleWriteLine(std::string_view line = {});
// Reads one typed line (without its line end); false when input has ended.
bool ConsoleReadLine(std::string& line);

}  // namespace dos
