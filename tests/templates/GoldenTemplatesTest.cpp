// Golden-file cases: tests/data/templates/<case>/ holds template.html, optionally vars.json, the
// expected output expected.txt and, when the case reports errors, errors.txt ("code: message"
// lines). Every folder is one test; a folder without expected.txt fails rather than passes.
#include "TemplateTestSupport.h"
#include "platform/Clock.h"
#include "templates/JsonValueReader.h"
#include "templates/StandardFilters.h"
#include "templates/TextFileDecoder.h"
#include "templates/ValueMap.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unicode/locid.h>
#include <unicode/timezone.h>

namespace fs = std::filesystem;
using namespace vantrel;

namespace {

// Each subfolder of this folder is one case, named after the folder.
const fs::path kCasesDir = fs::path(VANTREL_TEST_DATA_DIR) / "templates";
// 2024-03-05 14:07:09 UTC: "now" in every case.
constexpr double kNow = 1709647629.0;

// Sorted so the order of the cases is the same on every run; a missing folder gives no cases,
// which the HasCases test then catches.
std::vector<std::string> caseNames() {
    std::vector<std::string> names;
    if (fs::is_directory(kCasesDir))
        for (const auto& entry : fs::directory_iterator(kCasesDir))
            if (entry.is_directory()) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Binary mode keeps CR LF and other bytes exactly as stored, and nullopt tells a missing file from
// an empty one.
std::optional<std::string> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Empty lines are dropped, so a trailing newline or blank lines in errors.txt change nothing.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

class GoldenTemplates : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        // Locale and zone are pinned so that dates come out the same on every machine.
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_US"), status);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
        // Every case sees the same fixed now, so templates that print the current time have stable
        // output.
        Clock::setInstance(std::make_shared<FakeClock>(Date::fromSeconds(kNow)));
    }
    void TearDown() override { Clock::setInstance(nullptr); }
};

TEST_P(GoldenTemplates, RendersExpectedOutputAndErrors) {
    const fs::path dir = kCasesDir / GetParam();
    // VANTREL_UPDATE_GOLDEN=1 rewrites the expected files from the actual results, for review.
    const bool update = std::getenv("VANTREL_UPDATE_GOLDEN") != nullptr;
    // In update mode a new case gets an empty expected.txt first, so the assertion below passes
    // and the file is then filled with the real output.
    if (update && !fs::exists(dir / "expected.txt")) std::ofstream(dir / "expected.txt");
    const auto expected = readFile(dir / "expected.txt");
    ASSERT_TRUE(expected) << "missing expected.txt in " << dir;
    ASSERT_TRUE(fs::exists(dir / "template.html")) << "missing template.html in " << dir;

    ValueMap vars;
    if (const auto json = readFile(dir / "vars.json")) {
        std::string error;
        const auto value = JsonValueReader::parse(*json, &error);
        // vars.json must hold an object at its top level; its members become the template's
        // variables.
        ASSERT_TRUE(value && value->map()) << "vars.json: " << error;
        vars = *value->map();
    }

    test::RecordingDelegate delegate;
    auto engine = test::makeEngine(&delegate);
    const auto output = engine->processTemplateInFileAtPath(dir / "template.html", vars);
    ASSERT_TRUE(output);
    // Update mode writes the results and returns without comparing, so it never fails on a
    // difference.
    if (update) {
        std::ofstream(dir / "expected.txt", std::ios::binary) << *output;
        if (!delegate.errors.empty()) {
            std::ofstream errors(dir / "errors.txt", std::ios::binary);
            for (const auto& line : delegate.errors)
                errors << line << "\n";
        }
        return;
    }
    EXPECT_EQ(*output, *expected);

    const auto expectedErrors = readFile(dir / "errors.txt");
    // A case without errors.txt is expected to report no errors at all.
    EXPECT_EQ(delegate.errors, lines(expectedErrors.value_or("")));
}

INSTANTIATE_TEST_SUITE_P(Cases, GoldenTemplates, ::testing::ValuesIn(caseNames()),
                         [](const ::testing::TestParamInfo<std::string>& param) {
                             // Test names may hold only letters, digits and underscores, so a case
                             // folder "date-format.v2" becomes "date_format_v2".
                             std::string name = param.param;
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                             return name;
                         });

// Guards against a loop that silently runs no case at all.
TEST(GoldenTemplatesFolder, HasCases) {
    // Twenty is a floor on the number of case folders, not an exact count.
    EXPECT_GE(caseNames().size(), 20u);
}

} // namespace
