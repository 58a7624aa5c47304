#pragma once
// Shared by the TOVEK programmer's tests.
#include <exception>
#include <functional>
#include <string>

namespace tovektest {

// The time-out message as the user reads it, written here apart from the programmer's own.
inline const std::string kTimeout = "The speaker did not respond in the requested timeout period.";

// What `fn` throws, as text; "(no error)" when it returns.
inline std::string ErrorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

}  // namespace tovektest
