/*
 * Answers from the import history whether a card may be formatted. The command parses its
 * arguments, makes the source absolute and checks that it is a folder, then blocks on the
 * coroutine report(), which has the card checked, prints the verdict and turns it into the exit
 * status. Verdicts and file lists go to standard output, errors to standard error.
 */
#include "cli/card_status_command.h"

#include "cli/terminal_format.h"
#include "services/card_release/card_verdict.h"
#include "services/history/import_history.h"

#include <QDir>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <variant>

namespace corvanta::cli {

const char* const cardStatusUsage =
    "Usage: corvanta-cli card-status SOURCE [--copies N] [--list] [--deep]\n"
    "\n"
    "Says whether the card (or folder) SOURCE may be formatted: every file an import of it\n"
    "would list (system clutter left out, no filters) needs a copy that the import history\n"
    "recorded as verified by reading it back, still there with its recorded size and time.\n"
    "Corvanta never formats or deletes anything: it tells.\n"
    "\n"
    "Prints one of:\n"
    "  Safe to format: all 412 files are verified on 2 drives\n"
    "  All 412 files are verified, on 1 drive only\n"
    "  Not safe to format: 23 files have no verified copy\n"
    "  Not safe to format: 5 files changed since they were imported\n"
    "\n"
    "Options:\n"
    "  --copies N  on how many distinct drives each file needs a verified copy: 1 or 2\n"
    "              (default 1)\n"
    "  --list      names every file that is not safe, under the verdict\n"
    "  --deep      reads every copy again and compares its SHA-256 digest with the\n"
    "              recorded one, instead of trusting its size and time\n"
    "\n"
    "Exit status: 0 safe to format; 1 not safe: files without a verified copy or changed\n"
    "since they were imported (or SOURCE cannot be read, the reason on standard error);\n"
    "2 bad usage; 3 every file verified, but on fewer drives than --copies asks.\n";

namespace {

struct StatusOptions {
  QString source;
  card_release::CheckOptions check;
  bool list = false;
  bool help = false;
};

// Gives the options, or the message for the first mistake. `--help` does not end the loop, so
// `--help --bogus` is still bad usage; it only lifts the need for a SOURCE.
std::variant<StatusOptions, QString> parse(const QStringList& arguments) {
  StatusOptions options;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& argument = arguments[i];
    if (argument == QStringLiteral("--help") || argument == QStringLiteral("-h")) {
      options.help = true;
    } else if (argument == QStringLiteral("--list")) {
      options.list = true;
    } else if (argument == QStringLiteral("--deep")) {
      options.check.deep = true;
    } else if (argument == QStringLiteral("--copies")) {
      // value() gives an empty string past the end, so a trailing `--copies` is refused below like
      // a wrong number.
      const QString value = arguments.value(++i);
      if (value != QStringLiteral("1") && value != QStringLiteral("2")) {
        return QStringLiteral("--copies takes 1 or 2");
      }
      options.check.requiredCopies = value.toInt();
    } else if (argument.startsWith(QStringLiteral("--"))) {
      return QStringLiteral("unknown option '%1'").arg(argument);
    } else if (options.source.isEmpty()) {
      // Only two dashes mark an unknown option: `-x` lands here as a folder name.
      options.source = argument;
    } else {
      return QStringLiteral("takes one SOURCE");
    }
  }
  if (options.source.isEmpty() && !options.help) {
    return QStringLiteral("SOURCE is missing");
  }
  return options;
}

// An empty list prints nothing, not even its heading.
void printFiles(const char* heading, const QStringList& files) {
  if (files.isEmpty()) {
    return;
  }
  std::printf("%s\n", heading);
  for (const QString& file : files) {
    std::printf("  %s\n", printablePath(file).constData());
  }
}

}  // namespace

namespace {

QCoro::Task<int> report(const QString& sourceArg, const StatusOptions& optionsArg) {
  // The copies live in the coroutine's frame, so nothing after the first co_await depends on the
  // caller's objects.
  const QString source = sourceArg;
  const StatusOptions options = optionsArg;
  const auto history = std::make_shared<const ImportHistory>(ImportHistory::defaultPath());
  card_release::CardVerdict verdict;
  try {
    verdict = co_await card_release::checkCard(history, source, options.check);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "corvanta-cli card-status: %s cannot be read: %s\n",
                 printablePath(source).constData(),
                 printableText(QString::fromUtf8(error.what())).constData());
    // The same status as an unsafe card, so a script cannot take a failed check for permission to
    // format.
    co_return 1;
  }
  std::printf("%s\n", printableText(card_release::verdictText(verdict)).constData());
  if (options.list) {
    printFiles("No verified copy:", verdict.unverified);
    printFiles("Changed since they were imported:", verdict.changed);
  }
  switch (verdict.verdict) {
    case card_release::Verdict::safe:
      co_return 0;
    case card_release::Verdict::fewerDrives:
      co_return 3;
    case card_release::Verdict::notSafe:
      break;
  }
  // Reached for notSafe and for a value outside the cases above: what is not known to be safe
  // counts as not safe.
  co_return 1;
}

}  // namespace

int runCardStatusCommand(const QStringList& arguments) {
  const std::variant<StatusOptions, QString> parsed = parse(arguments);
  if (const QString* error = std::get_if<QString>(&parsed)) {
    std::fprintf(stderr, "corvanta-cli card-status: %s\nTry 'corvanta-cli card-status --help'.\n",
                 printableText(*error).constData());
    return 2;
  }
  const StatusOptions& options = std::get<StatusOptions>(parsed);
  // Looked at only once the whole command line has parsed.
  if (options.help) {
    std::fputs(cardStatusUsage, stdout);
    return 0;
  }
  // Relative parts go, but symbolic links stay unresolved: `card/../card/` given in /media becomes
  // /media/card.
  const QString source = QDir::cleanPath(QDir(options.source).absolutePath());
  // Also true for a plain file. The command line was well formed, so the status is 1, not 2.
  if (!QDir(source).exists()) {
    std::fprintf(stderr, "corvanta-cli card-status: %s is not a folder\n",
                 printablePath(source).constData());
    return 1;
  }
  // Runs a local event loop until report() has finished, which turns the asynchronous check into a
  // blocking call.
  return QCoro::waitFor(report(source, options));
}

}  // namespace corvanta::cli
