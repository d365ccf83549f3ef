/*
 * Ejects the volume that holds a given path. The path is made absolute and must exist; one task on
 * the I/O pool then finds the volume's root, a name for the messages and whether a job of the app
 * uses it. Only a volume not in use reaches the platform's ejector.
 */
#include "cli/eject_command.h"

#include "cli/terminal_format.h"
#include "platform/app_data.h"
#include "platform/eject/volume_ejector.h"
#include "platform/fs/file_ops.h"
#include "platform/fs/io_pool.h"
#include "platform/volumes/volume_identity.h"
#include "services/card_release/volume_in_use.h"

#include <QDir>

#include <qcoro/qcorotask.h>

#include <cstdio>

namespace corvanta::cli {

const char* const ejectUsage =
    "Usage: corvanta-cli eject SOURCE\n"
    "\n"
    "Ejects the volume that holds SOURCE (a card's root or any folder on it) so that it can\n"
    "be removed: unmounts its file system, then powers its drive off where it can be, else\n"
    "ejects its medium. Never formats or deletes anything, and never ejects an internal\n"
    "disk.\n"
    "\n"
    "Refused while a job of the desktop app reads or writes the volume (\"EOS_DIGITAL is in\n"
    "use by an import\"); a volume another program holds open is left mounted (\"EOS_DIGITAL\n"
    "is busy: close the programs using it, then eject again\"). An import of corvanta-cli\n"
    "keeps no state that another process can see: the system refuses to unmount a volume it\n"
    "reads, as busy.\n"
    "\n"
    "Exit status: 0 ejected (\"EOS_DIGITAL can be removed\"); 1 not ejected, the reason on\n"
    "standard error; 2 bad usage.\n";

namespace {

struct Target {
  QString root;
  QString name;
  bool inUse = false;
};

QCoro::Task<int> eject(const QString& source) {
  // Runs on a pool thread, so it holds its own copy of the path. The name falls back in steps: the
  // label, else the volume's name, else its root path, so that an unlabelled card can still be
  // named in the messages.
  auto look = [source] {
    const VolumeIdentity volume = volumes::identityOf(source);
    QString name = volume.label;
    if (name.isEmpty()) {
      name = volumes::volumeName(volume.root);
    }
    if (name.isEmpty()) {
      name = volume.root;
    }
    return Target{volume.root, name, card_release::appJobUsesVolume(appDataDir(), volume.root)};
  };
  const Target target = co_await onIoPool(look);
  // The in-use answer must be in before the ejector is asked, as the refusal below depends on it.
  if (target.inUse) {
    std::fprintf(stderr, "corvanta-cli eject: %s\n",
                 printableText(eject_messages::inUse(target.name)).constData());
    co_return 1;
  }
  const std::unique_ptr<VolumeEjector> ejector = makeVolumeEjector();
  EjectResult result;
  try {
    // A refused or failed eject arrives as an exception whose text is the reason shown to the
    // user.
    result = co_await ejector->eject(target.root, target.name);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "corvanta-cli eject: %s\n",
                 printableText(QString::fromUtf8(error.what())).constData());
    co_return 1;
  }
  std::printf("%s\n", printableText(eject_messages::removable(target.name)).constData());
  // A note does not make the eject a failure: it goes to standard error and the status stays 0.
  if (!result.note.isEmpty()) {
    std::fprintf(stderr, "corvanta-cli eject: %s\n", printableText(result.note).constData());
  }
  co_return 0;
}

}  // namespace

int runEjectCommand(const QStringList& arguments) {
  // Help wins wherever it stands, even beside arguments that would be refused below.
  if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
    std::fputs(ejectUsage, stdout);
    return 0;
  }
  // A folder whose name starts with two dashes can be given as `./--name`.
  if (arguments.size() != 1 || arguments.first().startsWith(QStringLiteral("--"))) {
    std::fputs("corvanta-cli eject: takes one SOURCE\nTry 'corvanta-cli eject --help'.\n", stderr);
    return 2;
  }
  const QString source = QDir::cleanPath(QDir(arguments.first()).absolutePath());
  if (!file_ops::statPath(source).exists) {
    std::fprintf(stderr, "corvanta-cli eject: %s does not exist\n",
                 printablePath(source).constData());
    return 1;
  }
  return QCoro::waitFor(eject(source));
}

}  // namespace corvanta::cli
