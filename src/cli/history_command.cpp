/*
 * Lists the recorded imports, or reads the recorded copies again to see whether they are intact. A
 * first argument `verify` leads to verifyCopies; otherwise the arguments are read as options for
 * listImports. Both use the history at its default path, block until the work is done, and report
 * a history that cannot be read as an error, not as an empty one. Results go to standard output,
 * progress and errors to standard error.
 */
#include "cli/history_command.h"

#include "cli/terminal_format.h"
#include "platform/fs/io_pool.h"
#include "services/history/copy_check.h"
#include "services/history/import_history.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>

#include <qcoro/qcorotask.h>

#include <cstdio>
#include <functional>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace corvanta::cli {

const char* const historyUsage =
    "Usage: corvanta-cli history [--limit N]\n"
    "       corvanta-cli history verify DESTINATION\n"
    "\n"
    "Every import (of the desktop app and of corvanta-cli import) records the files it\n"
    "copied in the import history, import_history.sqlite3 in the data folder: the card they\n"
    "came from, their size and time, where the copy went and, for a verified import, the\n"
    "SHA-256 digest both sides were checked against.\n"
    "\n"
    "history                 lists the latest imports (20, or N), newest first: when, the\n"
    "                        card, the files and bytes, whether they were verified, and\n"
    "                        the destination; under an import that wrote a transfer report\n"
    "                        (--manifest), a line \"  report: PATH\" for each\n"
    "history verify DESTINATION\n"
    "                        reads every recorded verified copy under DESTINATION again and\n"
    "                        compares it with its digest: prints how many are intact,\n"
    "                        changed or missing, naming each changed or missing file\n"
    "\n"
    "Names are printed so that none can steer the terminal or split a line: each byte of a\n"
    "control character (U+0000 to U+001F, U+007F to U+009F) and each byte that is not UTF-8\n"
    "is written \\xHH (ESC as \\x1b, a newline as \\x0a), and a backslash as \\\\.\n"
    "\n"
    "Exit status: 0 done, every checked copy intact; 1 a copy changed or missing, or the\n"
    "import history cannot be read (the reason on standard error); 2 bad usage. A history\n"
    "that does not exist yet holds no imports.\n";

