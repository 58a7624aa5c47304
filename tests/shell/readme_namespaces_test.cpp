// README.md shows a studio how to try the panel against emulated speakers in two network
// namespaces ("Emulated speakers on a network"). This test runs those commands as the README
// has them, for eight speakers instead of its example's four: each speaker must find its
// address in the speakers' namespace. Apart from the number of speakers only three things
// differ from the README: the namespaces get names of the test's own (tests run side by side),
// the emulator is the one of this build, and where the README starts the panel the test waits
// until the emulator has started every speaker.
// Root only; nothing leaves the two namespaces, which are gone when the commands end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/netns.h"
#include "support/test_support.h"

namespace {

const std::string SectionHeading = "### Emulated speakers on a network";

// The commands of the section, in order: its lines indented by four spaces, continuation
// lines joined to the line they continue.
std::vector<std::string> SectionCommands() {
    const std::string readme = vn2test::ReadFile(VN2_README);
    const std::size_t start = readme.find("\n" + SectionHeading + "\n");
    if (start == std::string::npos)
        return {};
    const std::size_t end = readme.find("\n#", start + 1);
    std::istringstream lines(
        readme.substr(start, end == std::string::npos ? std::string::npos : end - start));
    std::vector<std::string> commands;
    bool continued = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("    ", 0) != 0)
            continue;
        line.erase(0, 4);
        if (continued)
            commands.back() += "\n" + line;
        else
            commands.push_back(line);
        continued = !line.empty() && line.back() == '\\';
    }
    return commands;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST(ReadmeNamespaces, EveryEmulatedSpeakerFindsItsAddress) {
    const std::string why = vn2test::NetnsUnavailableReason();
    if (!why.empty())
        GTEST_SKIP() << why;
    const std::vector<std::string> commands = SectionCommands();
    ASSERT_FALSE(commands.empty()) << "no commands under \"" << SectionHeading << "\" in " << VN2_README;

    constexpr int speakers = 8;
    const std::string tag = "vn2readme" + std::to_string(getpid());
    const std::string panel_ns = tag + "-p", speaker_ns = tag + "-s";
    vn2test::TempDir dir;
    const std::filesystem::path output = dir / "commands.txt";
    const std::filesystem::path script = dir / "commands.sh";

    // The namespaces go however the commands end.
    std::string text = "trap 'ip netns del " + panel_ns + " 2>/dev/null; ip netns del " + speaker_ns +
                       " 2>/dev/null' EXIT\n";
    // Eight speakers, as a studio would change the example: its count, and the number of
    // speakers its commands work with when they name one.
    const std::string count = std::to_string(speakers);
    bool count_set = false, panel_started = false;
    for (std::string command : commands) {
        if (command.rfind("cmake ", 0) == 0)
            continue;  // the programs of this build are built
        if (std::regex_match(command, std::regex("N=[0-9]+")))
            command = "N=" + count;
        if (command.find("--count ") != std::string::npos) {
            command = std::regex_replace(command, std::regex("--count [^ ]+"), "--count " + count);
            count_set = true;
        }
        if (command.find("app/orvane") != std::string::npos) {
            // Every speaker started (the emulator then listens for discovery), or the emulator ended.
            command = "for i in $(seq 200); do grep -q '^discovery ' " + output.string() +
                      " && break; jobs -r %1 >/dev/null 2>&1 || break; sleep 0.05; done";
            panel_started = true;
        }
        command = ReplaceAll(command, "vn2-panel", panel_ns);
        command = ReplaceAll(command, "vn2-speakers", speaker_ns);
        command = ReplaceAll(command, "build/release/tools/speaker_emulator/vn2-speaker-emulator",
                             VN2_SPEAKER_EMULATOR_PROGRAM);
        text += command + "\n";
    }
    ASSERT_TRUE(count_set) << "no command starts the emulator with a --count";
    ASSERT_TRUE(panel_started) << "no command starts the panel";
    vn2test::WriteFile(script, text);

    vn2test::CommandOutput("timeout 60 bash " + script.string() + " >" + output.string() + " 2>&1");
    const std::string out = "\n" + vn2test::ReadFile(output);  // every line after a line end
    SCOPED_TRACE("the commands:\n" + text + "\nwhat they wrote:\n" + out);
    for (int n = 1; n <= speakers; ++n) {
        const std::string line = "speaker " + std::to_string(n) + " 10.77.0." + std::to_string(n + 1) + ":";
        EXPECT_NE(out.find("\n" + line), std::string::npos) << line;
    }
    EXPECT_NE(out.find("\ndiscovery 0.0.0.0:38000\n"), std::string::npos);
    EXPECT_EQ(out.find("Cannot assign requested address"), std::string::npos);
    const std::string left = vn2test::CommandOutput("ip netns list");
    EXPECT_EQ(left.find(tag), std::string::npos) << left;
}

}  // namespace
