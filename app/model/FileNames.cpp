/*
 * Adds an extension to a typed file name whose last path component lacks one.
 */
#include "app/model/FileNames.h"

std::string WithExtensionIfNone(const std::string& path, std::string_view extension) {
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
    const std::size_t dot = name.find_last_of('.');
    // "a.b" and "a." are kept as typed; ".rc" and "a" get the extension; a path ending in "/" is
    // returned as is.
    if (name.empty() || (dot != std::string_view::npos && dot > 0 && name.find_first_not_of('.') < dot))
        return path;
    return path + std::string(extension);
}
