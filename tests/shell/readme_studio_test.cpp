// README.md tells a studio which ports the panel uses and where its files go ("Using it in a
// studio"). These tests hold what it says to what the program does, so that a changed port or
// file name shows here instead of in a studio whose firewall was set up from the README.
//
// The claims are found by plain markers: the section heading, "UDP N" and "TCP N" in its text,
// and the rows of its files table by their first cell; each file name is one of the row's
// texts in backquotes, where NAME, USER, PID, YYYY, MM, DD, hh, mm and ss stand for the parts
// that vary.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <wx/app.h>
#include <wx/utils.h>

#include "QVRConnect/SpeakerLocator.h"
#include "QVRConnect/Utf8.h"
#include "app/mainframe/main_frame.h"
#include "app/model/SettingsFile.h"
#include "app/shell/CrashReport.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

const std::string SectionHeading = "## Using it in a studio";

// The section's text, from its heading to the next heading of the same level.
std::string StudioSection() {
    const std::string readme = vn2test::ReadFile(VN2_README);
    const std::size_t start = readme.find("\n" + SectionHeading + "\n");
    if (start == std::string::npos)
        return {};
    const std::size_t end = readme.find("\n## ", start + 1);
    return readme.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The rows of the section's tables, by their first cell.
std::map<std::string, std::string> TableRows(const std::string& section) {
    std::map<std::string, std::string> rows;
    std::istringstream lines(section);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("| ", 0) != 0)
            continue;
        const std::size_t bar = line.find(" |", 2);
        if (bar != std::string::npos)
            rows.emplace(line.substr(2, bar - 2), line);
    }
    return rows;
}

// Every text between backquotes.
std::vector<std::string> Quoted(const std::string& text) {
    std::vector<std::string> found;
    static const std::regex code("`([^`]+)`");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), code); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1]);
    return found;
}

// A name form of the README as a pattern: the placeholders stand for what they name, the rest
// for itself.
std::regex FormPattern(const std::string& form) {
    static const std::vector<std::pair<std::string, std::string>> placeholders = {
        {"NAME", ".+"},     {"USER", "[^/]+"},  {"PID", "[0-9]+"},  {"YYYY", "[0-9]{4}"}, {"MM", "[0-9]{2}"},
        {"DD", "[0-9]{2}"}, {"hh", "[0-9]{2}"}, {"mm", "[0-9]{2}"}, {"ss", "[0-9]{2}"}};
    std::string pattern;
    for (std::size_t i = 0; i < form.size();) {
        bool replaced = false;
        for (const auto& [word, part] : placeholders) {
            if (form.compare(i, word.size(), word) == 0) {
                pattern += part;
                i += word.size();
                replaced = true;
                break;
            }
        }
        if (replaced)
            continue;
        if (std::string_view("\\^$.|?*+()[]{}").find(form[i]) != std::string_view::npos)
            pattern += '\\';
        pattern += form[i++];
    }
    return std::regex(pattern);
}

// True when one of the row's names in backquotes, as a form, matches `name`.
bool RowNames(const std::string& row, const std::string& name) {
    for (const std::string& form : Quoted(row))
        if (std::regex_match(name, FormPattern(form)))
            return true;
    return false;
}

class ReadmeStudioTest : public testing::Test {
protected:
    void SetUp() override {
        section = StudioSection();
        ASSERT_FALSE(section.empty()) << "no section \"" << SectionHeading << "\" in " << VN2_README;
        rows = TableRows(section);
    }

    // The files table's row whose first cell is `what`.
    std::string Row(const std::string& what) const {
        const auto it = rows.find(what);
        return it == rows.end() ? std::string() : it->second;
    }

    std::string section;
    std::map<std::string, std::string> rows;
};

// Every port the section names is the one the program uses for that protocol, and both are
// named: a firewall set up from the README opens what the panel needs.
TEST_F(ReadmeStudioTest, PortsAreTheProgramsOwn) {
    std::map<std::string, std::set<unsigned>> named;
    static const std::regex port(R"(\b(UDP|TCP) ([0-9]+)\b)");
    for (auto it = std::sregex_iterator(section.begin(), section.end(), port); it != std::sregex_iterator();
         ++it)
        named[(*it)[1]].insert(static_cast<unsigned>(std::stoul((*it)[2])));
    EXPECT_EQ(named["UDP"], std::set<unsigned>{DiscoveryBroadcastPort}) << "the discovery broadcast's port";
    EXPECT_EQ(named["TCP"], std::set<unsigned>{AnnouncementServerPort}) << "the announcement server's port";
}

