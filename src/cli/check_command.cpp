#include "cli/check_command.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <future>
#include <memory>

#include "cli/keyword_input.h"
#include "cli/options.h"
#include "cli/record_output.h"
#include "cli/records.h"
#include "cli/report_command.h"
#include "cli/run_progress.h"
#include "cli/terminal.h"
#include "http/web_request.h"
#include "journal/journal.h"
#include "platform/clock.h"
#include "platform/internet.h"
#include "platform/process_memory.h"
#include "platform/settings.h"
#include "rank/check_setup.h"
#include "results/upload_report.h"
#include "run/check_run.h"
#include "run/journal_run_keeper.h"
#include "run/notify_delivery.h"
#include "setup/login.h"
#include "state/background_threads.h"
#include "support/text_codec.h"

namespace zv::cli {
namespace {

constexpr const char* kProgram = "zelvoran-check";
// How long checks in flight may finish on their own after a stop before their transfers are ended.
constexpr std::chrono::seconds kStopGrace{2};
// How often the main thread looks at the run between signals.
constexpr std::chrono::milliseconds kWatchTick{100};
// Failed keywords listed on standard error at the end; the output holds them all.
constexpr std::size_t kFailedListed = 50;

// A word the shell takes as it is.
std::string shellWord(const std::string& word) {
  const bool plain = !word.empty() && word.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789_./:=,+@%-") == std::string::npos;
  if (plain) return word;
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// The same command with --resume.
std::string resumeCommand(const std::vector<std::string>& arguments) {
  std::string command = kProgram;
  if (std::find(arguments.begin(), arguments.end(), "--resume") == arguments.end()) command += " --resume";
  for (const std::string& argument : arguments) command += " " + shellWord(argument);
  return command;
}

// Runs `work` on a thread of its own while this thread waits for it and for SIGINT or SIGTERM. A signal
// ends the transfers in flight, so that the work returns soon. Gives the signal, or 0.
int runWatched(const std::function<void()>& work) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  if (!backgroundThreads().start([&work, done] {
        work();
        done->set_value();
      })) {
    work();
    return 0;
  }
  int signal = 0;
  while (finished.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    const int got = waitForStopSignal(kWatchTick);
    if (got != 0 && signal == 0) {
      signal = got;
      abortAllTransfers();
    }
  }
  return signal;
}

class CommandRun;

// What the command line hears of each engine's run: the progress, and every attempt for the output.
class CommandRunObserver : public CommandRunView {
 public:
  CommandRunObserver(CommandRun& run, int threads, bool keepRows)
      : CommandRunView(threads, keepRows), run_(run) {}
  Reading refresh(EngineKind engine, Phase phase, const RunProgress& progress) override;
  bool attemptEnded(const AttemptReport& report) override;

 private:
  CommandRun& run_;
};

class CommandRun {
 public:
  CommandRun(Options options, std::vector<std::string> arguments)
      : options_(std::move(options)),
        engines_(options_.engineList()),
        arguments_(std::move(arguments)),
        status_(stderr, isTerminal(stderr), !options_.quiet, std::chrono::seconds(10)),
        output_(options_.format, options_.outFile, options_.resume) {}

  int run();

 private:
  friend class CommandRunObserver;
  int fail(int status, const std::string& message) {
    status_.message(std::string(kProgram) + ": " + message);
    return status;
  }
  void tell(const std::string& message) {
    if (!options_.quiet) status_.message(std::string(kProgram) + ": " + message);
  }
  void warn(const std::string& message) { status_.message(std::string(kProgram) + ": " + message); }

  int prepare();
  int checkAndReport();
  int logIn(const std::string& password);
  void startEngines(JournalRunKeeper* keeper);
  void watchRun(const CommandRunView& view);
  void beginStop();
  // Writes the outcome's record when it has one. False when it has one that could not be written.
  bool attemptEnded(const AttemptReport& report);
  bool upload();
  void notify(Journal& journal, const JournalRunKeeper& keeper);
  std::vector<EngineFigures> figures() const;
  double elapsedSeconds() const;
  void listFailedKeywords();

