/*
 * Runs the reports that read the journal. reportCommand() looks at the first argument and takes
 * either the competitor path, for one run, or the on-target path, for a range of days. Both go the
 * same way: parse the arguments, answer help or a usage error, open the journal, fetch the data,
 * then stream it through writeReport(). The parsers print nothing and only return what they found;
 * the command functions and their helpers print and choose the exit status, which is kUsageError
 * for every failure handled here.
 */
#include "cli/report_command.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>

#include "cli/check_command.h"
#include "cli/options.h"
#include "journal/journal.h"
#include "platform/files.h"
#include "platform/settings.h"
#include "support/text_codec.h"

namespace zv::cli {
namespace {

constexpr const char* kProgram = "zelvoran-check report";

// Starts from a fresh ReportCommandLine, whose action is usageError by default, so nothing parsed
// earlier gets out with a refusal.
ReportCommandLine refused(std::string error) {
  ReportCommandLine line;
  line.error = std::move(error);
  return line;
}

// One option of a report's command line, read from "--name=value", "--name value" or "-f value" (-f and -o
// stand for --format and --out). `name` is "--help" for -h or --help; `error` is set when it is not one of
// `known` or its value is missing.
struct ReportOption {
  std::string name;
  std::string value;
  std::string error;
};

// Moves `i` onto the value when that is a separate argument, so the caller's own ++i then reaches
// the next option: for "--run" "7" it goes from 0 to 1, for "--run=7" it stays at 0.
ReportOption readReportOption(const std::vector<std::string>& arguments, std::size_t& i,
                              std::initializer_list<std::string_view> known, const std::string& unknownEnd) {
  ReportOption option{arguments[i], {}, {}};
  std::optional<std::string> value;
  // Only the first "=" splits, so "--out=a=b.csv" names the file "a=b.csv". Short options are not
  // split: "-f=csv" stays whole and is refused as unknown.
  if (const std::size_t equals = option.name.find('=');
      option.name.starts_with("--") && equals != std::string::npos) {
    value = option.name.substr(equals + 1);
    option.name.resize(equals);
  }
  // Tested before the known names, so callers need not list help, and a value attached to it is
  // dropped.
  if (option.name == "-h" || option.name == "--help") {
    option.name = "--help";
    return option;
  }
  if (option.name == "-f") option.name = "--format";
  if (option.name == "-o") option.name = "--out";
  // A bare word ends up here too, since the reports take no positional arguments. The message
  // quotes the argument as typed, not the long name it was mapped to.
  if (std::find(known.begin(), known.end(), option.name) == known.end()) {
    option.error = "unknown option '" + arguments[i] + "'" + unknownEnd;
  } else if (value) {
    option.value = std::move(*value);
  } else if (i + 1 >= arguments.size()) {
    option.error = option.name + " needs a value";
  } else {
    // The next argument is taken whatever it looks like: "--out --format" asks for a file called
    // "--format".
    option.value = arguments[++i];
  }
  return option;
}

std::optional<ReportFormat> reportFormatOf(std::string_view text) {
  if (text == "csv") return ReportFormat::csv;
  if (text == "jsonl") return ReportFormat::jsonl;
  return std::nullopt;
}

int usageError(const std::string& error) {
  std::fprintf(stderr, "%s: %s\nTry 'zelvoran-check --help' for more information.\n", kProgram,
               error.c_str());
  return kUsageError;
}

// The journal of the data folder, opened; null (and told) when there is none or it cannot be used. A
// report never makes a journal: without one there is nothing to report.
std::unique_ptr<Journal> openJournal() {
  // Built before the test for an empty data folder so that the message below can name the path
  // either way.
  const std::string journalFile = utf8OfPath(pathOfUtf8(settings().dataDir) / Journal::kFileName);
  std::error_code error;
  if (settings().dataDir.empty() || !std::filesystem::exists(pathOfUtf8(journalFile), error)) {
    std::fprintf(stderr, "%s: no journal at %s\n", kProgram, journalFile.c_str());
    return nullptr;
  }
  std::unique_ptr<Journal> journal = Journal::open(settings().dataDir);
  if (!journal->usable()) {
    // The journal's message is in code page 936, while the text printed here is UTF-8.
    std::fprintf(stderr, "%s: %s\n", kProgram, gbkToUtf8(journal->message()).c_str());
    return nullptr;
  }
  return journal;
}

// Writes the report's lines to `outFile` (empty: standard output) as `report` gives them.
int writeReport(const std::string& outFile,
                const std::function<bool(const std::function<bool(std::string_view)>&)>& report) {
  std::FILE* out = stdout;
  if (!outFile.empty()) {
    // This empties an existing file. The callers get here only after the arguments were accepted
    // and the journal opened, so a refused command leaves an earlier report as it was.
    out = std::fopen(outFile.c_str(), "wb");
    if (out == nullptr) {
      std::fprintf(stderr, "%s: cannot write %s\n", kProgram, outFile.c_str());
      return kUsageError;
    }
  }
  // `report` runs to its end inside this call, so the callers' lambdas may hold references to
  // their local rows and options.
  bool written = report(
      [out](std::string_view text) { return std::fwrite(text.data(), 1, text.size(), out) == text.size(); });
  // The flush or close stands before `&& written` so that it runs even when the report has already
  // failed; the other way round the file would stay open. It can also be the first to show that
  // buffered bytes did not arrive.
  written = (out == stdout ? std::fflush(out) == 0 : std::fclose(out) == 0) && written;
  if (!written) {
    std::fprintf(stderr, "%s: cannot write %s\n", kProgram,
                 outFile.empty() ? "to standard output" : outFile.c_str());
    return kUsageError;
  }
  return kAllChecked;
}

int competitorReportCommand(const std::vector<std::string>& arguments) {
  const CompetitorReportCommandLine line = parseCompetitorReportCommandLine(arguments);
  if (line.action == CompetitorReportCommandLine::Action::help) {
    std::fputs(helpText().c_str(), stdout);
    return kAllChecked;
  }
  if (line.action == CompetitorReportCommandLine::Action::usageError) return usageError(line.error);
  const std::unique_ptr<Journal> journal = openJournal();
  if (!journal) return kUsageError;
  const std::optional<CompetitorTable> table = journal->competitorTable(line.run);
  // A run number can be well formed and still not be in the journal; that is told apart from a
  // table without rows.
  if (!table) {
    std::fprintf(stderr, "%s: the journal has no run %lld\n", kProgram, static_cast<long long>(line.run));
    return kUsageError;
  }
  return writeReport(line.outFile, [&](const std::function<bool(std::string_view)>& write) {
    return writeCompetitorTable(*table, line.format, write);
  });
}

}  // namespace

CompetitorReportCommandLine parseCompetitorReportCommandLine(const std::vector<std::string>& arguments) {
  CompetitorReportCommandLine line;
  // Sets the action explicitly and returns a copy of `line`, which may already hold values from
  // earlier options.
  const auto refuse = [&line](std::string error) {
    line.action = CompetitorReportCommandLine::Action::usageError;
    line.error = std::move(error);
    return line;
  };
  std::optional<std::int64_t> run;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const ReportOption option =
        readReportOption(arguments, i, {"--run", "--format", "--out"}, " for report competitors");
    // Help wins over everything after it, but an error in an earlier option has already been
    // returned by then.
    if (option.name == "--help") {
      line.action = CompetitorReportCommandLine::Action::help;
      return line;
    }
    if (!option.error.empty()) return refuse(option.error);
    const std::string& value = option.value;
    if (option.name == "--run") {
      // Run numbers start at 1, so "--run=0" is refused just like "12x".
      const auto number = wholeNumber(value, 1, std::numeric_limits<std::int64_t>::max());
      if (!number)
        return refuse("invalid value '" + value + "' for --run (a run number, as the history shows it)");
      run = *number;
    } else if (option.name == "--format") {
      const std::optional<ReportFormat> format = reportFormatOf(value);
      if (!format) return refuse("invalid value '" + value + "' for --format (csv or jsonl)");
      line.format = *format;
    } else {
      // Only --out is left here; a name added to the list above needs its own branch before this
      // one. An empty name is refused because an empty outFile means standard output.
      if (value.empty()) return refuse("--out needs a file name");
      line.outFile = value;
    }
  }
  // Checked after the loop because options come in any order. When --run is given twice, the later
  // one counts.
  if (!run) return refuse("report competitors needs --run ID (the run's number, as the history shows it)");
  line.run = *run;
  line.action = CompetitorReportCommandLine::Action::run;
  return line;
}

