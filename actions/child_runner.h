// Runs a command as a child program with the terminal handed over to it.
#pragma once

#include <string>
#include <string_view>

// Start-up step: no store held, exit procedure installed.
void InitChildRunner();