  const Options options_;
  const std::vector<EngineKind> engines_;
  const std::vector<std::string> arguments_;
  StatusLine status_;
  RecordOutput output_;
  AppState state_;
  CheckSetup setup_;
  NotifySetup notify_;
  std::string password_;
  RunTally tally_;
  std::vector<std::shared_ptr<CheckRun>> runs_;  // one per engine of engines_
  std::array<bool, kEngineCount> started_{};
  std::atomic<bool> stopRequested_{false};
  int stopSignal_ = 0;
  std::chrono::steady_clock::time_point began_{};
};

// Everything that needs no thread and no network: the keyword list, the company, the output and the
// password. 0 when the run may go on.
int CommandRun::prepare() {
  Bytes bytes;
  std::string error;
  if (!readInputFile(options_.keywordFile, bytes, error)) return fail(kUsageError, error);
  const KeywordReading reading =
      keywordsFromBytes(bytes, options_.encoding, options_.shard, state_.keywordList);
  if (!reading.error.empty()) return fail(kUsageError, reading.error);
  for (const std::string& notice : reading.notices) warn(notice);
  if (bytes.empty()) {
    return fail(kUsageError, "the keyword file '" + options_.keywordFile + "' holds no keyword");
  }

  if (!options_.company && !options_.user) {
    return fail(kUsageError,
                "no company given: use --company TEXT, or --user NAME for the account's company");
  }
  if (options_.company) {
    state_.companyName = utf8ToGbk(*options_.company);
    if (!fitsCodePage936(*options_.company)) {
      return fail(kUsageError, "the company name has characters that code page 936 lacks");
    }
  }
  if (options_.user) {
    const char* fromEnvironment = std::getenv("ZELVORAN_PASSWORD");
    if (fromEnvironment != nullptr && *fromEnvironment != '\0') {
      password_ = fromEnvironment;
    } else if (auto typed = askPassword("Password for " + *options_.user + ": ")) {
      password_ = std::move(*typed);
    } else {
      return fail(kUsageError, "no password for --user: set ZELVORAN_PASSWORD, or run on a terminal");
    }
    if (!fitsCodePage936(password_)) {
      return fail(kUsageError, "the password has characters that code page 936 lacks; it was not sent");
    }
  }
  // The settings' proxies file that cannot be used is told and the checks go direct, as in the window;
  // one named on the command line is a mistake to mend first.
  setup_ = checkSetup(settings(), options_.proxiesFile);
  if (!options_.proxiesFile.empty() && !setup_.proxies) {
    for (const std::string& notice : setup_.notices) warn(gbkToUtf8(notice));
    return kUsageError;
  }
  for (const std::string& notice : setup_.notices) warn(gbkToUtf8(notice));
  if (options_.retries) setup_.retries = *options_.retries;
  if (options_.pages) setup_.pages = *options_.pages;

  // A notify file that cannot be used (or a bad line of it) is told, and the run goes on: the good
  // targets are still told.
  const std::string& notifyFile = options_.notifyFile.empty() ? settings().notifyFile : options_.notifyFile;
  if (!notifyFile.empty()) {
    if (!options_.journal) {
      warn("no notifications without the journal (--no-journal): " + notifyFile + " is not used");
    } else {
      NotifyTargetsReading targets = readNotifyTargets(notifyFile);
      if (!targets.message.empty()) warn(gbkToUtf8(targets.message));
      notify_.targets = std::move(targets.targets);
      notify_.when = options_.notifyOn;
      notify_.target = options_.target.value_or(settings().target);
    }
  }

  if (!output_.open()) return fail(kUsageError, output_.error());
  return 0;
}

int CommandRun::logIn(const std::string& password) {
  const LoginCredentials credentials{utf8ToGbk(*options_.user), utf8ToGbk(password)};
  LoginResult account;
  if (const int signal = runWatched([&] { account = requestLogin(credentials); }); signal != 0) {
    stopSignal_ = signal;
    return fail(128 + signal, "stopped during the login");
  }
  if (account.failure == LoginFailure::NoAnswer) {
    const std::string reason = account.error != TransferError::None
                                   ? gbkToUtf8(transferErrorText(account.error))
                                   : "HTTP status " + std::to_string(account.status);
    return fail(kServiceFailed,
                "cannot reach the reporting service at " + settings().reportServiceOrigin + ": " + reason);
  }
  if (!account.accepted())
    return fail(kServiceFailed, "the reporting service refused the user name or password");
  state_.adminId = account.adminId;
  if (!options_.company) state_.companyName = std::move(account.companyName);
  tell("logged in as " + *options_.user + "; company " + gbkToUtf8(state_.companyName));
  return 0;
}

bool CommandRun::attemptEnded(const AttemptReport& report) {
  const CheckAttemptResult& result = report.result;
  // A keyword that used up its retries stays failed: that is its outcome. One that is not retried
  // because the run stops is checked again when the run is taken up, and written then.
  // A page without a hit whose next page is looked at is no outcome yet.
  const bool hasRecord =
      !report.goesOnToNextPage && (isFinal(result.outcome) || (!report.willRetry && !stopRequested_.load()));
  bool written = false;
  if (hasRecord) {
    CheckRecord record;
    record.engine = report.engine;
    record.keyword = state_.keywordList.at(static_cast<std::size_t>(report.keywordIndex));
    record.outcome = result.outcome;
    record.positions = result.positions;
    record.attempts = report.attempt;
    record.status = result.httpStatus;
    record.reason = result.reason;
    record.checkedAt = static_cast<std::int64_t>(std::time(nullptr));
    record.hits = result.hits;
    record.onTarget = result.outcome == CheckOutcome::ranked &&
                      bestPosition(result.positions) <= options_.target.value_or(settings().target);
    written = output_.write(record);
  }
  tally_.attemptEnded(report, written);
  return written || !hasRecord;
}

void CommandRun::startEngines(JournalRunKeeper* keeper) {
  // With --resume an earlier unfinished run is always taken up.
  CheckRun::TakeUpEarlier takeUpEarlier;
  if (options_.resume) takeUpEarlier = [](const RunKeeper::Unfinished&) { return true; };
  for (const std::shared_ptr<CheckRun>& run : runs_) {
    const EngineKind engine = run->engine();
    const std::string name(engineName(engine));
    // Begun again at the run's first refresh with what it counts as done; this holds if it cannot start.
    tally_.begin(engine, static_cast<std::int32_t>(state_.keywordList.size()), 0);
    const CheckRun::Started started = run->start(takeUpEarlier);
    started_[engineSlot(engine)] = started.begun;
    if (keeper && options_.resume) {
      if (started.tookUp) {
        tell(name + ": going on with the unfinished run started " +
             localTimeText(started.earlier->startedAt) + ", " + std::to_string(started.earlier->done) +
             " of " + std::to_string(started.earlier->total) + " keywords checked before");
      } else if (started.earlier) {
        tell(name + ": another copy took up the unfinished run meanwhile; checking the whole list");
      } else {
        tell(name + ": no unfinished run of this list and company; checking the whole list");
      }
    }
    if (!started.begun) warn(name + ": the run could not start");
  }
}

void CommandRun::beginStop() {
  stopRequested_ = true;
  for (const std::shared_ptr<CheckRun>& run : runs_) run->stop();
}

// The tally begins at the run's first refresh, before any check starts, with what the run counts as done.
CommandRunView::Reading CommandRunObserver::refresh(EngineKind engine, Phase phase,
                                                    const RunProgress& progress) {
  if (phase == Phase::begins) {
    run_.tally_.begin(engine, static_cast<std::int32_t>(run_.state_.keywordList.size()), progress.completed);
  }
  return CommandRunView::refresh(engine, phase, progress);
}

bool CommandRunObserver::attemptEnded(const AttemptReport& report) {
  return run_.attemptEnded(report);
}

std::vector<EngineFigures> CommandRun::figures() const {
  std::vector<EngineFigures> engines;
  for (EngineKind engine : engines_) engines.push_back(tally_.figures(engine));
  return engines;
}

double CommandRun::elapsedSeconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - began_).count();
}

