/*
 * Feeds argument lists to the command line parser and checks the action, options or error text
 * that comes back. The tests go from defaults through spellings, help and version to refusals. Two
 * of them also hold the texts together: the help has to name the listed options, and the manual
 * page has to have those found in the help. A new option therefore needs its entry in both.
 */
#include "cli/options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zv::cli {
namespace {

// Taking the vector by value lets a test pass a braced list. The list starts with the first real
// argument, without the program's name.
CommandLine parse(std::vector<std::string> arguments) {
  return parseCommandLine(arguments);
}

TEST(CommandLine, DefaultsAreThoseOfTheHelpText) {
  const CommandLine line = parse({"list.txt"});
  // The options are looked at only if parsing succeeded; otherwise the parser's message is
  // printed.
  ASSERT_EQ(line.action, CommandLine::Action::run) << line.error;
  const Options& options = line.options;
  EXPECT_EQ(options.keywordFile, "list.txt");
  EXPECT_EQ(options.engines, EngineChoice::both);
  EXPECT_EQ(options.engineList(), (std::vector<EngineKind>{EngineKind::Pc, EngineKind::Mobile}));
  EXPECT_EQ(options.threads, 10);
  // These three stay empty unless given, so "not given" can be told from a number such as 0
  // retries. One of them being set is enough to fail the line.
  EXPECT_FALSE(options.retries.has_value() || options.pages.has_value() || options.target.has_value());
  EXPECT_EQ(options.format, OutputFormat::jsonl);
  EXPECT_EQ(options.outFile, "");
  EXPECT_EQ(options.encoding, FileEncoding::gbk);
  // Shard 1 of 1 is the whole list.
  EXPECT_EQ(options.shard.index, 1u);
  EXPECT_EQ(options.shard.count, 1u);
  EXPECT_TRUE(options.journal);
  EXPECT_FALSE(options.upload || options.resume || options.quiet);
  EXPECT_FALSE(options.company.has_value() || options.user.has_value());
  EXPECT_EQ(options.notifyFile, "");
  EXPECT_EQ(options.notifyOn, NotifyOn::changes);
}

TEST(CommandLine, TakesEveryOptionInItsShortAndLongSpellings) {
  // Values come in each accepted form: as the next argument ("-e mobile"), after "="
  // ("--target=20") and joined to a short option ("-uzhang").
  const CommandLine line = parse({"-e",          "mobile",    "--company=杭州 ABC",
                                  "-uzhang",     "--threads", "25",
                                  "--retries=0", "--proxies", "p.txt",
                                  "--pages",     "3",         "--target=20",
                                  "-f",          "tsv",       "-o",
                                  "out.tsv",     "--upload",  "--resume",
                                  "--encoding",  "utf-8",     "--shard",
                                  "2/3",         "-q",        "--",
                                  "-list.txt"});
  ASSERT_EQ(line.action, CommandLine::Action::run) << line.error;
  const Options& options = line.options;
  EXPECT_EQ(options.engineList(), std::vector<EngineKind>{EngineKind::Mobile});
  EXPECT_EQ(options.company, "杭州 ABC");
  EXPECT_EQ(options.user, "zhang");
  EXPECT_EQ(options.threads, 25);
  // A given 0 is a value of its own: an empty optional would not equal 0.
  EXPECT_EQ(options.retries, 0);
  EXPECT_EQ(options.pages, 3);
  EXPECT_EQ(options.target, 20);
  EXPECT_EQ(options.proxiesFile, "p.txt");
  EXPECT_EQ(options.format, OutputFormat::tsv);
  EXPECT_EQ(options.outFile, "out.tsv");
  EXPECT_TRUE(options.upload && options.resume && options.quiet);
  EXPECT_EQ(options.encoding, FileEncoding::utf8);
  EXPECT_EQ(options.shard.index, 2u);
  EXPECT_EQ(options.shard.count, 3u);
  EXPECT_EQ(options.keywordFile, "-list.txt");  // after "--" a dash starts no option

  // A lone "-" is taken as the keyword file, not as an option.
  EXPECT_EQ(parse({"-", "--no-journal", "-e", "pc", "-c", "x"}).options.keywordFile, "-");
  EXPECT_FALSE(parse({"--no-journal", "list"}).options.journal);
  const Options notify = parse({"--notify", "robots.txt", "--notify-on=failures", "list"}).options;
  EXPECT_EQ(notify.notifyFile, "robots.txt");
  EXPECT_EQ(notify.notifyOn, NotifyOn::failures);
}

TEST(CommandLine, HelpAndVersionWinOverEverythingElse) {
  EXPECT_EQ(parse({"-h"}).action, CommandLine::Action::help);
  // "-f tsv" with both engines is refused elsewhere in this file, yet here help wins over that
  // error.
  EXPECT_EQ(parse({"list", "--help", "-f", "tsv"}).action, CommandLine::Action::help);
  EXPECT_EQ(parse({"--version"}).action, CommandLine::Action::version);
  // rfind with position 0 can match only at the start, so this means "begins with".
  EXPECT_EQ(versionText().rfind("zelvoran-check ", 0), 0u);
  // Every option of the command is in the help text.
  for (const char* option : {"--engine", "--company", "--user", "--threads", "--retries", "--proxies",
                             "--format", "--out", "--upload", "--resume", "--no-journal", "--encoding",
                             "--shard", "--quiet", "--help", "--version", "ZELVORAN_PASSWORD"}) {
    EXPECT_NE(helpText().find(option), std::string::npos) << option;
  }
}

// The manual page documents every option the help text offers.
TEST(CommandLine, TheManualPageHasEveryOptionOfTheHelpText) {
  // The build has to define this macro as the path of the manual page.
  std::ifstream file(ZELVORAN_MAN_PAGE);
  const std::string page((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // A file that cannot be opened reads as empty, so this stops the test before each option is
  // reported as missing.
  ASSERT_FALSE(page.empty());
  const std::string& help = helpText();
  int found = 0;
  // The space before the dashes marks the start of an option; the search moves on by one
  // character, so later mentions are found too.
  for (std::size_t at = help.find(" --"); at != std::string::npos; at = help.find(" --", at + 1)) {
    // The name ends at the first of these characters: " --shard K/N" gives "--shard".
    const std::size_t end = help.find_first_of(" ,=)\n", at + 1);
    std::string option = help.substr(at + 1, end - at - 1);
    // In the page's roff a "-" is written "\-".
    std::string roff;
    for (const char c : option) roff += c == '-' ? std::string("\\-") : std::string(1, c);
    // The closing "\fR" makes the whole name count: "--out" is not satisfied by a longer name that
    // starts the same way.
    EXPECT_NE(page.find("\\fB" + roff + "\\fR"), std::string::npos) << option;
    ++found;
  }
  // Guards against a loop that finds nothing and so passes. Mentions are counted, so an option
  // named twice adds 2.
  EXPECT_GE(found, 16);
}

TEST(CommandLine, RefusesWhatCannotWorkWithAMessageNamingIt) {
  // The second field is only a part of the message, enough to show that it names the cause.
  const struct {
    std::vector<std::string> arguments;
    std::string said;
  } cases[] = {
      {{}, "no keyword file"},
      {{"a.txt", "b.txt"}, "one keyword file only"},
      {{"--frobnicate", "a"}, "unknown option '--frobnicate'"},
      {{"-x", "a"}, "unknown option '-x'"},
      {{"a", "-t"}, "-t needs a value"},
      {{"a", "--threads", "0"}, "--threads"},
      {{"a", "--threads", "1001"}, "--threads"},
      {{"a", "-t", "ten"}, "'ten'"},
      {{"a", "-t", "5x"}, "'5x'"},
      {{"a", "--retries", "11"}, "from 0 to 10"},
      {{"a", "--retries=-1"}, "--retries"},
      {{"a", "--pages", "0"}, "from 1 to 5"},
      {{"a", "--pages", "9"}, "from 1 to 5"},
      {{"a", "--target", "0"}, "from 1 to 50"},
      {{"a", "-e", "tablet"}, "pc, mobile or both"},
      {{"a", "-f", "xml"}, "jsonl, csv or tsv"},
      {{"a", "--encoding", "big5"}, "gbk or utf-8"},
      {{"a", "--shard", "0/3"}, "K/N"},
      {{"a", "--shard", "4/3"}, "K/N"},
      {{"a", "--shard", "3"}, "K/N"},
      {{"a", "--shard", "1/0"}, "K/N"},
      {{"a", "--upload=yes"}, "--upload takes no value"},
      {{"a", "-qv"}, "-q takes no value"},
      {{"a", "-c", ""}, "--company needs"},
      {{"a", "-f", "tsv"}, "choose --engine pc or --engine mobile"},
      {{"a", "--upload", "-c", "x"}, "--upload needs --user"},
      {{"a", "--resume", "--no-journal"}, "--resume needs the journal"},
      {{"a", "--notify-on", "sometimes"}, "always, changes or failures"},
      {{"a", "--notify", ""}, "--notify needs a file name"},
      {{"a", "--notify", "n.txt", "--no-journal"}, "--notify needs the journal"},
  };
  // Refusals cover single values and combinations. Thread counts 0 and 1001 are out of range, and
  // shard 4/3 has a number above its count. In "-qv" the "v" is read as a value joined to "-q",
  // which takes none. "-f tsv" alone fails because the default is both engines, and "--resume" or
  // "--notify" cannot go with "--no-journal".
  for (const auto& c : cases) {
    const CommandLine line = parse(c.arguments);
    EXPECT_EQ(line.action, CommandLine::Action::usageError) << c.said;
    EXPECT_NE(line.error.find(c.said), std::string::npos) << "said: " << line.error;
  }
  // tsv with one engine is fine.
  EXPECT_EQ(parse({"a", "-f", "tsv", "-e", "pc"}).action, CommandLine::Action::run);
}

}  // namespace
}  // namespace zv::cli
