// The card watcher against real volumes: the Linux media root lister, and `corvanta-cli watch`
// seeing an exFAT card image mounted and unmounted in a private mount namespace.

#include "platform/volumes/media_roots.h"

#include "support/files.h"
#include "support/loop_volume.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace corvanta {
namespace {

TEST(PosixMediaRootLister, ListsTheMountedVolumesSortedAndOnce) {
  const QStringList roots = test::runTask(makeMediaRootLister()->listMediaRoots());
  EXPECT_TRUE(roots.contains(QStringLiteral("/"))) << roots.join(QLatin1Char(' ')).toStdString();
  // One comparison checks both order and uniqueness: a root out of place changes the sequence, and
  // a repeated one makes the list longer than its sorted copy.
  QStringList sorted = roots;
  sorted.sort();
  sorted.removeDuplicates();
  EXPECT_EQ(roots, sorted);
  for (const QString& root : roots) {
    EXPECT_TRUE(QFileInfo(root).isDir()) << root.toStdString();
    EXPECT_FALSE(root.startsWith(QStringLiteral("/proc/"))) << root.toStdString();
  }
}

// Runs inside `unshare --mount --pid`: every mount is private to the namespace, and when the
// script ends (or is killed) the kernel ends every process in it and drops its mounts. The
// arguments: the loop device holding the exFAT image, the test's folder, the CLI.
const char* const volumeScript = R"script(
set -u
dev=$1 dir=$2 cli=$3
card=$dir/card other=$dir/other out=$dir/out
cli_pid=
echo "namespace entered"

cleanup() {
  [ -n "$cli_pid" ] && kill -TERM "$cli_pid" 2>/dev/null
  mountpoint -q "$card" && umount "$card"
  mountpoint -q "$other" && umount "$other"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

# Waits (at most 30 s) until the CLI has printed the card line for a root `count` times.
wait_for_card() {
  line=$(printf 'Card detected on %s\t%s' "$1" "$1")
  for _ in $(seq 300); do
    [ "$(grep -cxF -- "$line" "$out")" -ge "$2" ] && return 0
    sleep 0.1
  done
  fail "no report number $2 for $1 within 30 s; the CLI printed: $(cat "$out")"
}

# The card gets its camera folder before the watcher runs.
if ! mount.exfat-fuse "$dev" "$card" 2>"$dir/mount.err"; then
  echo "SKIP: cannot mount an exFAT volume with FUSE here: $(cat "$dir/mount.err")" >&2
  exit 77
fi
mkdir "$card/DCIM" && umount "$card" || fail "cannot prepare the card"

"$cli" watch >"$out" 2>"$dir/cli.err" &
cli_pid=$!
for _ in $(seq 300); do
  grep -q "Watching for camera cards" "$dir/cli.err" && break
  sleep 0.1
done
grep -q "Watching for camera cards" "$dir/cli.err" || fail "the watcher did not start: $(cat "$dir/cli.err")"

mount.exfat-fuse "$dev" "$card" || fail "cannot mount the card"
wait_for_card "$card" 1

# Taken out. A second card (a folder bound in with DCIM already in it) is reported by a poll that
# listed the roots after the unmount, so once it is reported the first card has been forgotten.
umount "$card" || fail "cannot unmount the card"
mount --bind "$dir/other-content" "$other" || fail "cannot bind the second card"
wait_for_card "$other" 1

mount.exfat-fuse "$dev" "$card" || fail "cannot mount the card again"
wait_for_card "$card" 2

kill -TERM "$cli_pid"
wait "$cli_pid"
status=$?
cli_pid=
[ "$status" -eq 0 ] || fail "the CLI ended with status $status: $(cat "$dir/cli.err")"
echo "done"
)script";

using test::findTool;
using test::LoopDevice;
using test::runTool;
using test::ToolRun;

// Prepares an exFAT image on a loop device, lets the script mount and unmount it under a running
// CLI, then compares what the CLI printed. Whatever the machine cannot offer (tools, loop devices,
// namespaces, FUSE mounts) skips the test; once those are there, a wrong result fails it.
TEST(CardVolume, AnExfatCardIsReportedWhenMountedAndAgainAfterARemount) {
  if (const auto reason = test::exfatUnavailable()) {
    GTEST_SKIP() << reason->toStdString();
  }
  for (const char* name : {"unshare", "mountpoint", "bash"}) {
    if (findTool(QLatin1String(name)).isEmpty()) {
      GTEST_SKIP() << name << " is not installed";
    }
  }

  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // "card" and "other" are empty mount points. "other-content" already holds DCIM and is bound
  // onto "other", so the second card has its camera folder from the moment it appears.
  for (const char* folder : {"card", "other", "other-content/DCIM"}) {
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QLatin1String(folder))));
  }
  const QString image = dir.filePath(QStringLiteral("card.img"));
  {
    // Resizing the new file gives mkfs.exfat 8 MiB to format without writing them here. The block
    // closes the file before the tool opens it.
    QFile file(image);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.resize(8 * 1024 * 1024));
  }
  const ToolRun format = runTool(findTool(QStringLiteral("mkfs.exfat")), {image});
  ASSERT_EQ(format.exitCode, 0) << format.errors.data();

  const QString losetup = findTool(QStringLiteral("losetup"));
  // With --show, losetup prints the device it picked, and trimming the line break leaves a path
  // the script can use.
  const ToolRun attach =
      runTool(losetup, {QStringLiteral("--find"), QStringLiteral("--show"), image});
  if (attach.exitCode != 0) {
    GTEST_SKIP() << "no loop device can be attached here: " << attach.errors.trimmed().data();
  }
  const LoopDevice loop(losetup, QString::fromLocal8Bit(attach.output.trimmed()));

  const QString script = test::writeFile(dir.filePath(QStringLiteral("volume.sh")), volumeScript);
  // Declared after `dir` and `loop`, so it is destroyed before them, and an early return ends the
  // process before its folder goes.
  QProcess run;
  // A new PID namespace holds only children, so --fork is needed to make bash its first process;
  // when that one ends, the kernel ends the others. --kill-child passes the death of unshare on to
  // bash, and --mount-proc gives the namespace a /proc that matches its own processes.
  run.start(findTool(QStringLiteral("unshare")),
            {QStringLiteral("--mount"), QStringLiteral("--pid"), QStringLiteral("--fork"),
             QStringLiteral("--kill-child"), QStringLiteral("--mount-proc"),
             findTool(QStringLiteral("bash")), script, loop.device(), dir.path(),
             QStringLiteral(CORVANTA_CLI_PATH)});
  ASSERT_TRUE(run.waitForStarted(30000));
  // The script has four waits of its own, for the start and for three reports, each about 30 s at
  // most. The 240 s leave room for these, so a missing report normally ends with the script's own
  // message.
  if (!run.waitForFinished(240000)) {
    run.kill();  // the namespace's processes die with it, and its mounts go
    run.waitForFinished();
    FAIL() << "the volume script did not finish in time: " << run.readAllStandardError().data();
  }
  const QByteArray output = run.readAllStandardOutput();
  const QByteArray errors = run.readAllStandardError();
  // This must come before the exit code is read. The script prints these words first, so without
  // them unshare was refused, and its nonzero status says nothing about the watcher.
  if (!output.contains("namespace entered")) {
    GTEST_SKIP() << "no private mount namespace here: " << errors.trimmed().data();
  }
  // The script keeps 77 for an exFAT mount that fails at its first try; its other failures exit
  // with 1 and are caught below.
  if (run.exitCode() == 77) {
    GTEST_SKIP() << errors.trimmed().data();
  }
  ASSERT_EQ(run.exitCode(), 0) << errors.data();
  EXPECT_TRUE(output.contains("done"));

  const QString card = dir.filePath(QStringLiteral("card"));
  const QString other = dir.filePath(QStringLiteral("other"));
  const QByteArray lines = test::readFile(dir.filePath(QStringLiteral("out")));
  // arg() replaces both %1 in a line, giving the label, a tab and the bare root. The whole output
  // is compared, so a missing report, an extra one or a wrong order fails: card, other, then card
  // again after its remount.
  const QString expected = QStringLiteral("Card detected on %1\t%1\n").arg(card) +
                           QStringLiteral("Card detected on %1\t%1\n").arg(other) +
                           QStringLiteral("Card detected on %1\t%1\n").arg(card);
  EXPECT_EQ(QString::fromLocal8Bit(lines), expected);
}

}  // namespace
}  // namespace corvanta
