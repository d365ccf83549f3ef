// Originals never lost, failures never reported as success: destinations that overlap the source,
// a job's own files meeting each other, entries in the way, odd names, and interrupted runs.

#include "services/transfer/engine_fixture.h"
#include "services/transfer/run_sides.h"
#include "support/loop_volume.h"

#include "platform/fs/native_path.h"

#include <QDirIterator>
#include <QSaveFile>

#include <fcntl.h>
#include <unistd.h>

namespace corvanta {
namespace {

using test::EngineTest;
using test::pattern;
using test::readFile;
using test::writeFile;

// Every file under a folder, by content.
QMultiHash<QByteArray, QString> filesByContent(const QString& folder) {
  // The bytes are the key and the path is the value, so two files of equal content stay two
  // entries under one key. A count of 1 for some content therefore means exactly one copy, and 2
  // would show one written twice. Hidden files are not listed, as the filter does not ask for
  // them.
  QMultiHash<QByteArray, QString> files;
  QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    files.insert(readFile(path), path);
  }
  return files;
}

// Local noon lies hours away from both midnights, so the time falls on the given day when a layout
// reads the date in local time.
qint64 localNoon(int year, int month, int day) {
  return QDateTime(QDate(year, month, day), QTime(12, 0)).toSecsSinceEpoch();
}

TEST_F(EngineTest, ADestinationWithoutRoomForTheImportFailsBeforeWritingAnything) {
  const QString small = m_dir.filePath(QStringLiteral("small"));
  const test::TmpfsVolume volume(small, QStringLiteral("1m"));
  if (!volume.mounted) {
    GTEST_SKIP() << "mounting a small tmpfs needs root";
  }
  writeFile(srcPath("a.jpg"), pattern(300'000, 1));
  // Together the two files hold 300,000 + 3,145,728 = 3,445,728 bytes, against 1,048,576 on the
  // volume. The photo alone would fit, so a check made file by file would copy it before failing
  // at the clip.
  writeFile(srcPath("clip.mp4"), pattern(3 << 20, 2));
  for (const DuplicateAction action : {DuplicateAction::rename, DuplicateAction::skip}) {
    const QString id = engine().addJob(
        JobRequest{.source = src, .destination = small + "/Imports", .duplicateAction = action},
        true);
    ASSERT_TRUE(waitFinished(id));
    EXPECT_EQ(job(id)->status, TransferStatus::failed);
    EXPECT_EQ(job(id)->errorMessage, QStringLiteral("Drive is full"));
    // Nothing was written: not even the first file, which would have fitted.
    EXPECT_FALSE(QFileInfo::exists(small + "/Imports"));
  }
  // What fits is copied.
  QFile::remove(srcPath("clip.mp4"));
  // Same destination, same volume, with only 300,000 bytes left to import. Its success shows that
  // the two failures came from the size and not from something else about the volume.
  const QString fits =
      engine().addJob(JobRequest{.source = src, .destination = small + "/Imports"}, true);
  ASSERT_TRUE(waitFinished(fits));
  EXPECT_EQ(job(fits)->status, TransferStatus::completed);
}

// Runs each placement of the destination with each sort mode and each duplicate action, then
// checks two things for each original: its bytes are unchanged at its own path, and its content
// exists at the destination.
TEST_F(EngineTest, ADestinationOverlappingTheSourceNeverLosesAnOriginal) {
  // Six originals, placed so that every layout sends some of them onto another original: same
  // names in several folders, a "JPG" and a date folder, a folder named like the source, and an
  // earlier import's folder inside the source.
  const QString card = m_dir.filePath("card");
  const QStringList originals = {"a.jpg",      "sub/a.jpg", "JPG/a.jpg", "2024-03-07/a.jpg",
                                 "card/a.jpg", "out/a.jpg"};
  struct Destination {
    const char* name;
    QString source;
    QString destination;
  };
  // With the flat layout and the destination "out", the target of card/a.jpg is card/out/a.jpg,
  // which is itself an original: writing there by name alone would destroy it.
  const Destination destinations[] = {
      {"equal to the source", card, card},
      {"inside the source", card, card + "/out"},
      {"holding the source", card, m_dir.path()},
  };
  for (const Destination& place : destinations) {
    for (const SortMode sort : allSortModes) {
      for (const DuplicateAction action : allDuplicateActions) {
        SCOPED_TRACE(QString("%1, %2, %3")
                         .arg(place.name, storedName(sort), storedName(action))
                         .toStdString());
        // Copies that landed inside the card go with it, so each run starts from a source that
        // holds just the six originals.
        QDir(card).removeRecursively();
        QMap<QString, QByteArray> contents;
        for (qsizetype i = 0; i < originals.size(); ++i) {
          const QString path = card + "/" + originals[i];
          // The lengths run from 3000 to 3500 in steps of 100, so no two originals can have equal
          // bytes and each file found later belongs to one original only.
          contents[path] = pattern(3000 + i * 100, int(i) + 1);
          writeFile(path, contents[path]);
          // One day for all six brings them together under a layout by date, and it is the same
          // day as the card's own folder 2024-03-07.
          test::setMtime(path, localNoon(2024, 3, 7));
        }
        const QString id = engine().addJob(JobRequest{.source = place.source,
                                                      .destination = place.destination,
                                                      .duplicateAction = action,
                                                      .sortMode = sort},
                                           true);
        ASSERT_TRUE(waitFinished(id));
        EXPECT_EQ(job(id)->status, TransferStatus::completed)
            << job(id)->errorMessage.value_or("").toStdString();

        // Where the destination is the card or the folder above it, this search finds the
        // originals too, so finding the bytes alone does not prove a copy.
        const QMultiHash<QByteArray, QString> found = filesByContent(place.destination);
        for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
          EXPECT_EQ(readFile(it.key()), it.value())
              << "original changed: " << it.key().toStdString();
          // Its copy: a file holding its bytes at the destination, which is the original itself
          // only when the original is its own target.
          const QString target = destination_layout::targetPath(
              job(id)->request.destination, job(id)->request.sortMode, job(id)->request.source,
              {it.key(), file_ops::statPath(it.key())});
          QStringList copies = found.values(it.value());
          // Card imported into itself with the flat layout: card/a.jpg is its own target and
          // counts as its own copy, while card/sub/a.jpg has the target card/a.jpg. Its own path
          // is struck from the list, and a second file with its bytes must remain.
          if (target != it.key()) {
            copies.removeAll(it.key());
          }
          EXPECT_FALSE(copies.isEmpty()) << "no copy of " << it.key().toStdString();
        }
      }
    }
  }
}

TEST_F(EngineTest, SameNamedFilesOfOneJobAllArriveUnderEveryActionAndLayout) {
  // A camera whose counter restarted: the same names in two folders, different photos.
  QMap<QString, QByteArray> contents;
  for (int folder = 100; folder <= 101; ++folder) {
    for (int n = 1; n <= 3; ++n) {
      const QString path = srcPath(QString("DCIM/%1CANON/IMG_000%2.JPG").arg(folder).arg(n));
      // The lengths are 2110, 2120 and 2130 for folder 100, and 2111, 2121 and 2131 for folder
      // 101, so two photos of one name never have equal content.
      contents[path] = pattern(2000 + n * 10 + folder, folder * 10 + n);
      writeFile(path, contents[path]);
      test::setMtime(path, localNoon(2024, 3, 7));
    }
  }
  // SortMode::mirror has no place here: it keeps 100CANON and 101CANON apart, so no names would
  // meet and the three renames expected below would not happen.
  for (const SortMode sort : {SortMode::none, SortMode::byDate, SortMode::byFolder}) {
    for (const DuplicateAction action : allDuplicateActions) {
      SCOPED_TRACE(QString("%1, %2").arg(storedName(sort), storedName(action)).toStdString());
      // Files left by the previous action would be met as existing copies and change the counts.
      QDir(dst).removeRecursively();
      const auto done = runImport(action, sort);
      EXPECT_EQ(done->status, TransferStatus::completed);
      EXPECT_EQ(done->copiedFiles, 6);
      const QMultiHash<QByteArray, QString> found = filesByContent(dst);
      EXPECT_EQ(found.size(), 6);
      for (const QByteArray& content : contents) {
        EXPECT_EQ(found.count(content), 1);
      }
      // The job's own counter takes in all six files, while the report splits them: three got
      // their plain name and three a free one. No skip is allowed, even under
      // DuplicateAction::skip, because the file in the way is a different photo of the same job.
      const TransferRunReport report = engine().runReport(done->id);
      EXPECT_EQ(report.copiedFiles, 3);
      EXPECT_EQ(report.renamedFiles, 3);
      EXPECT_EQ(report.skippedFiles, 0);
    }
  }
}

// A folder of the copy's name can report the same size as the file, so a comparison by size alone
// would take it for a complete copy. The file inside it must survive each action.
TEST_F(EngineTest, AFolderWhereTheCopyWouldGoIsNeverTheCopy) {
  // 4,096 bytes: what ext4 reports as a folder's own size.
  const QByteArray content = pattern(4096);
  writeFile(srcPath("IMG_0001.THM"), content);
  for (const DuplicateAction action : allDuplicateActions) {
    SCOPED_TRACE(storedName(action).toStdString());
    QDir(dst).removeRecursively();
    QDir().mkpath(dstPath("IMG_0001.THM"));
    writeFile(dstPath("IMG_0001.THM/inside.txt"), "kept");
    const auto done = runImport(action, SortMode::none);
    EXPECT_EQ(readFile(dstPath("IMG_0001.THM/inside.txt")), "kept");
    // Only rename has another name to go to. The other actions have to fail and name the path in
    // the way.
    if (action == DuplicateAction::rename) {
      EXPECT_EQ(done->status, TransferStatus::completed);
      EXPECT_EQ(readFile(dstPath("IMG_0001 (1).THM")), content);
    } else {
      EXPECT_EQ(done->status, TransferStatus::failed);
      EXPECT_TRUE(done->errorMessage->contains(dstPath("IMG_0001.THM")))
          << done->errorMessage->toStdString();
      // A skip counted here would report the file as already imported although no copy of it
      // exists.
      EXPECT_EQ(engine().runReport(done->id).skippedFiles, 0);
    }
  }
}

TEST_F(EngineTest, ANameThatIsNotUtf8IsListedCopiedResumedAndVerifiedUnderItsOwnBytes) {
  const QByteArray oddName = "caf\xe9.jpg";  // Latin-1, as on an old archive or a FAT card
  const QByteArray content = pattern(300000, 7);
  // Uses the system calls directly, so the name reaches the disk as these exact bytes. The ASSERT
  // macros return from the lambda only, which is why it returns nothing.
  const auto writeRaw = [](const QString& folder, const QByteArray& name, const QByteArray& bytes) {
    QDir().mkpath(folder);
    const QByteArray path = encodeNativePath(folder) + "/" + name;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(fd);
  };
  writeRaw(src, oddName, content);
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
    writeFile(srcPath(name), name);
  }
  // An earlier run left the first part of the odd file behind.
  writeRaw(dst, oddName, content.left(100000));
  // The skip action does not pass over the odd file: its copy holds 100,000 of 300,000 bytes and
  // is continued. The last argument turns on verification, so the name is also used to read both
  // sides back.
  const auto done = runImport(DuplicateAction::skip, SortMode::none, true);
  EXPECT_EQ(done->status, TransferStatus::completed)
      << done->errorMessage.value_or("").toStdString();
  EXPECT_EQ(done->copiedFiles, 4);
  EXPECT_EQ(done->verifiedFiles, 4);
  // The partial copy is found only if the engine looks for it under the same bytes. With a
  // converted name it would start a new file and continue none.
  EXPECT_EQ(engine().runReport(done->id).continuedFiles, 1);

  // Opened by its native bytes through the standard library, so the check does not depend on how
  // Qt converts a file name.
  std::ifstream copy((encodeNativePath(dst) + "/" + oddName).toStdString(), std::ios::binary);
  const std::string copied((std::istreambuf_iterator<char>(copy)),
                           std::istreambuf_iterator<char>());
  EXPECT_EQ(QByteArray::fromStdString(copied), content);
}

TEST(NativePaths, EveryByteSequenceComesBackUnchanged) {
  // Valid UTF-8 of one, two and four bytes stands next to sequences a strict decoder refuses.
  // Those are the ones that would come back changed if decoding put a replacement character in
  // their place.
  const QByteArray names[] = {
      "plain.jpg",         "caf\xc3\xa9.jpg",  "caf\xe9.jpg", "\xff\xfe", "\xed\xa0\x80 surrogate",
      "\xc0\xaf overlong", "\xf0\x9f\x93\xb7", "cut \xe2\x82"};
  for (const QByteArray& name : names) {
    EXPECT_EQ(encodeNativePath(decodeNativePath(name)), name) << name.toHex().toStdString();
  }
  // The round trip alone would also pass if each byte simply became one character, so this checks
  // that valid UTF-8 is decoded to its real text.
  EXPECT_EQ(decodeNativePath(QByteArray("caf\xc3\xa9")), QString::fromUtf8("caf\xc3\xa9"));
}

TEST_F(EngineTest, APartialCopyIsComparedOncePerRun) {
  if (test::processIoCount("rchar:") < 0) {
    GTEST_SKIP() << "this system does not count the bytes a process reads";
  }
  const qint64 size = 32 << 20;
  const QByteArray content = pattern(size);
  writeFile(srcPath("clip.mp4"), content);
  writeFile(dstPath("clip.mp4"), content.left(size / 2));
  // An old source time keeps the partial copy newer than the source, so the resume is not refused
  // for a source changed since.
  test::setMtime(srcPath("clip.mp4"), 1'700'000'000);
  const qint64 before = test::processIoCount("rchar:");
  const auto done = runImport(DuplicateAction::skip, SortMode::none);
  // Taken before the copy is read back below, which would add another 32 MiB. Expected are 16 MiB
  // of source and 16 MiB of copy for the comparison, then 16 MiB for the rest, 48 in all. The
  // limit is 52, and a second comparison would bring it to 80.
  const qint64 read = test::processIoCount("rchar:") - before;
  ASSERT_EQ(done->status, TransferStatus::completed);
  EXPECT_EQ(readFile(dstPath("clip.mp4")), content);
  // Both halves compared once (a whole file's worth), then the second half copied.
  EXPECT_LT(read, size + size / 2 + (4 << 20));
}

TEST_F(EngineTest, ClosingTheEngineStopsAJobTheStateLoadDropped) {
  const QString stateFile = m_dir.filePath("state/transfer_state.json");
  writeFile(stateFile, R"({"jobs":[]})");
  writeFile(srcPath("clip.mp4"), pattern(64 << 20));
  // Were the engine to wait for this job, the watchdog would end the test loudly.
  QTimer watchdog;
  watchdog.setSingleShot(true);
  // An engine that waits for the job would not return from close(), so no expectation after it
  // could fail. Ending the process is the way to make that visible.
  QObject::connect(&watchdog, &QTimer::timeout, [] { qFatal("the engine waited for a job"); });
  {
    // The inner scope ends the engine's life while the watchdog still runs, so a wait in its
    // destructor is caught as well.
    TransferEngine restored(TransferEngine::Options{stateFile, &Clock::system()});
    const QString id = restored.addJob(JobRequest{.source = src, .destination = dst}, true);
    // The job is added and held before the state file has been read. The file's list is empty, so
    // after the load the paused run has no entry in the list, and close() has to reach it all the
    // same.
    restored.pauseJob(id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return restored.isLoaded(); }));
    // Started only now, so the time the load takes is not counted against close().
    watchdog.start(20000);
    test::runTask(restored.close());
  }
  watchdog.stop();
}

