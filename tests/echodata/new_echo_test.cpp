// The lines of a new echo: the template's placeholders, the DE= line of a
// long description, and the lines without a template.
#include "echodata/new_echo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

struct TemplateCase {
  const char* name;
  std::optional<Lines> templ;
  std::string description;
  bool help;
  Lines expected;
};

void PrintTo(const TemplateCase& c, std::ostream* os) { *os << c.name; }

class NewEchoLinesTable : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(NewEchoLinesTable, GivesTheExpectedLines) {
  const TemplateCase& c = GetParam();
  const Lines got = NewEchoLines(c.templ, "FSX_NODE", c.description, c.help);
  if (c.help) {
    ASSERT_GE(got.size(), 34u);
    EXPECT_EQ(Lines(got.begin() + 3, got.begin() + 3 + static_cast<long>(c.expected.size())), c.expected);
  } else {
    EXPECT_EQ(got, c.expected);
  }
}

const std::string k40(40, 'd');

INSTANTIATE_TEST_SUITE_P(
    Table, NewEchoLinesTable,
    ::testing::Values(
        TemplateCase{"NoTemplateShortDescription", std::nullopt, "Nodelists", false, {"MT=Nodelists"}},
        TemplateCase{"NoTemplateLongDescriptionGetsDe", std::nullopt, k40, false,
                     {"MT=" + k40.substr(0, 31), "DE=" + k40}},
        TemplateCase{"NoTemplateHelpPutsDeBehindTheMtLine", std::nullopt, k40, true,
                     {"MT=" + k40.substr(0, 31), "DE=" + k40, ";  MT= is used as the message title and the default FILES.BBS"}},
        TemplateCase{"PlaceholdersInAnyLetterCase", Lines{"mt=%desc%", "FD=D:\\FILES\\%Tag%", "; %TAG% here"}, "Nodes",
                     false, {"mt=Nodes", "FD=D:\\FILES\\FSX_NODE", "; FSX_NODE here"}},
        TemplateCase{"ADeLineOfTheTemplateTakes250", Lines{"MT=%DESC%", "DE=%DESC%"}, std::string(300, 'x'), false,
                     {"MT=" + std::string(31, 'x'), "DE=" + std::string(250, 'x')}},
        TemplateCase{"WithoutMtTheDeLineGoesLast", Lines{"DF=FALSE"}, k40, false, {"DF=FALSE", "DE=" + k40}},
        TemplateCase{"AnEmptyTemplateWritesNothingForAShortDescription", Lines{}, "short", false, {}},
        TemplateCase{"AnUnknownPlaceholderStaysAsItIs", Lines{"MT=%NAME% %DESC%"}, "x", false, {"MT=%NAME% x"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UnknownPlaceholders, NamesOnlyWordsBetweenPercentSigns) {
  EXPECT_EQ(UnknownPlaceholders("FD=%TAG%\\%AREA%"), (Lines{"%AREA%"}));
  EXPECT_EQ(UnknownPlaceholders("MT=100% of 50% done"), Lines{});
  EXPECT_EQ(UnknownPlaceholders("MT=%desc% %Tag%"), Lines{});
}

}  // namespace
