/*
 * Turns the command's arguments into a CommandLine, which holds what to do next, the filled-in
 * options, or the error text to show. parseCommandLine walks the arguments once, finds each option
 * in a fixed table, works out where its value stands and hands it to applyOption, which checks and
 * stores it. Errors travel as strings, an empty one meaning success, and the first one ends the
 * parse through usageError. Conflicts between options are tested only after the last argument, so
 * the order of options does not matter there. Nothing is opened or printed here: the help and
 * version texts are also just returned to the caller.
 */
#include "cli/options.h"

#include <charconv>
#include <string_view>

#include "platform/settings.h"

#ifndef ZELVORAN_VERSION
// Used when the build defines no version, so that versionText still compiles; a definition from
// the build must be a string expression, quotes included.
#define ZELVORAN_VERSION "unknown"
#endif

namespace zv::cli {

// Reads `text` as a decimal number, both bounds included. std::from_chars skips no spaces and
// takes no plus sign, and the parse must end exactly at the end of the text, so " 5", "+5" and
// "5x" are all refused. A number too large for long long comes back as an error, not as a wrapped
// value. Leading zeros pass: "007" is 7.
std::optional<long long> wholeNumber(std::string_view text, long long lowest, long long highest) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (value < lowest || value > highest) return std::nullopt;
  return value;
}