// Waits for the runs to end, showing their progress. The first SIGINT or SIGTERM (or an output that can
// no longer be written) stops them: checks in flight get kStopGrace to finish, then their transfers are
// ended. A second signal ends the process at once.
void CommandRun::watchRun(const CommandRunView& view) {
  bool stopping = false;
  bool transfersEnded = false;
  std::chrono::steady_clock::time_point endTransfersAt{};
  for (;;) {
    if (std::all_of(engines_.begin(), engines_.end(),
                    [&](EngineKind engine) { return !started_[engineSlot(engine)] || view.ended(engine); })) {
      break;
    }
    const int signal = waitForStopSignal(kWatchTick);
    const auto now = std::chrono::steady_clock::now();
    if (signal != 0 && stopping) {
      // Each record was flushed as it was written; standard output is not flushed here, as a worker may
      // hold it in a write that waits for a reader that stalls.
      warn("stopped at once; the journal may lack the last checks");
      endTerminalSession();
      std::_Exit(128 + signal);
    }
    if (!stopping && (signal != 0 || output_.failed())) {
      stopping = true;
      stopSignal_ = signal;
      beginStop();
      endTransfersAt = now + kStopGrace;
      if (signal != 0) warn("stopping: the checks in flight finish (a second signal ends at once)");
    }
    if (stopping && !transfersEnded && now >= endTransfersAt) {
      abortAllTransfers();
      transfersEnded = true;
    }
    status_.progress(progressText(figures(), tally_.writtenThisRun(), elapsedSeconds(), view.siteRate(),
                                  view.allProxiesResting()),
                     now);
  }
  status_.finish();
}

