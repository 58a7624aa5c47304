#pragma once
// Small helpers shared by the tests.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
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

// A German locale (a comma for the decimal point) in effect for the whole process while this
// lives, the previous locale and LOCPATH back afterwards. Debian images often carry no compiled
// locale, so it is compiled with localedef into a temporary folder named by LOCPATH. A test
// skips when Problem() is not empty (CI, where every test must run, then fails).
class CommaDecimalLocale {
public:
    CommaDecimalLocale();
    ~CommaDecimalLocale();
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;
    const std::string& Problem() const { return problem; }

private:
    TempDir dir;
    std::string saved_locale;
    bool had_path = false;
    std::string saved_path;
    bool switched = false;
    std::string problem;
};

// Polls `done` until it holds or the deadline passes; returns its last value.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds deadline = std::chrono::milliseconds(5000),
               std::chrono::milliseconds step = std::chrono::milliseconds(5));

// In a child just forked, before it runs another program: closes every descriptor from `first`
// on, so that the program holds nothing of the test's (a socket the test closes stays closed).
// Async-signal-safe.
void CloseDescriptorsFrom(unsigned first);

std::string ReadFile(const std::filesystem::path& p);
void WriteFile(const std::filesystem::path& p, const std::string& bytes);
// `size` bytes of a firmware file for a speaker to take: a pattern, no run of one byte.
std::string FirmwareImage(std::size_t size);
// The file's bytes, or empty when it is not there or cannot be read (a log still being made).
std::string ReadIfThere(const std::filesystem::path& p);

// What the program leaves after a crash anywhere below `folder` (README, "Its files"): its
// compressed reports (named after the program: "orvane_dbgrpt-...zip") and the note of a fatal
// signal.
std::vector<std::filesystem::path> CrashReportsBelow(const std::filesystem::path& folder);

// A new folder named `prefix` and six random characters in the temporary folder, which stays
// (a long run's logs); empty when it cannot be made.
std::filesystem::path KeptFolder(const std::string& prefix);
// Prints each line at once after "`tag`: " (a long run's progress).
std::function<void(const std::string&)> PrintLines(const std::string& tag);

// A whole decimal number of a command line between `lo` and `hi`, or nothing.
std::optional<long> NumberArgument(const std::string& text, long lo, long hi);

// Whether this build runs under AddressSanitizer (its tests then do less: a panel takes about
// three times the processor time).
bool UnderAddressSanitizer();
// Whether this build runs under ThreadSanitizer (a panel takes several times as long there).
bool UnderThreadSanitizer();

// Bytes as a readable text (case names, failure messages): control and high bytes as \xNN.
std::string Visible(const std::string& bytes);

// The source tree (for fixtures) and the build tree, as the build told the test.
std::filesystem::path SourceDir();
std::filesystem::path BinaryDir();

// The environment a test gives a program it starts with `env -i` (the panel): HOME and the
// XDG folders below it, the display and the cookie it takes (`xauthority`, by default the
// test's own XAUTHORITY), a plain PATH, no accessibility bus, and the switches the test
// launcher and the sanitizer builds set (GDK_GL, *SAN_OPTIONS) when set.
std::vector<std::string> PanelEnvironment(const std::filesystem::path& home, const std::string& display,
                                          const std::string& xauthority = {});

// Points the XDG folders below HOME (which the build sets per test executable) so that no
// test reads or writes the user's own settings; a process started with another HOME (a test
// program run by hand, the listing of its tests) gets a folder of its own in the temporary
// folder, removed when it exits. Called by the test mains.
void IsolateHome();

// The exit code CTest reads as "skipped" (SKIP_RETURN_CODE of every test suite, cmake/).
constexpr int kSkippedExitCode = 77;

// What a test main returns once RUN_ALL_TESTS() returned `rc`: `rc` when a test failed or none
// was skipped; when every test that ran passed but some were skipped, kSkippedExitCode, so that
// CTest shows the suite as skipped instead of passed; and a failure where every test must run
// (VN2_TESTS_MUST_RUN set and not 0, as CI sets it: root, network namespaces, a display and
// every tool are there, so a skip hides a test that did not run).
int ExitCode(int rc);

}  // namespace vn2test
