#pragma once
// Debug-level log lines, of the speaker library and of every window above it: the program's
// one way to write them. Each line's record names its source file, line and function beside
// the message; the application runs at informational level, so they cost a string build and
// nothing more in the delivered program.
#include <string>

namespace qvr {

void LogDebugAt(const char* file, int line, const char* function, const std::string& text);

// The address of an object as the protocol log shows it: 16 upper-case hexadecimal digits
// with leading zeros and no prefix of its own.
std::string FormatPointer(const void* p);

}  // namespace qvr

#define QVR_LOG_DEBUG(text) ::qvr::LogDebugAt(__FILE__, __LINE__, __func__, (text))