TEST_F(ReadmeStudioTest, SettingsFileIsTheProgramsOwn) {
    const std::string row = Row("settings");
    ASSERT_FALSE(row.empty()) << "no row \"settings\"";
    const fs::path file = SettingsFilePath();
    EXPECT_EQ(file.parent_path(), fs::path(ToUtf8(wxGetHomeDir())));
    EXPECT_TRUE(RowNames(row, "~/" + file.filename().string())) << row << "\nthe program's: " << file;
}

TEST_F(ReadmeStudioTest, InstanceLockNameIsTheProgramsOwn) {
    const std::string row = Row("single-instance lock");
    ASSERT_FALSE(row.empty()) << "no row \"single-instance lock\"";
    // The lock is named after the program (its executable) and the user.
    const std::string name = std::string(VN2_PROGRAM_NAME) + "-" + ToUtf8(wxGetUserId());
    EXPECT_TRUE(RowNames(row, "~/" + name)) << row << "\nthe program's: " << name;
}

TEST_F(ReadmeStudioTest, RecoveryFileNameIsTheProgramsOwn) {
    const std::string row = Row("recovery files");
    ASSERT_FALSE(row.empty()) << "no row \"recovery files\"";
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 10;
    t.tm_mday = 8;
    t.tm_hour = 13;
    t.tm_min = 45;
    t.tm_sec = 12;
    const std::string name = RecoveryFileName("Studio A", t);
    EXPECT_TRUE(RowNames(row, name)) << row << "\nthe program's: " << name;
}

// The crash path writes both, into the folder it is given: the names are what a crash leaves.
TEST_F(ReadmeStudioTest, ProtocolLogAndCrashReportNamesAreTheProgramsOwn) {
    const std::string log_row = Row("protocol log");
    const std::string report_row = Row("crash reports");
    ASSERT_FALSE(log_row.empty()) << "no row \"protocol log\"";
    ASSERT_FALSE(report_row.empty()) << "no row \"crash reports\"";

    ASSERT_NE(wxTheApp, nullptr);
    const wxString test_name = wxTheApp->GetAppName();
    wxTheApp->SetAppName(VN2_PROGRAM_NAME);  // the report is named after the program
    vn2test::TempDir folder;
    const CrashReportResult result = WriteCrashReport(FromUtf8(folder.path().string()), "README check");
    wxTheApp->SetAppName(test_name);
    ASSERT_TRUE(result.log_written);
    ASSERT_FALSE(result.report_file.empty());

    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(folder.path()))
        written.push_back(entry.path().filename().string());
    ASSERT_EQ(written.size(), 2u);
    const fs::path report = ToUtf8(result.report_file);
    EXPECT_EQ(report.parent_path(), folder.path());
    for (const std::string& name : written) {
        if (name == report.filename().string())
            EXPECT_TRUE(RowNames(report_row, name)) << report_row << "\nthe program's: " << name;
        else
            EXPECT_TRUE(RowNames(log_row, name)) << log_row << "\nthe program's: " << name;
    }
}

// The placeholders stand only for what varies: a name that differs in its fixed part is not
// taken for the form.
TEST(ReadmeNameForm, PlaceholdersStandOnlyForWhatVaries) {
    const std::regex recovery = FormPattern("NAME (recovered YYYY-MM-DD hh-mm-ss).orvane");
    EXPECT_TRUE(std::regex_match("Studio A (recovered 2024-11-08 13-45-12).orvane", recovery));
    EXPECT_FALSE(std::regex_match("Studio A (recovered 2024-11-08 13-45-12).orvan", recovery));
    EXPECT_FALSE(std::regex_match("Studio A (recovered 2024-11-8 13-45-12).orvane", recovery));
    EXPECT_FALSE(std::regex_match("Studio A [recovered 2024-11-08 13-45-12].orvane", recovery));
    const std::regex report = FormPattern("orvane_dbgrpt-PID-YYYYMMDDThhmmss.zip");
    EXPECT_TRUE(std::regex_match("orvane_dbgrpt-31733-20261215T200356.zip", report));
    EXPECT_FALSE(std::regex_match("orvane_dbgrpt-31733-20261215T200356xzip", report));
    EXPECT_FALSE(std::regex_match("orvane-dbgrpt-31733-20261215T200356.zip", report));
}

}  // namespace
