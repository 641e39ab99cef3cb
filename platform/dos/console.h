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

namespace dos {

// Code page 437 text as the console's character set shows it, for output
// that a person or a script reads on a Linux terminal (file contents are
// never transcoded): in a UTF-8 locale each byte 128-255 becomes its
// glyph's UTF-8 form; in any other locale such a byte becomes '?'. Bytes
// below 128 stay as they are.
std::string ConsoleText(std::string_view cp437);

}  // namespace dos