// The day and the default target are passed in rather than looked up, so the result depends on the
// parameters alone.
ReportCommandLine parseReportCommandLine(const std::vector<std::string>& arguments, BeijingDay today,
                                         int target) {
  ReportCommandLine line;
  line.action = ReportCommandLine::Action::run;
  ReportOptions& options = line.options;
  // The setting's value stands unless --target replaces it; the range check below applies only to
  // the option.
  options.target = target;
  std::optional<BeijingDay> from, to;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const ReportOption option =
        readReportOption(arguments, i, {"--from", "--to", "--format", "--out", "--target"}, "");
    if (option.name == "--help") {
      line.action = ReportCommandLine::Action::help;
      return line;
    }
    if (!option.error.empty()) return refused(option.error);
    const std::string& name = option.name;
    const std::string& value = option.value;
    const auto invalid = [&](const std::string& expected) {
      return refused("invalid value '" + value + "' for " + name + " (" + expected + ")");
    };
    if (name == "--from" || name == "--to") {
      const std::optional<BeijingDay> day = beijingDayOfText(value);
      if (!day) return invalid("a date YYYY-MM-DD");
      (name == "--from" ? from : to) = day;
    } else if (name == "--format") {
      const std::optional<ReportFormat> format = reportFormatOf(value);
      if (!format) return invalid("csv or jsonl");
      options.format = *format;
    } else if (name == "--out") {
      if (value.empty()) return refused("--out needs a file name");
      options.outFile = value;
    } else {
      // The remaining name is --target, as readReportOption() lets only the listed names through.
      const auto number = wholeNumber(value, 1, kLowestTarget);
      if (!number) return invalid("a whole number from 1 to " + std::to_string(kLowestTarget));
      options.target = static_cast<int>(*number);
    }
  }
  options.to = to.value_or(today);
  // The default start follows the end of the range: on 2026-12-15 no options give 2026-12-01 to
  // 2026-12-15, and --to 2026-11-20 alone gives 2026-11-01 to 2026-11-20. The smaller of the two
  // days is used so that an end in the future does not move the start to a later month; such a
  // range is refused just below.
  options.from = from.value_or(firstDayOfMonth(std::min(options.to, today)));
  if (options.to > today) {
    return refused("the range ends after today: --to " + beijingDateText(options.to) + ", today is " +
                   beijingDateText(today) + " (Beijing time)");
  }
  // Equal days pass and give a report of one day. A --from after today without --to is caught
  // here, because the end is then today.
  if (options.from > options.to) {
    return refused("the range runs backwards: --from " + beijingDateText(options.from) + " is after --to " +
                   beijingDateText(options.to));
  }
  return line;
}

int reportCommand(const std::vector<std::string>& arguments) {
  // Only the first argument selects the competitor table; anywhere later the word is refused as an
  // unknown option or taken as an option's value.
  if (!arguments.empty() && arguments.front() == "competitors") {
    return competitorReportCommand({arguments.begin() + 1, arguments.end()});
  }
  const ReportCommandLine line =
      parseReportCommandLine(arguments, beijingDayOf(std::time(nullptr)), settings().target);
  if (line.action == ReportCommandLine::Action::help) {
    std::fputs(helpText().c_str(), stdout);
    return kAllChecked;
  }
  if (line.action == ReportCommandLine::Action::usageError) return usageError(line.error);
  const ReportOptions& options = line.options;
  const std::unique_ptr<Journal> journal = openJournal();
  if (!journal) return kUsageError;
  const std::vector<KeywordOnTarget> rows = journal->onTargetReport(options.from, options.to, options.target);
  return writeReport(options.outFile, [&](const std::function<bool(std::string_view)>& write) {
    return writeOnTargetReport(rows, options.target, options.format, write);
  });
}

}  // namespace zv::cli
