/*
 * Puts one toy option table through the help text, the synopsis and the reading of a command line.
 * Its rows carry the wording and also the functions that write into a CToyOptions, so the three
 * tests share the table but no state. Each reading starts from fresh options, because the tag row
 * adds to what is already there.
 */
#include "cli/option_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct CToyOptions {
  bool bFast = false;
  bool bSlow = false;
  std::string strName;
  std::vector<std::string> tags;
  int nTakes = 0;
};
using O = CToyOptions;

// A small table with each kind of row: flags that exclude each other, a
// value with a short form and a help to wrap, a repeatable value that
// refuses some, a long form that reaches the help's column, and the two
// that answer alone.
const COptionTable<O> TOY = {
    {{.pszLong = "fast", .chShort = 'f', .pszHelp = "go fast", .pszExcludes = "slow",
      .pszHeading = "Speed"},
     TakeFlag<O, &O::bFast>},
    {{.pszLong = "slow", .chShort = 's', .pszHelp = "go slow"}, TakeFlag<O, &O::bSlow>},
    {{.pszLong = "name", .chShort = 'n', .pszValue = "TEXT", .pszHelp = "the name, said\ntwice over, in a text long enough to be wrapped within the "
                 "eighty columns of a terminal",
      .pszExcludes = "fast", .pszHeading = "Other"},
     TakeText<O, &O::strName>},
    {{.pszLong = "tag", .pszValue = "WORD", .bRepeatable = true, .pszHelp = "a tag"},
     [](O& o, const std::string& v, std::string&) {
       ++o.nTakes;
       // The value is stored before it is judged, so a refused "bad" is in tags all the same. The
       // row leaves the error string alone; the message about a valid value comes from the reader.
       o.tags.push_back(v);
       return v != "bad";
     }},
    {{.pszLong = "a-rather-long-option", .pszValue = "N", .pszHelp = "long"},
     [](O&, const std::string&, std::string&) { return true; }},
    {{.pszLong = "help", .chShort = 'h', .pszHelp = "help", .answer = OptionAnswer::Help}},
    {{.pszLong = "version", .pszHelp = "version", .answer = OptionAnswer::Version}},
};

// The arguments are copied, as the program name goes in front where argv[0] stands: {"-h"} is
// passed as two entries. No null pointer closes the array, so the count alone marks its end.
OptionAnswer Read(std::vector<const char*> args, O& options, std::string& strError) {
  args.insert(args.begin(), "toy");
  return ReadCommandLine(int(args.size()), args.data(), TOY, options, strError);
}

// "  --name TEXT, -n TEXT" is 22 characters, past column 20, so its help starts on the next line.
// There 20 + 54 columns end at "be", and " wrapped" would make 82. The newline inside the help
// text comes out as a space.
TEST(OptionTable, HelpShowsEachRowInItsColumnWithTheGroups) {
  EXPECT_EQ(OptionsHelp(FormsOf(TOY), 20),
            "Speed:\n"
            "  --fast, -f        go fast\n"
            "  --slow, -s        go slow\n"
            "Other:\n"
            "  --name TEXT, -n TEXT\n"
            "                    the name, said twice over, in a text long enough to be\n"
            "                    wrapped within the eighty columns of a terminal\n"
            "  --tag WORD        a tag\n"
            "  --a-rather-long-option N\n"
            "                    long\n"
            "  --help, -h        help\n"
            "  --version         version\n");
}

TEST(OptionTable, SynopsisJoinsAPairThatOnlyExcludesEachOtherAndWraps) {
  // --name excludes --fast too, so --fast and --slow are no simple pair.
  EXPECT_EQ(OptionsSynopsis(FormsOf(TOY), "toy "),
            "toy [--fast] [--slow] [--name TEXT] [--tag WORD]... [--a-rather-long-option N]\n");
  // Only --quiet names the other; an exclusion declared on one side is enough to make the pair.
  const std::vector<COptionForm> pair = {
      {.pszLong = "quiet", .pszExcludes = "json"}, {.pszLong = "json"},
      {.pszLong = "one-option-with-a-long-name", .pszValue = "VALUE"},
      {.pszLong = "another-option-with-a-long-name", .pszValue = "VALUE"}};
  // The first line ends at column 63 and the next option needs 42 more, so it wraps, indented by
  // the 7 characters of "  prog ".
  EXPECT_EQ(OptionsSynopsis(pair, "  prog "),
            "  prog [--quiet | --json] [--one-option-with-a-long-name VALUE]\n"
            "       [--another-option-with-a-long-name VALUE]\n");
}

TEST(OptionTable, ReadsTakesAnswersAndRefusals) {
  // An exclusion message starts with the row that declares it, whatever the order given: "--slow
  // --fast" reports --fast first.
  const struct {
    std::vector<const char*> args;
    OptionAnswer answer;
    const char* pszError; // part of the message, for Usage
  } cases[] = {
      {{"--slow", "--tag", "a", "--tag=b", "-nx"}, OptionAnswer::Run, nullptr},
      // Help answers whatever else is given, a refused value before it included.
      {{"--tag", "bad", "--fast", "--slow", "-h"}, OptionAnswer::Help, nullptr},
      {{"--version", "--help"}, OptionAnswer::Version, nullptr},
      {{"--tag", "a", "--tag", "bad"}, OptionAnswer::Usage, "--tag needs a valid value, not 'bad'"},
      {{"--slow", "--fast"}, OptionAnswer::Usage, "--fast and --slow exclude each other"},
      {{"--fast", "--name", "x"}, OptionAnswer::Usage, "--name and --fast exclude each other"},
      {{"--slow", "--slow"}, OptionAnswer::Usage, "--slow is given twice"},
  };
  for (const auto& c : cases) {
    O options;
    std::string strError;
    EXPECT_EQ(Read(c.args, options, strError), c.answer) << c.args[0];
    // Only part of the message is compared, and only for refusals.
    if (c.pszError) {
      EXPECT_NE(strError.find(c.pszError), std::string::npos) << strError;
    }
  }
  O options;
  std::string strError;
  ASSERT_EQ(Read({"-s", "--tag", "a", "--tag=b", "-nx"}, options, strError), OptionAnswer::Run);
  EXPECT_FALSE(options.bFast);
  EXPECT_TRUE(options.bSlow);
  EXPECT_EQ(options.strName, "x");
  EXPECT_EQ(options.tags, (std::vector<std::string>{"a", "b"}));
}

} // namespace
