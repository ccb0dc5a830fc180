// Runs a piece of code with standard output sent somewhere else and gives
// back the bytes it wrote there.
#ifndef VARNOLT_STDOUT_CAPTURE_H
#define VARNOLT_STDOUT_CAPTURE_H

#include <functional>
#include <string>

// Standard output goes to a temporary file while body runs.
std::string capture_stdout_to_file(const std::function<void()> &body);

// Standard output goes to the slave side of a fresh pseudo-terminal (raw
// mode, so the bytes arrive as written) while body runs.
std::string capture_stdout_to_terminal(const std::function<void()> &body);

#endif
