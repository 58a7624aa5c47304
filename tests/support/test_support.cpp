/*
 * Gives tests a private home, scratch folders, waits, file and byte helpers, and the paths and
 * environment for starting the program under test. IsolateHome has to run before any test, as
 * test_main does, because TempDir places its folders below HOME and the XDG variables it sets
 * decide where started programs keep their files. ExitCode has to run after RUN_ALL_TESTS, since
 * it reads gtest's results to tell a run with skipped tests from a full pass, or to fail it when
 * every test must run.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vn2test {

// The folder goes below HOME when HOME is set and not empty, else below the system temporary
// folder; under IsolateHome that is the isolated test home.
TempDir::TempDir() {
    const char* home = std::getenv("HOME");
    std::filesystem::path base =
        home && *home ? std::filesystem::path(home) : std::filesystem::temp_directory_path();
    // HOME may not exist yet, and mkdtemp fails when its parent is missing.
    std::filesystem::create_directories(base);
    std::string templ = (base / "vn2test-XXXXXX").string();
    if (!mkdtemp(templ.data()))
        throw std::runtime_error("cannot create a temporary folder below " + base.string());
    dir = templ;
}

// Errors are dropped so that a destructor never throws; a folder that cannot be removed is left
// behind.
TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// Polls `done` every `step` until it holds or `deadline` passes.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds deadline,
               std::chrono::milliseconds step) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        // One last check at the deadline, so a condition that comes true during the final sleep
        // still counts.
        if (std::chrono::steady_clock::now() >= end)
            return done();
        std::this_thread::sleep_for(step);
    }
    return true;
}

std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A missing or unreadable file throws rather than reading as empty; ReadIfThere gives empty
    // instead.
    if (!in)
        throw std::runtime_error("cannot open " + p.string());
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void CloseDescriptorsFrom(unsigned first) {
    // close_range closes every descriptor from `first` up in one call; where that call fails, the
    // loop closes them one at a time up to 65535.
    if (syscall(SYS_close_range, first, ~0U, 0U) != 0)
        for (int fd = static_cast<int>(first); fd < 65536; ++fd)
            close(fd);
}

std::string ReadIfThere(const std::filesystem::path& p) {
    std::error_code ec;
    if (!std::filesystem::exists(p, ec))
        return {};
    try {
        // A file that exists but cannot be opened, for example for lack of permission, also gives
        // empty.
        return ReadFile(p);
    } catch (const std::exception&) {
        return {};
    }
}

std::vector<std::filesystem::path> CrashReportsBelow(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::vector<fs::path> out;
    std::error_code ec;
    // The error_code form never throws: a missing folder gives an empty list, and an error partway
    // through ends the search with what was found so far.
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // "orvane_dbgrpt-PID-TIME.zip": the framework names it after the program.
        if ((name.find("_dbgrpt-") != std::string::npos && it->path().extension() == ".zip") ||
            name == "orvane_crash_note.txt")
            out.push_back(it->path());
    }
    return out;
}

// Unlike TempDir, nothing removes this folder, so it stays for inspection after the run; an empty
// path when it cannot be made.
std::filesystem::path KeptFolder(const std::string& prefix) {
    std::string folder = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (!mkdtemp(folder.data()))
        return {};
    return folder;
}

std::function<void(const std::string&)> PrintLines(const std::string& tag) {
    // The line is flushed at once so that it appears in order with the test's own output, even if
    // the test dies right after.
    return [tag](const std::string& line) {
        std::printf("%s: %s\n", tag.c_str(), line.c_str());
        std::fflush(stdout);
    };
}

// Parses a base-10 whole number within lo..hi. Empty text, trailing characters ("12x" stops at
// 'x') or a value out of range give nothing; an overflowing value clamped by strtol to LONG_MAX is
// likewise rejected when hi is smaller.
std::optional<long> NumberArgument(const std::string& text, long lo, long hi) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || v < lo || v > hi)
        return std::nullopt;
    return v;
}

// GCC names a sanitizer build by a macro of its own; clang (and GCC from 14 on) by a feature.
#if defined(__has_feature)
#define VN2_HAS_FEATURE(feature) __has_feature(feature)
#else
#define VN2_HAS_FEATURE(feature) 0
#endif

bool UnderAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__) || VN2_HAS_FEATURE(address_sanitizer)
    return true;
#else
    return false;
#endif
}

bool UnderThreadSanitizer() {
#if defined(__SANITIZE_THREAD__) || VN2_HAS_FEATURE(thread_sanitizer)
    return true;
#else
    return false;
#endif
}

void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out.flush())
        throw std::runtime_error("cannot write " + p.string());
}

// A fixed, position-dependent byte pattern that is the same on every run: byte 0 is 7, byte 1 is
// 38, and byte 9 is 286, which wraps to 30.
std::string FirmwareImage(std::size_t size) {
    std::string image(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        image[i] = static_cast<char>(i * 31 + 7);
    return image;
}

// Printable ASCII stays as it is and every other byte becomes \xHH, so "a\n" shows as "a\x0A".
std::string Visible(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 0x20 && c < 0x7f) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

// The environment overrides the folder built in at compile time, so installed or moved test
// binaries can still find their files.
std::filesystem::path SourceDir() {
    const char* s = std::getenv("VN2_SOURCE_DIR");
    return s ? std::filesystem::path(s) : std::filesystem::path(VN2_DEFAULT_SOURCE_DIR);
}

std::filesystem::path BinaryDir() {
    const char* s = std::getenv("VN2_BINARY_DIR");
    return s ? std::filesystem::path(s) : std::filesystem::path(VN2_DEFAULT_BINARY_DIR);
}

// Builds a whole environment rather than inheriting one: HOME and the XDG folders below `home`, a
// fixed PATH, and the given display. XAUTHORITY comes from the argument, else from this process,
// else it is left out; the GL and sanitizer settings are passed through only when set.
std::vector<std::string> PanelEnvironment(const std::filesystem::path& home, const std::string& display,
                                          const std::string& xauthority) {
    std::vector<std::string> env = {
        "HOME=" + home.string(),
        "XDG_CONFIG_HOME=" + (home / ".config").string(),
        "XDG_DATA_HOME=" + (home / ".local/share").string(),
        "XDG_CACHE_HOME=" + (home / ".cache").string(),
        "DISPLAY=" + display,
        "PATH=/usr/bin:/bin",
        "NO_AT_BRIDGE=1",
    };
    if (!xauthority.empty())
        env.push_back("XAUTHORITY=" + xauthority);
    else if (const char* own = std::getenv("XAUTHORITY"))
        env.push_back(std::string("XAUTHORITY=") + own);
    for (const char* name : {"GDK_GL", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"})
        if (const char* value = std::getenv(name))
            env.push_back(std::string(name) + "=" + value);
    return env;
}

void IsolateHome() {
    const char* home = std::getenv("HOME");
    std::filesystem::path base;
    // A HOME already under a test home (its path contains "test-home") is reused as it is and
    // never removed here.
    if (home && *home && std::string(home).find("test-home") != std::string::npos) {
        base = home;
    } else {
        base = std::filesystem::temp_directory_path() / ("vn2-test-home-" + std::to_string(getpid()));
        setenv("HOME", base.c_str(), 1);
        // A folder of the process's own goes with the process (not with a forked child).
        static const pid_t owner = getpid();
        static const std::filesystem::path made = base;
        std::atexit([] {
            if (getpid() == owner) {
                std::error_code ignored;
                std::filesystem::remove_all(made, ignored);
            }
        });
    }
    std::filesystem::create_directories(base);
    setenv("XDG_CONFIG_HOME", (base / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (base / ".local/share").c_str(), 1);
    setenv("XDG_CACHE_HOME", (base / ".cache").c_str(), 1);
}

}  // namespace vn2test

namespace vn2test {

// A failed run keeps its own code, and so does a run with no skipped tests.
int ExitCode(int rc) {
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    const int skipped = unit.skipped_test_count();
    if (rc != 0 || skipped == 0)
        return rc;
    const char* must_run = std::getenv("VN2_TESTS_MUST_RUN");
    // Any non-empty value other than "0" turns skips into a failure: the skipped tests are listed
    // and the code becomes 1.
    if (must_run && *must_run && std::string(must_run) != "0") {
        std::fprintf(stderr, "%d test(s) skipped, and every test must run here (VN2_TESTS_MUST_RUN):\n",
                     skipped);
        for (int i = 0; i < unit.total_test_suite_count(); ++i) {
            const testing::TestSuite& suite = *unit.GetTestSuite(i);
            for (int j = 0; j < suite.total_test_count(); ++j) {
                const testing::TestInfo& test = *suite.GetTestInfo(j);
                if (test.result()->Skipped())
                    std::fprintf(stderr, "  %s.%s\n", suite.name(), test.name());
            }
        }
        return 1;
    }
    return kSkippedExitCode;
}

}  // namespace vn2test

namespace vn2test {

CommaDecimalLocale::CommaDecimalLocale() {
    // Builds the de_DE locale into this object's own folder, so the machine needs no installed
    // German locale.
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) {
        problem = "localedef could not build de_DE.UTF-8";
        return;
    }
    if (const char* old_path = std::getenv("LOCPATH")) {
        had_path = true;
        saved_path = old_path;
    }
    ::setenv("LOCPATH", dir.path().c_str(), 1);
    const char* old = std::setlocale(LC_ALL, nullptr);
    saved_locale = old ? old : "C";
    switched = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    // Proof that the locale is in effect: with a comma decimal separator, 1.5 prints as "1,5".
    char written[16];
    std::snprintf(written, sizeof written, "%g", 1.5);
    if (!switched)
        problem = "de_DE.UTF-8 did not load";
    else if (std::string(written) != "1,5")
        problem = std::string("the locale is not in effect: 1.5 printed as ") + written;
}

CommaDecimalLocale::~CommaDecimalLocale() {
    // The locale and LOCPATH are restored only as far as the constructor changed them; an unset
    // LOCPATH is unset again.
    if (switched)
        std::setlocale(LC_ALL, saved_locale.c_str());
    if (had_path)
        ::setenv("LOCPATH", saved_path.c_str(), 1);
    else
        ::unsetenv("LOCPATH");
}

}  // namespace vn2test