namespace {

// Splits at the first slash and reads the count before the index, because the count is the index's
// upper bound. "3/8" gives index 3 of 8; "0/8" and "9/8" fail the range, and "1/2/3" fails because
// "2/3" is not a whole number.
std::optional<Shard> parseShard(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  constexpr long long kMostShards = 1'000'000;
  const auto count = wholeNumber(text.substr(slash + 1), 1, kMostShards);
  if (!count) return std::nullopt;
  const auto index = wholeNumber(text.substr(0, slash), 1, *count);
  if (!index) return std::nullopt;
  return Shard{static_cast<std::size_t>(*index), static_cast<std::size_t>(*count)};
}

// `takesValue` steers the parser: true lets an option consume the argument after it, false makes
// an attached value an error.
struct OptionSpec {
  char shortName;  // 0: none
  std::string_view longName;
  bool takesValue;
};

// An option needs an entry here to be recognised at all, and a branch in applyOption under the
// same long name to have an effect; only help and version are handled in parseCommandLine itself.
constexpr OptionSpec kOptions[] = {
    {'e', "engine", true},    {'c', "company", true}, {'u', "user", true},     {'t', "threads", true},
    {0, "retries", true},     {0, "pages", true},     {0, "target", true},     {0, "proxies", true},
    {'f', "format", true},    {'o', "out", true},     {0, "upload", false},    {0, "resume", false},
    {0, "no-journal", false}, {0, "encoding", true},  {0, "shard", true},      {'q', "quiet", false},
    {'h', "help", false},     {0, "version", false},  {0, "competitor", true}, {0, "notify", true},
    {0, "notify-on", true},
};

// Matches whole names only, so an abbreviation such as "eng" is unknown. The pointer leads into
// the constant table and stays valid for the whole run.
const OptionSpec* findLong(std::string_view name) {
  for (const OptionSpec& spec : kOptions) {
    if (spec.longName == name) return &spec;
  }
  return nullptr;
}

const OptionSpec* findShort(char name) {
  for (const OptionSpec& spec : kOptions) {
    // Options without a short form hold 0 here, and the first test keeps a zero character from
    // matching one of them.
    if (spec.shortName != 0 && spec.shortName == name) return &spec;
  }
  return nullptr;
}

// Takes one option's value into `options`; the error text when the value is not one it takes.
std::string applyOption(const OptionSpec& spec, const std::string& value, Options& options) {
  // The long name is the key whichever form was typed, so "-t 0" is reported as a bad value for
  // --threads. An option given twice overwrites its earlier value, except --competitor, whose
  // values add up.
  const std::string_view name = spec.longName;
  const auto invalid = [&](std::string_view expected) {
    return "invalid value '" + value + "' for --" + std::string(name) + " (" + std::string(expected) + ")";
  };
  if (name == "engine") {
    if (value == "pc") {
      options.engines = EngineChoice::pc;
    } else if (value == "mobile") {
      options.engines = EngineChoice::mobile;
    } else if (value == "both") {
      options.engines = EngineChoice::both;
    } else {
      return invalid("pc, mobile or both");
    }
  } else if (name == "company") {
    if (value.empty()) return "--company needs a company name";
    options.company = value;
  } else if (name == "user") {
    if (value.empty()) return "--user needs a user name";
    options.user = value;
  } else if (name == "threads") {
    // The bounds are checked on the long long, before the narrowing to int, so an oversized number
    // is refused and not cut down.
    const auto threads = wholeNumber(value, 1, kMostThreads);
    if (!threads) return invalid("a whole number from 1 to " + std::to_string(kMostThreads));
    options.threads = static_cast<int>(*threads);
  } else if (name == "retries") {
    const auto retries = wholeNumber(value, 0, kMostRetries);
    if (!retries) return invalid("a whole number from 0 to " + std::to_string(kMostRetries));
    options.retries = static_cast<int>(*retries);
  } else if (name == "pages") {
    const auto pages = wholeNumber(value, 1, kMostPages);
    if (!pages) return invalid("a whole number from 1 to " + std::to_string(kMostPages));
    options.pages = static_cast<int>(*pages);
  } else if (name == "target") {
    // Lowest means furthest down the results, hence the largest number: kLowestTarget is the upper
    // bound here, 50 by the help text.
    const auto target = wholeNumber(value, 1, kLowestTarget);
    if (!target) return invalid("a whole number from 1 to " + std::to_string(kLowestTarget));
    options.target = static_cast<int>(*target);
  } else if (name == "proxies") {
    if (value.empty()) return "--proxies needs a file name";
    options.proxiesFile = value;
  } else if (name == "notify") {
    if (value.empty()) return "--notify needs a file name";
    options.notifyFile = value;
  } else if (name == "notify-on") {
    const std::optional<NotifyOn> when = notifyOnOf(value);
    if (!when) return invalid("always, changes or failures");
    options.notifyOn = *when;
  } else if (name == "format") {
    if (value == "jsonl") {
      options.format = OutputFormat::jsonl;
    } else if (value == "csv") {
      options.format = OutputFormat::csv;
    } else if (value == "tsv") {
      options.format = OutputFormat::tsv;
    } else {
      return invalid("jsonl, csv or tsv");
    }
  } else if (name == "out") {
    if (value.empty()) return "--out needs a file name";
    options.outFile = value;
  } else if (name == "encoding") {
    // Spelling is matched exactly, case included: "UTF-8" is refused, "utf-8" and "utf8" are the
    // same.
    if (value == "gbk") {
      options.encoding = FileEncoding::gbk;
    } else if (value == "utf-8" || value == "utf8") {
      options.encoding = FileEncoding::utf8;
    } else {
      return invalid("gbk or utf-8");
    }
  } else if (name == "shard") {
    const auto shard = parseShard(value);
    if (!shard) return invalid("K/N with 1 <= K <= N");
    options.shard = *shard;
  } else if (name == "competitor") {
    // Checked when the journal opens: a host it refuses is told and the run goes on.
    options.competitors.push_back(value);
  } else if (name == "upload") {
    // From here on the options are plain switches: parseCommandLine has already refused any
    // attached value, and `value` is empty.
    options.upload = true;
  } else if (name == "resume") {
    options.resume = true;
  } else if (name == "no-journal") {
    options.journal = false;
  } else if (name == "quiet") {
    options.quiet = true;
  }
  // Success. A table entry without a branch above would also end here and be accepted without
  // effect.
  return {};
}

// Returns the first conflict found, or an empty text. By the help text's default of both engines,
// "--format tsv" alone is refused until one engine is chosen.
std::string refusedCombination(const Options& options) {
  if (options.format == OutputFormat::tsv && options.engines == EngineChoice::both) {
    return "--format tsv has no engine column: choose --engine pc or --engine mobile";
  }
  // Testing for presence is enough, since applyOption never stores an empty user name.
  if (options.upload && !options.user) return "--upload needs --user: reports are sent under a login";
  if (options.resume && !options.journal) return "--resume needs the journal: leave out --no-journal";
  if (!options.notifyFile.empty() && !options.journal) {
    return "--notify needs the journal, which the message compares against: leave out --no-journal";
  }
  return {};
}

// Builds a fresh CommandLine, so options already read before the error do not reach the caller.
CommandLine usageError(std::string error) {
  CommandLine line;
  line.action = CommandLine::Action::usageError;
  line.error = std::move(error);
  return line;
}

}  // namespace

