#pragma once
// File names as the user typed them in a save dialog.
#include <string>
#include <string_view>

// `path` with `extension` (".orvane") added when its last path component has none; a name
// with any extension stays as typed, and a leading dot (a hidden file's) is no extension.
std::string WithExtensionIfNone(const std::string& path, std::string_view extension);
