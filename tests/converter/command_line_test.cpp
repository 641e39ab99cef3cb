// kfaconv's parameter table: every row is reachable, listed, and parsed by
// the same rules.
#include "converter/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
    out.push_back(text.substr(from, nl - from));
  return out;
}

int LinesStartingWith(const std::vector<std::string>& lines, const std::string& start) {
  int n = 0;
  for (const auto& l : lines) n += l.starts_with(start) ? 1 : 0;
  return n;
}

}  // namespace

// Each row: one --help line, within 80 columns; its usage line (when it has
// one) on the usage screen after the original lines; and found by its name.
TEST(CommandLine, EveryRowIsListedAndFound) {
  const auto help = SplitLines(HelpText());
  const auto usage = UsageLines();
  ASSERT_GE(usage.size(), 7u);
  EXPECT_EQ(usage[1], "   You must use one of two command line parameters:-");
  for (const auto& l : help) EXPECT_LE(l.size(), 80u) << l;
  for (const auto& l : usage) EXPECT_LE(l.size(), 80u) << l;
  for (const Parameter& p : Parameters()) {
    const std::string name(p.name);
    SCOPED_TRACE(name);
    std::string syntax = name;
    if (!p.value.empty()) syntax += (name.starts_with("--") ? " " : "=") + std::string(p.value);
    EXPECT_EQ(LinesStartingWith(help, "  " + syntax + " "), 1) << HelpText();
    if (!p.usage.empty()) {
      EXPECT_EQ(LinesStartingWith(std::vector<std::string>(usage.begin() + 7, usage.end()), "       " + std::string(p.usage)), 1);
    }
    if (p.kind == Parameter::kAction) {
      ASSERT_NE(p.run, nullptr);
      // A Linux option takes its value as the next argument.
      std::vector<std::string> args = {p.value.empty() ? name : syntax};
      if (!p.value.empty() && name.starts_with("--")) args = {name, std::string(p.value)};
      const ParsedCommandLine parsed = ParseCommandLine(args);
      EXPECT_EQ(parsed.error, "");
      EXPECT_EQ(parsed.invocation.action, &p);
    }
  }
}

TEST(CommandLine, NoArgumentsIsNoActionAndNoError) {
  const ParsedCommandLine parsed = ParseCommandLine({});
  EXPECT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.invocation.action, nullptr);
}

// DOS switches in any letter case, Linux options exactly as written.
TEST(CommandLine, LetterCase) {
  EXPECT_EQ(ParseCommandLine({"/to_new"}).error, "");
  EXPECT_EQ(ParseCommandLine({"/Undo"}).error, "");
  EXPECT_NE(ParseCommandLine({"--Help"}).error, "");
  EXPECT_NE(ParseCommandLine({"--VERSION"}).error, "");
}