// Uploads each engine's hits as a report. False when an upload failed.
bool CommandRun::upload() {
  bool uploaded = true;
  for (EngineKind engine : engines_) {
    const std::string name(engineName(engine));
    if (const int failed = state_.failedChecks.count(engine); failed > 0) {
      warn(name + ": " + std::to_string(failed) +
           " keywords stayed failed; the report holds the hits of the keywords that were checked");
    }
    const std::string report = gbkToUtf8(buildReportText(state_, engine, currentLocalDateTime));
    ReportAnswer answer;
    if (const int signal = runWatched([&] { answer = postReport(report); }); signal != 0) {
      stopSignal_ = signal;
      warn(name + ": stopped during the upload");
      return uploaded;
    }
    const std::string said = answer.text.empty() ? std::string("no answer") : gbkToUtf8(answer.text);
    if (answer.accepted) {
      tell(name + ": report uploaded (" + std::to_string(state_.run(engine).results.rowCount()) +
           " hits): " + said);
    } else {
      warn(name + ": the upload failed: " + said);
      uploaded = false;
    }
  }
  return uploaded;
}

// Tells the notify targets of each engine's finished run; a target that could not be told is a line on
// standard error, and the exit status stays the run's.
void CommandRun::notify(Journal& journal, const JournalRunKeeper& keeper) {
  for (EngineKind engine : engines_) {
    const RunId run = keeper.currentRun(engine);
    std::vector<std::string> problems;
    if (const int signal = runWatched([&] { problems = notifyAfterRun(journal, run, notify_); });
        signal != 0) {
      stopSignal_ = signal;
      warn("stopped while telling the notify targets");
      return;
    }
    for (const std::string& problem : problems)
      warn(std::string(engineName(engine)) + ": " + gbkToUtf8(problem));
  }
}

void CommandRun::listFailedKeywords() {
  const std::vector<FailedChecks::Entry> entries = state_.failedChecks.entries();
  warn(std::to_string(entries.size()) + " keywords stayed failed, blocked or unparsed:");
  for (std::size_t i = 0; i < entries.size() && i < kFailedListed; ++i) {
    const FailedChecks::Entry& entry = entries[i];
    status_.message("  " + std::string(engineName(entry.engine)) + "\t" + keywordAsUtf8(entry.keyword).text +
                    "\t" + gbkToUtf8(entry.reason) + " (" + std::to_string(entry.attempts) + " attempts)");
  }
  if (entries.size() > kFailedListed) {
    status_.message("  and " + std::to_string(entries.size() - kFailedListed) +
                    " more; the output has a record of each");
  }
}

int CommandRun::run() {
  if (const int status = prepare(); status != 0) return status;

  // From here on threads run: the signals wait for the main thread, and a closed output is an error
  // of its writes rather than the end of the process.
  holdStopSignals();
  ignoreBrokenPipe();
  keepFreedMemoryForReuse();
  settings();
  textCodec();
  initInternet();
  const int status = checkAndReport();
  // Every piece of work the command started has ended before the process does, on every way out.
  backgroundThreads().beginStopping();
  backgroundThreads().waitAll();
  return status;
}

