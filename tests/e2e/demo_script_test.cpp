// scripts/demo.sh as a user starts it twice: its emulated speakers keep their IDs from one
// start to the next (each ID follows from the speaker's address), so a configuration saved in
// the first demonstration finds its speakers in the second. The panel is given a display that
// does not exist and ends at once; the speakers the script started are what counts.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "support/netns.h"
#include "support/test_support.h"

namespace {

// The speakers the script reports: address -> ID.
std::map<std::string, std::string> RunDemo(int speakers, const vn2test::TempDir& tmp) {
    const std::string command = "cd '" + vn2test::SourceDir().string() + "' && env VN2_DEMO_BUILD='" +
                                vn2test::BinaryDir().string() + "' DISPLAY=:none TMPDIR='" +
                                tmp.path().string() + "' scripts/demo.sh " + std::to_string(speakers) +
                                " 2>&1";
    const std::string out = vn2test::CommandOutput(command);
    std::map<std::string, std::string> found;
    // "demo.sh: speaker N ADDR:PORT id ID"
    std::istringstream lines(out);
    for (std::string text; std::getline(lines, text);) {
        std::istringstream words(text);
        std::string lead, speaker, n, endpoint, id_word, id;
        if (words >> lead >> speaker >> n >> endpoint >> id_word >> id && lead == "demo.sh:" &&
            speaker == "speaker" && id_word == "id")
            found[endpoint.substr(0, endpoint.find(':'))] = id;
    }
    EXPECT_EQ(found.size(), static_cast<std::size_t>(speakers)) << out;
    return found;
}

TEST(DemoScript, EachEmulatedSpeakerKeepsItsIdForItsAddress) {
    vn2test::TempDir tmp;
    const auto first = RunDemo(3, tmp);
    const auto second = RunDemo(3, tmp);
    EXPECT_EQ(first, second);
    std::set<std::string> ids;
    for (const auto& [address, id] : first)
        ids.insert(id);
    EXPECT_EQ(ids.size(), first.size()) << "every speaker has an ID of its own";
    // One speaker alone has the ID it has as the first of several.
    const auto alone = RunDemo(1, tmp);
    ASSERT_EQ(alone.count("127.0.1.1"), 1u);
    EXPECT_EQ(alone.at("127.0.1.1"), first.at("127.0.1.1"));
}

}  // namespace