TEST_F(EngineTest, AJobThatComesBackAfterAnInterruptionNeverCopiesItsFinishedFilesAgain) {
  test::SteppingClock stepping;  // every chunk publishes
  QMap<QString, QByteArray> contents;
  for (int folder = 100; folder <= 101; ++folder) {  // with a counter reset, for good measure
    for (int n = 1; n <= 3; ++n) {
      const QString path = srcPath(QString("DCIM/%1CANON/IMG_000%2.JPG").arg(folder).arg(n));
      contents[path] = pattern((3 << 20) + n * 1000 + folder, folder * 10 + n);
      writeFile(path, contents[path]);
    }
  }
  // Both engines use this file. Together with the files at the destination, it is all the second
  // engine knows of the first one's run.
  const QString stateFile = m_dir.filePath("state/transfer_state.json");
  QString id;
  {
    TransferEngine first(TransferEngine::Options{stateFile, &stepping});
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.isLoaded(); }));
    QObject::connect(&first, &TransferEngine::changed, &first, [&] {
      const auto jobs = first.jobs();
      // There are only three different names, so four finished files mean that at least one was
      // stored under a free name. Such a file is the hard case: looked up by its plain name after
      // the restart, it would seem not to be there.
      if (!jobs.isEmpty() && jobs.first()->copiedFiles >= 4 &&
          jobs.first()->status == TransferStatus::running) {
        first.pauseJob(jobs.first()->id);  // mid-file, with a partial copy on disk
      }
    });
    id = first.addJob(JobRequest{.source = src, .destination = dst}, true);
    // The interruption: the process goes while the job is held, after its counters were saved.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return readFile(stateFile).contains(R"("status":"paused")"); }, 30000));
    // The second engine must not start while the first still holds the file and the run.
    test::runTask(first.close());
  }
  // No call starts the job here: the paused entry is taken up again after the load.
  TransferEngine second(TransferEngine::Options{stateFile, &Clock::system()});
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const auto jobs = second.jobs();
        return !jobs.isEmpty() && jobs.first()->status == TransferStatus::completed;
      },
      30000));
  const auto done = second.jobs().first();
  EXPECT_EQ(done->copiedFiles, 6);
  // Bytes credited for finished and partial files must not be counted a second time when the run
  // continues.
  EXPECT_LE(done->copiedBytes, done->totalBytes);
  const QMultiHash<QByteArray, QString> found = filesByContent(dst);
  EXPECT_EQ(found.size(), 6) << found.values().join(", ").toStdString();
  for (const QByteArray& content : contents) {
    EXPECT_EQ(found.count(content), 1);
  }
  // IMG_0001.JPG and IMG_0001 (1).JPG are the two photos of that name. A finished one copied again
  // would take the next free name, "(2)".
  EXPECT_FALSE(QFile::exists(dstPath("IMG_0001 (2).JPG")));
  test::runTask(second.close());
}

}  // namespace
}  // namespace corvanta
