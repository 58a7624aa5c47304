#pragma once
// Runs a function when the scope ends, however it ends (return, exception), for the undo
// of a counter, a flag or a lock that a function changed on entry:
//
//     ++applying;
//     const ScopeExit done([this] { --applying; });
#include <utility>

template <typename Function>
class ScopeExit {
public:
    explicit ScopeExit(Function function) : function(std::move(function)) {}
    ~ScopeExit() { function(); }
    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    Function function;
};