// Everything from the login to the summary, once threads may run.
int CommandRun::checkAndReport() {
  if (options_.user) {
    const int status = logIn(password_);
    password_.assign(password_.size(), '\0');
    if (status != 0) return status;
  }
  if (state_.companyName.empty()) {
    return fail(kUsageError, "no company given: the account names none; use --company TEXT");
  }
  if (state_.keywordList.empty()) {
    tell("shard " + std::to_string(options_.shard.index) + "/" + std::to_string(options_.shard.count) +
         " of the list holds no keyword: nothing to check");
    return output_.close() ? kAllChecked : fail(kUsageError, output_.error());
  }

  // The journal keeps the run; a problem with it is told, and the checks go on without it.
  std::unique_ptr<Journal> journal;
  std::shared_ptr<JournalRunKeeper> keeper;
  if (options_.journal) {
    auto opened = std::make_shared<std::atomic<bool>>(false);
    JournalOptions journalOptions;
    journalOptions.onMessage = [this, opened](const Text& message) {
      if (opened->load()) warn(gbkToUtf8(message));
    };
    journal = Journal::open(settings().dataDir, std::move(journalOptions));
    *opened = true;
    if (!journal->message().empty()) warn(gbkToUtf8(journal->message()));
    keeper = std::make_shared<JournalRunKeeper>(*journal, state_);
    for (const std::string& written : options_.competitors) {
      const CheckedHost checked = checkCompetitorHost(written);
      if (checked.problem != HostProblem::none) {
        warn("--competitor '" + written + "' left out: " + hostProblemText(checked.problem));
      } else if (journal->usable()) {
        journal->addCompetitor(checked.host);
      }
    }
  } else if (!options_.competitors.empty()) {
    warn("--competitor is not kept: there is no journal (--no-journal)");
  }

  // The record is in the output before the journal hears of the outcome, and one that could not be
  // written never reaches it: the run stops, and --resume checks that keyword again. A run that was
  // stopped stays unfinished in the journal, even when every keyword had been handed out, so that
  // --resume checks what it left open.
  auto view = std::make_shared<CommandRunObserver>(*this, options_.threads, options_.upload);
  const SchedulerHooks hooks = schedulerHooks(setup_);  // the engines share the site's pace
  for (EngineKind engine : engines_) {
    runs_.push_back(CheckRun::create(engine, state_, view, keeper, hooks, CheckRun::Stopped::staysOpen));
  }

  began_ = std::chrono::steady_clock::now();
  startEngines(keeper.get());
  watchRun(*view);

  bool uploaded = true;
  if (!stopRequested_ && options_.upload) uploaded = upload();
  if (!stopRequested_ && journal && keeper && !notify_.targets.empty()) notify(*journal, *keeper);

  backgroundThreads().beginStopping();
  backgroundThreads().waitAll();
  runs_.clear();
  keeper.reset();
  journal.reset();  // writes what was handed over
  const bool outputWritten = output_.close();

  const bool allStarted = std::all_of(engines_.begin(), engines_.end(),
                                      [this](EngineKind engine) { return started_[engineSlot(engine)]; });
  if (!outputWritten) {
    fail(kUsageError, output_.error());
    if (options_.journal)
      warn("the records that could not be written are checked again by: " + resumeCommand(arguments_));
    return kUsageError;
  }
  if (stopSignal_ != 0) {
    warn("stopped: " + summaryText(figures(), tally_.writtenThisRun(), elapsedSeconds()));
    if (options_.journal) {
      warn("to go on: " + resumeCommand(arguments_));
    } else {
      warn("nothing was kept in the journal (--no-journal): a new run checks the list again");
    }
    return 128 + stopSignal_;
  }
  const bool keywordsFailed = state_.failedChecks.total() > 0;
  if (keywordsFailed) listFailedKeywords();
  tell("done: " + summaryText(figures(), tally_.writtenThisRun(), elapsedSeconds()));
  if (!uploaded) return kServiceFailed;
  if (keywordsFailed || !allStarted) return kKeywordsFailed;
  return kAllChecked;
}

}  // namespace

int checkCommand(const std::vector<std::string>& arguments) {
  if (!arguments.empty() && arguments.front() == "report") {
    return reportCommand(std::vector<std::string>(arguments.begin() + 1, arguments.end()));
  }
  const CommandLine line = parseCommandLine(arguments);
  switch (line.action) {
    case CommandLine::Action::help:
      std::fputs(helpText().c_str(), stdout);
      return kAllChecked;
    case CommandLine::Action::version:
      std::fputs(versionText().c_str(), stdout);
      return kAllChecked;
    case CommandLine::Action::usageError:
      std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram, line.error.c_str(),
                   kProgram);
      return kUsageError;
    case CommandLine::Action::run:
      break;
  }
  return CommandRun(line.options, arguments).run();
}

}  // namespace zv::cli