// `both` leaves the switch for the shared return below, so the engines then come in the order of
// kEngines. Without a default label, compilers can warn when a new choice has no case.
std::vector<EngineKind> Options::engineList() const {
  switch (engines) {
    case EngineChoice::pc:
      return {EngineKind::Pc};
    case EngineChoice::mobile:
      return {EngineKind::Mobile};
    case EngineChoice::both:
      break;
  }
  return {kEngines.begin(), kEngines.end()};
}

// Expects the arguments without the program's name. An error ends the loop at once, while help and
// version are only noted, so "--help --bogus" is a usage error and not the help text.
CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  std::vector<std::string> files;
  bool help = false;
  bool version = false;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // A lone "-" is a file name here, the one that stands for standard input. Whatever passes this
    // test starts with a dash and has at least two characters, which the reading of argument[1]
    // below relies on.
    if (optionsEnded || argument == "-" || argument.empty() || argument[0] != '-') {
      files.push_back(argument);
      continue;
    }
    // Only the first "--" is a separator; after it even "-list.txt" is taken as a file name.
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    const OptionSpec* spec = nullptr;
    // Optional, to tell an empty value from a missing one: "--company=" carries an empty value and
    // is refused by applyOption, while "--company" takes the next argument.
    std::optional<std::string> value;
    std::string shown;
    if (argument.starts_with("--")) {
      const std::size_t equals = argument.find('=');
      // Cuts at the first equals sign: in "--threads=8" it is at index 9, so 7 characters from
      // index 2 give "threads" and the rest gives "8". Later equals signs stay in the value.
      const std::string name =
          argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      spec = findLong(name);
      shown = "--" + name;
      if (spec == nullptr) return usageError("unknown option '" + shown + "'");
      if (equals != std::string::npos) {
        if (!spec->takesValue) return usageError(shown + " takes no value");
        value = argument.substr(equals + 1);
      }
    } else {
      spec = findShort(argument[1]);
      shown = argument.substr(0, 2);
      if (spec == nullptr) return usageError("unknown option '" + shown + "'");
      // What follows the letter is the value, as in "-t8". Switches therefore cannot be bundled:
      // "-qh" is refused because -q takes no value.
      if (argument.size() > 2) {
        if (!spec->takesValue) return usageError(shown + " takes no value");
        value = argument.substr(2);
      }
    }
    // The next argument is taken whatever it looks like, so "--out --quiet" names a file
    // "--quiet"; advancing `i` keeps it from being parsed again.
    if (spec->takesValue && !value) {
      if (i + 1 >= arguments.size()) return usageError(shown + " needs a value");
      value = arguments[++i];
    }
    if (spec->longName == "help") {
      help = true;
    } else if (spec->longName == "version") {
      version = true;
    } else if (std::string error = applyOption(*spec, value.value_or(""), line.options); !error.empty()) {
      return usageError(error);
    }
  }
  // Answered before the file count and the combinations are checked, so --help works without a
  // keyword file. Given both, help wins over version.
  if (help) {
    line.action = CommandLine::Action::help;
    return line;
  }
  if (version) {
    line.action = CommandLine::Action::version;
    return line;
  }
  if (files.empty()) return usageError("no keyword file given");
  if (files.size() > 1)
    return usageError("one keyword file only, got '" + files[0] + "' and '" + files[1] + "'");
  line.options.keywordFile = files[0];
  if (std::string error = refusedCombination(line.options); !error.empty()) return usageError(error);
  line.action = CommandLine::Action::run;
  return line;
}

