/*
 * Checks the arguments, runs the folder check on the I/O pool and turns its result into printed
 * lines and an exit status. Control runs straight down: help, usage errors, the check, then the
 * files that are not intact, the counts and the place of the record. Results go to standard output
 * and errors to standard error. A build without CORVANTA_MANIFESTS keeps the help and the argument
 * checks but cannot verify.
 */
#include "cli/manifest_command.h"

#include "cli/terminal_format.h"
#include "platform/fs/io_pool.h"

#ifdef CORVANTA_MANIFESTS
#include "services/manifests/manifest_check.h"
#endif

#include <qcoro/qcorotask.h>

#include <cstdio>

namespace corvanta::cli {

// The extern declaration in the header gives this constant external linkage; without that include
// it would be local to this source file.
const char* const manifestUsage =
    "Usage: corvanta-cli manifest verify FOLDER\n"
    "\n"
    "Checks a folder an import wrote its hash lists into (import --manifest): reads every\n"
    "file its ASC MHL history in FOLDER/ascmhl names (and those of the folders under it),\n"
    "or, without one, its sha256sum lists Corvanta-manifest-*.sha256, and compares it with\n"
    "the latest hash recorded for it. Prints how many files are intact, changed, missing\n"
    "and new (on disk but in no list), naming each that is not intact. A folder with an\n"
    "ASC MHL history gets a new generation that records the check: each file read as\n"
    "verified or failed.\n"
    "\n"
    "Names are printed so that none can steer the terminal or split a line: each byte of a\n"
    "control character (U+0000 to U+001F, U+007F to U+009F) and each byte that is not UTF-8\n"
    "is written \\xHH (ESC as \\x1b, a newline as \\x0a), and a backslash as \\\\.\n"
    "\n"
    "Exit status: 0 every file intact and none new; 1 a file changed, missing or new, or\n"
    "FOLDER has no hash lists, or they cannot be read (the reason on standard error);\n"
    "2 bad usage.\n";

namespace {

// Returns the status as well, so that callers can report and leave in one statement. The message
// may quote an argument, hence the escaping.
int usageError(const QString& message) {
  std::fprintf(stderr, "corvanta-cli manifest: %s\nTry 'corvanta-cli manifest --help'.\n",
               printableText(message).constData());
  return 2;
}

}  // namespace

int runManifestCommand(const QStringList& arguments) {
  if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
    std::fputs(manifestUsage, stdout);
    return 0;
  }
  // value(0) yields an empty string for an empty list, where arguments[0] would be out of range;
  // the index is used only once the list is known to hold something.
  if (arguments.value(0) != QStringLiteral("verify")) {
    return usageError(arguments.isEmpty()
                          ? QStringLiteral("missing verify FOLDER")
                          : QStringLiteral("unknown subcommand '%1'").arg(arguments[0]));
  }
  // The count includes "verify" itself: two means verify and FOLDER, and with three or more,
  // arguments[2] is the first one too many.
  if (arguments.size() != 2) {
    return usageError(arguments.size() < 2
                          ? QStringLiteral("missing FOLDER")
                          : QStringLiteral("unexpected argument '%1'").arg(arguments[2]));
  }
#ifdef CORVANTA_MANIFESTS
  using manifests::CheckedFile;
  using manifests::FolderCheck;
  const QString folder = arguments[1];
  // The folder is captured by value, so the work holds its own string while it runs on another
  // thread.
  auto work = [folder] { return manifests::checkFolder(folder, true); };
  FolderCheck check;
  try {
    // Waits here until the pool has finished; an exception thrown by the check comes out of this
    // call and ends in the handler below.
    check = QCoro::waitFor(onIoPool(work));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "corvanta-cli manifest: %s\n",
                 printableText(QString::fromUtf8(error.what())).constData());
    return 1;
  }
  // This has to come before the heading, whose two-way choice would call a folder without lists
  // one with "sha256sum lists".
  if (check.against == FolderCheck::Against::nothing) {
    std::fprintf(stderr, "corvanta-cli manifest: %s holds no hash lists\n",
                 printablePath(folder).constData());
    return 1;
  }
  std::printf(
      "Checked %s against its %s\n", printablePath(folder).constData(),
      check.against == FolderCheck::Against::hashLists ? "ASC MHL history" : "sha256sum lists");
  // The order here is the order of the groups printed: the whole list is gone through once per
  // state. Intact files are left out, as they are only counted.
  const std::pair<CheckedFile::State, const char*> states[] = {
      {CheckedFile::State::changed, "changed"},
      {CheckedFile::State::missing, "missing"},
      {CheckedFile::State::added, "new"}};
  for (const auto& [state, label] : states) {
    for (const CheckedFile& file : std::as_const(check.files)) {
      if (file.state == state) {
        std::printf("  %-8s %s\n", label, printablePath(file.path).constData());
      }
    }
  }
  std::printf("  intact   %lld\n  changed  %lld\n  missing  %lld\n  new      %lld\n",
              qlonglong(check.count(CheckedFile::State::intact)),
              qlonglong(check.count(CheckedFile::State::changed)),
              qlonglong(check.count(CheckedFile::State::missing)),
              qlonglong(check.count(CheckedFile::State::added)));
  if (!check.generation.isEmpty()) {
    std::printf("Recorded in %s\n", printablePath(check.generation).constData());
  }
  // Decided by the check as a whole, so the lines printed above do not affect the status.
  return check.allIntact() ? 0 : 1;
#else
  std::fputs("corvanta-cli manifest: this build reads no hash lists\n", stderr);
  return 1;
#endif
}

}  // namespace corvanta::cli