namespace {

// Returns the status as well, so a caller can print and leave in one statement. The message may
// quote an argument, so it is made printable first.
int usageError(const QString& message) {
  std::fprintf(stderr, "corvanta-cli history: %s\nTry 'corvanta-cli history --help'.\n",
               printableText(message).constData());
  return 2;
}

// A history that exists but cannot be read holds records nobody sees: never "none recorded".
int unreadable(const ImportHistory& history, const QString& reason) {
  std::fprintf(stderr, "corvanta-cli history: the import history %s cannot be read: %s\n",
               printablePath(history.path()).constData(), printableText(reason).constData());
  return 1;
}

// Brings the list and the reason for a failed read back from the pool thread together. An empty
// reason means the read worked, and only then does an empty list mean that there are no imports.
struct ReadImports {
  QList<ImportSummary> imports;
  QString failure;
};

int listImports(int limit) {
  const ImportHistory history(ImportHistory::defaultPath());
  // Captures by value and returns its result, so the pool thread touches no variable of this
  // function.
  auto work = [history, limit] {
    ReadImports read;
    read.imports = history.recentImports(limit, &read.failure);
    return read;
  };
  const ReadImports read = QCoro::waitFor(onIoPool(work));
  if (!read.failure.isEmpty()) {
    return unreadable(history, read.failure);
  }
  const QList<ImportSummary>& imports = read.imports;
  if (imports.isEmpty()) {
    std::printf("No imports recorded yet (%s).\n", printablePath(history.path()).constData());
    return 0;
  }
  std::printf("%-16s  %-16s  %7s  %9s  %-8s  %s\n", "When", "Card", "Files", "Size", "Verified",
              "Destination");
  for (const ImportSummary& import : imports) {
    const QString when = QDateTime::fromMSecsSinceEpoch(import.lastAtMs)
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    // A card without a label goes by the last part of its source path: /mnt/CARD1 is listed as
    // CARD1.
    const QString card = import.job.volumeLabel.isEmpty() ? QDir(import.job.source).dirName()
                                                          : import.job.volumeLabel;
    // Of 412 files, 412 verified gives "yes", 0 gives "no" and 400 gives "partly". Equality is
    // tested first, so an import of 0 files reads "yes".
    const char* verified = import.verifiedFiles == import.files ? "yes"
                           : import.verifiedFiles == 0          ? "no"
                                                                : "partly";
    // The card's name is escaped before it is fitted to 16 columns, so the width counts what is
    // really printed. The destination comes last because its length is not limited.
    std::printf("%-16s  %-16s  %7lld  %9s  %-8s  %s\n", qPrintable(when),
                fitToWidth(QString::fromUtf8(printableText(card)), 16).toUtf8().constData(),
                static_cast<long long>(import.files), qPrintable(formatBytes(import.bytes)),
                verified, printablePath(import.job.destination).constData());
    for (const QString& report : import.reports) {
      std::printf("  report: %s\n", printablePath(report).constData());
    }
  }
  return 0;
}

QCoro::Task<int> verifyCopies(const QString& destination) {
  const QString folder = QDir::cleanPath(QDir(destination).absolutePath());
  const ImportHistory history(ImportHistory::defaultPath());
#ifdef Q_OS_UNIX
  // Standard error is the stream tested, since progress goes there; standard output may be
  // redirected without changing how progress looks.
  const bool terminal = isatty(STDERR_FILENO) != 0;
#else
  const bool terminal = false;
#endif
  QElapsedTimer sinceReport;
  sinceReport.start();
  // Progress on standard error: a line kept up to date on a terminal, else one every 5 s.
  const std::function<void(const CopyCheckProgress&)> report = [&](const CopyCheckProgress& done) {
    // The last update skips the 100 ms wait on a terminal, so a check that ends 40 ms after the
    // previous update still finishes on the full count. Without a terminal the 5 s wait holds for
    // it too, so a short check prints no progress.
    const bool last = done.filesDone == done.files;
    if ((terminal && (sinceReport.hasExpired(100) || last)) ||
        (!terminal && sinceReport.hasExpired(5000))) {
      const QString line = QStringLiteral("Checking %1 of %2 files, %3 of %4")
                               .arg(done.filesDone)
                               .arg(done.files)
                               .arg(formatBytes(done.bytesDone), formatBytes(done.bytes));
      // On a terminal, \r returns to the start of the line and \033[K erases what a longer earlier
      // text left behind.
      std::fprintf(stderr, terminal ? "\r%s\033[K" : "%s\n", qPrintable(line));
      sinceReport.restart();
    }
  };
  // The callback refers to `terminal` and `sinceReport` by reference; they stay valid while this
  // coroutine is suspended because they live in its frame.
  const CopiesChecked checked = co_await checkVerifiedCopies(history, folder, report);
  // Tested before the count, so that an unreadable history is not reported as one without copies.
  if (!checked.historyFailure.isEmpty()) {
    co_return unreadable(history, checked.historyFailure);
  }
  if (checked.files == 0) {
    std::printf("No verified copies recorded under %s.\n", printablePath(folder).constData());
    co_return 0;
  }
  if (terminal) {
    // Ends the progress line, which was rewritten in place, before the results are printed.
    std::fputs("\n", stderr);
  }
  qint64 changed = 0;
  qint64 missing = 0;
  // From here on the name means this count and hides the function unreadable() called above.
  qint64 unreadable = 0;
  for (const CheckedCopy& problem : checked.problems) {
    const QByteArray path = printablePath(problem.copy.copyPath);
    switch (problem.state) {
      case CopyState::changed: {
        ++changed;
        // A found size means the sizes tell the copies apart, and both are shown; without one, the
        // content is given as the difference.
        const QString reason = problem.foundSize ? QStringLiteral("size %1, recorded %2")
                                                       .arg(formatBytes(*problem.foundSize),
                                                            formatBytes(problem.copy.size))
                                                 : QStringLiteral("content differs");
        std::printf("changed: %s (%s)\n", path.constData(), printableText(reason).constData());
        break;
      }
      case CopyState::missing:
        ++missing;
        std::printf("missing: %s\n", path.constData());
        break;
      case CopyState::unreadable:
        ++unreadable;
        std::printf("unreadable: %s (%s)\n", path.constData(),
                    printableText(problem.reason).constData());
        break;
      case CopyState::intact:
        break;
    }
  }
  std::printf("Checked %lld verified copies under %s (%s):\n",
              static_cast<long long>(checked.files), printablePath(folder).constData(),
              qPrintable(formatBytes(checked.bytes)));
  std::printf("  %-12s %lld\n  %-12s %lld\n  %-12s %lld\n", "intact",
              static_cast<long long>(checked.intact), "changed", static_cast<long long>(changed),
              "missing", static_cast<long long>(missing));
  // This row appears only when there is something to count, unlike the three above, which are
  // printed even at 0.
  if (unreadable > 0) {
    std::printf("  %-12s %lld\n", "unreadable", static_cast<long long>(unreadable));
  }
  // An unreadable copy counts as a problem too, so it gives status 1 like a changed or missing
  // one.
  co_return checked.problems.isEmpty() ? 0 : 1;
}

}  // namespace

int runHistoryCommand(const QStringList& arguments) {
  if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
    std::fputs(historyUsage, stdout);
    return 0;
  }
  // Only the first place selects this mode: in `--limit 5 verify` the last word is an unexpected
  // argument.
  if (!arguments.isEmpty() && arguments.first() == QStringLiteral("verify")) {
    if (arguments.size() != 2) {
      return usageError(arguments.size() < 2
                            ? QStringLiteral("verify needs a DESTINATION")
                            : QStringLiteral("unexpected argument '%1'").arg(arguments[2]));
    }
    return QCoro::waitFor(verifyCopies(arguments[1]));
  }
  int limit = 20;
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    // A trailing `--limit` with no number after it fails this test and is reported as an
    // unexpected argument. When the option is repeated, the last number counts.
    if (arguments[i] == QStringLiteral("--limit") && i + 1 < arguments.size()) {
      bool ok = false;
      limit = arguments[++i].toInt(&ok);
      // toInt also clears `ok` for a number too large for an int, so overflow is refused along
      // with text, 0 and negative numbers.
      if (!ok || limit <= 0) {
        return usageError(QStringLiteral("--limit takes a positive number"));
      }
    } else {
      return usageError(QStringLiteral("unexpected argument '%1'").arg(arguments[i]));
    }
  }
  return listImports(limit);
}

}  // namespace corvanta::cli
