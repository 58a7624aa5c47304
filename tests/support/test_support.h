#pragma once
// Small helpers shared by the tests.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vn2test {

// A fresh folder below the test's HOME (or /tmp), removed when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return dir; }
    std::filesystem::path operator/(const std::string& name) const { return dir / name; }

private:
    std::filesystem::path dir;
};

// Polls `done` until it holds or the deadline passes; returns its last value.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds deadline = std::chrono::milliseconds(5000),
               std::chrono::milliseconds step = std::chrono::milliseconds(5));

std::string ReadFile(const std::filesystem::path& p);
void WriteFile(const std::filesystem::path& p, const std::string& bytes);

// Bytes as a readable text (case names, failure messages): control and high bytes as \xNN.
std::string Visible(const std::string& bytes);

// The source tree (for fixtures) and the build tree, as the build told the test.
std::filesystem::path SourceDir();
std::filesystem::path BinaryDir();

// The environment a test gives a program it starts with `env -i` (the panel): HOME and the
// XDG folders below it, the display, a plain PATH, no accessibility bus, and the switches the
// test launcher and the sanitizer builds set (GDK_GL, XAUTHORITY, *SAN_OPTIONS) when set.
std::vector<std::string> PanelEnvironment(const std::filesystem::path& home, const std::string& display);

// Points the XDG folders below HOME (which the build sets per test executable) so that no
// test reads or writes the user's own settings; a process started with another HOME (a test
// program run by hand, the listing of its tests) gets a folder of its own in the temporary
// folder, removed when it exits. Called by the test mains.
void IsolateHome();

}  // namespace vn2test
