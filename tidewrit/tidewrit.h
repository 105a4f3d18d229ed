#pragma once

// The tool's whole run: `tidewrit <category> <level> <message>...` writes one
// entry under the application's log subsystem.

namespace tidewrit {

// The exact line a short command line gets on standard error.
inline constexpr char kUsageLine[] = "usage: tidewrit <category> <level> <message>\n";

// Runs the tool on `argc` arguments in `argv` (the program name first) and
// returns the exit status: 1 with the usage line on standard error when
// fewer than three arguments follow the program name, else 0 once the log
// step is done. Writes nothing to standard output and reads no input.
int runTidewrit(int argc, const char* const* argv);

}  // namespace tidewrit