// Built on the first call and kept, so the reference stays valid. The limits and defaults are
// written out by hand: a change to kOptions or to a bound such as kMostPages must be repeated in
// the text.
const std::string& helpText() {
  static const std::string text = R"(Usage: zelvoran-check [options] KEYWORD-FILE
Checks each keyword of KEYWORD-FILE on the search site's result pages and writes, for every keyword and
engine, whether and where the company appears.

  -e, --engine pc|mobile|both      default both
  -c, --company TEXT               the company to look for
  -u, --user NAME                  log in to the reporting service as NAME; the password comes from
                                   ZELVORAN_PASSWORD, or is asked on the terminal without echo; the
                                   company then comes from the login answer unless --company is given
  -t, --threads N                  workers per engine, default 10
      --retries N                  default 2 (the ZELVORAN_RETRIES setting)
      --pages N                    result pages looked at while none holds a hit, 1 to 5, default 1
                                   (the ZELVORAN_PAGES setting)
      --target N                   the lowest position on target, 1 to 50, default 10 (the
                                   ZELVORAN_TARGET setting)
      --proxies FILE               as the ZELVORAN_PROXIES setting
      --notify FILE                chat robots and webhooks told when a run finishes (as the
                                   ZELVORAN_NOTIFY setting): wecom URL, dingtalk URL [SECRET],
                                   feishu URL [SECRET] or webhook URL, one a line
      --notify-on always|changes|failures
                                   when they are told; default changes: something moved against the
                                   previous run of the list, or keywords stayed failed
  -f, --format jsonl|csv|tsv       default jsonl
  -o, --out FILE                   default standard output; --resume appends to FILE
      --upload                     after the run, upload each engine's hits as a report (needs --user)
      --resume                     continue the unfinished run of the same list, engine and company
      --no-journal                 keep nothing in the journal
      --encoding gbk|utf-8         of KEYWORD-FILE, default gbk (as the import reads it); "-" reads
                                   standard input
      --shard K/N                  check only the keywords on lines K, K+N, K+2N, ... (from 1; 1 <= K <= N)
      --competitor HOST            keep HOST (e.g. www.example.com) in the journal as a named competitor;
                                   may be given again for more
  -q, --quiet                      no progress on standard error
  -h, --help, --version

Usage: zelvoran-check report [--from DATE] [--to DATE] [-f csv|jsonl] [-o FILE] [--target N]
Prints the on-target (达标) report from the journal, checking nothing: for every keyword and engine of the runs
finished in the range, the days on target, the first day on target, the best position on the last day
and that hit's title and URL. Dates are YYYY-MM-DD, Beijing days; the range is this month by default.
A day is on target when the last finished run of that day had the keyword on target.

      --from DATE, --to DATE       the first and last day, both included (not after today)
  -f, --format csv|jsonl           default csv (UTF-8 with a byte-order mark)
  -o, --out FILE                   default standard output
      --target N                   as for the checks

Usage: zelvoran-check report competitors --run ID [-f csv|jsonl] [-o FILE]
Prints the competitor table of run ID (the number the history shows): every host of the run's top-10
blocks, ranked by how many of the run's keywords it holds one for, its average best position, the change
against the previous finished run of the same list and engine, whether our own hits stood there, and
whether it is a named competitor (named ones are listed even when they held none).

Exit status: 0 every keyword reached ranked or not_ranked; 1 a usage, input or output error; 2 the login
or an upload failed; 3 the run finished but keywords stayed failed, blocked or unparsed; 130 or 143
stopped by SIGINT or SIGTERM (--resume goes on from there). The report: 0 written; 1 a usage, journal or
output error.
Settings come from the environment: ZELVORAN_REPORT_ORIGIN, ZELVORAN_PC_SEARCH_HOST,
ZELVORAN_MOBILE_SEARCH_HOST, ZELVORAN_CA_FILE, ZELVORAN_PROXIES, ZELVORAN_RETRIES, ZELVORAN_PAGES,
ZELVORAN_TARGET, ZELVORAN_DATA_DIR, ZELVORAN_NOTIFY.
)";
  return text;
}

// Starting from a std::string makes each + a concatenation. Without a build definition the result
// is "zelvoran-check unknown" and a line end.
std::string versionText() {
  return std::string("zelvoran-check ") + ZELVORAN_VERSION + "\n";
}

}  // namespace zv::cli
