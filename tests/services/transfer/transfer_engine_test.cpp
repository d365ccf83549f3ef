// The job list, the user's operations and the runner; the execution of a job end to end.

#include "services/transfer/engine_fixture.h"

#include "support/fake_clock.h"
#include "support/platform.h"
#include "support/unreadable_folder.h"

#include <QTimer>

#include <string_view>

namespace corvanta {
namespace {

using test::EngineTest;
using test::pattern;
using test::readFile;
using test::writeFile;

// Keeps the order of the list, so comparing the result with an expected list checks the order of
// the jobs as well as which ones are there.
QStringList idsOf(const QList<std::shared_ptr<const TransferJob>>& jobs) {
  QStringList ids;
  for (const auto& job : jobs) {
    ids.append(job->id);
  }
  return ids;
}

// Checks the place a new job gets in the list, then that the runner follows the list and not the
// order of the addJob calls.
TEST_F(EngineTest, StartNowGoesBehindTheRunningJobAndTheRunnerTakesJobsInListOrder) {
  writeFile(srcPath("a.jpg"), pattern(3 << 20));
  QStringList completedOrder;
  // A job may be announced more than once after it has completed, so only its first completed
  // notification is recorded.
  onChange([&](const TransferJob& job) {
    if (job.status == TransferStatus::completed && !completedOrder.contains(job.id)) {
      completedOrder.append(job.id);
    }
  });
  const QString a = engine().addJob(JobRequest{.source = src, .destination = dst + "/a"}, true);
  EXPECT_EQ(job(a)->status, TransferStatus::running);  // the runner took it at once
  const QString b = engine().addJob(JobRequest{.source = src, .destination = dst + "/b"}, false);
  const QString c = engine().addJob(JobRequest{.source = src, .destination = dst + "/c"}, true);
  // The job b was added before c but without the start flag, so c goes in front of it, directly
  // behind the running a.
  EXPECT_EQ(idsOf(engine().jobs()), (QStringList{a, c, b}));
  EXPECT_EQ(job(c)->status, TransferStatus::queued);
  EXPECT_EQ(job(c)->phase, "Queued");
  // The job b is last in the list, so its end means that all three have run. It was never started
  // by a call: an active runner goes on to the queued jobs behind the one it finished.
  ASSERT_TRUE(waitFinished(b));
  EXPECT_EQ(completedOrder, (QStringList{a, c, b}));
  EXPECT_FALSE(engine().isRunnerActive());
}

TEST_F(EngineTest, AJobAddedWithoutStartNowWhileIdleWaitsUntilStarted) {
  writeFile(srcPath("a.jpg"), "a");
  const QString first = engine().addJob(JobRequest{.source = src, .destination = dst}, false);
  const QString second = engine().addJob(JobRequest{.source = src, .destination = dst}, false);
  EXPECT_NE(first, second);
  // Gives an idle runner time to take a job by mistake. The checks after it would pass without
  // proof if made at once.
  QTest::qWait(200);
  EXPECT_EQ(job(first)->status, TransferStatus::queued);
  EXPECT_FALSE(engine().isRunnerActive());
  EXPECT_FALSE(QFile::exists(dstPath("a.jpg")));

  engine().startJob(second);  // moved to the front and run; the runner then takes the other one
  EXPECT_EQ(idsOf(engine().jobs()).first(), second);
  // The started job ran first, so waiting for the other one covers both.
  ASSERT_TRUE(waitFinished(first));
  EXPECT_EQ(job(second)->status, TransferStatus::completed);
  EXPECT_EQ(job(second)->lastRun->copiedFiles, 1);
  // The other one found the copy of its very file there, and wrote no second one.
  EXPECT_EQ(job(first)->status, TransferStatus::completed);
  EXPECT_EQ(job(first)->lastRun->skippedFiles, 1);
  EXPECT_FALSE(QFile::exists(dstPath("a (1).jpg")));
}

TEST_F(EngineTest, PauseShowsAtOnceAndResumeContinuesTheRun) {
  writeFile(srcPath("a.jpg"), pattern(4 << 20));
  const QString id = engine().addJob(JobRequest{.source = src, .destination = dst}, true);
  // Called before the event loop has turned again, so the run has not copied anything yet. The
  // status must change within the call itself, without waiting for the run to reach a point where
  // it can stop.
  engine().pauseJob(id);
  EXPECT_EQ(job(id)->status, TransferStatus::paused);
  EXPECT_EQ(job(id)->phase, "Paused");
  QTest::qWait(400);  // held at its first wait point
  EXPECT_EQ(job(id)->status, TransferStatus::paused);
  // With 4 MiB to copy, 400 ms without a single byte shows that the run is really held and not
  // only displayed as paused.
  EXPECT_EQ(job(id)->copiedBytes, 0);

  // Registered after the pause, so the first phase recorded comes from the resume. Repeated
  // notifications of one phase are folded into one entry.
  QStringList phases;
  onChange([&](const TransferJob& j) {
    if (phases.isEmpty() || phases.last() != j.phase) {
      phases.append(j.phase);
    }
  });
  engine().resumeJob(id);
  ASSERT_TRUE(waitFinished(id));
  EXPECT_EQ(phases.first(), "Copying");  // the wait ended while the phase read "Paused"
  EXPECT_EQ(phases.last(), "Completed");
  EXPECT_EQ(readFile(dstPath("a.jpg")), pattern(4 << 20));
}

TEST_F(EngineTest, OperationsOnQueuedFinishedAndUnknownJobs) {
  writeFile(srcPath("a.jpg"), "a");
  const QString done = runImport(DuplicateAction::rename, SortMode::none)->id;
  const QString queued = engine().addJob(JobRequest{.source = src, .destination = dst}, false);
  // Created after the setup, so it counts only what the operations below announce.
  QSignalSpy changes(&engine(), &TransferEngine::changed);

  // Start of a finished job, and of an id no job has: nothing at all.
  engine().startJob(done);
  engine().startJob("no-such-job");
  EXPECT_EQ(changes.count(), 0);
  EXPECT_EQ(job(done)->status, TransferStatus::completed);
  EXPECT_EQ(idsOf(engine().jobs()), (QStringList{done, queued}));

  // Pause and cancel of an unknown id change no job.
  engine().pauseJob("no-such-job");
  engine().cancelJob("no-such-job");
  EXPECT_EQ(changes.count(), 0);

  // Cancel of a queued job ends it at once; the runner skips it.
  engine().cancelJob(queued);
  EXPECT_EQ(job(queued)->status, TransferStatus::cancelled);
  EXPECT_EQ(job(queued)->phase, "Cancelled");
  EXPECT_EQ(job(queued)->errorMessage, "Cancelled");
  // A third job wakes the runner, which has to pass over the cancelled one in front of it without
  // reviving it.
  engine().addJob(JobRequest{.source = src, .destination = dst}, true);
  // Waits for the runner and not for a job, so the cancelled entry is checked after the runner has
  // gone through the whole list.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !engine().isRunnerActive(); }));
  EXPECT_EQ(job(queued)->status, TransferStatus::cancelled);
  EXPECT_EQ(job(queued)->copiedFiles, 0);

  // Clearing the history keeps active jobs, and notifies even when nothing is removed.
  engine().clearHistory();
  // All three jobs have ended by now, one of them cancelled: a cancelled job counts as history
  // too.
  EXPECT_TRUE(engine().jobs().isEmpty());
  const QString active = engine().addJob(JobRequest{.source = src, .destination = dst}, false);
  // Adding the job announced a change of its own, which must not be counted for clearHistory().
  changes.clear();
  engine().clearHistory();
  EXPECT_EQ(changes.count(), 1);
  EXPECT_EQ(idsOf(engine().jobs()), QStringList{active});
}

TEST_F(EngineTest, NotificationsNameTheJobThatChangedAndLeaveTheIdEmptyForTheList) {
  writeFile(srcPath("a.jpg"), pattern(3 << 20));
  QSignalSpy changes(&engine(), &TransferEngine::changed);
  // Returns the ids announced since the last call and empties the spy, so each step below sees
  // only its own notifications. A call whose result is dropped just clears the way for the next
  // step.
  const auto seen = [&changes] {
    QStringList ids;
    for (const QList<QVariant>& arguments : std::as_const(changes)) {
      ids.append(arguments.at(0).toString());
    }
    changes.clear();
    return ids;
  };

  const QString queued = engine().addJob(JobRequest{.source = src, .destination = dst}, false);
  // The empty id stands for a change of the list itself. A cancel leaves the list as it is and so
  // names its job.
  EXPECT_EQ(seen(), QStringList{QString()});
  engine().cancelJob(queued);
  EXPECT_EQ(seen(), QStringList{queued});

  // A run: its addition, then only the running job (status, measuring, progress, its end), then
  // the runner stopping.
  const QString id = engine().addJob(JobRequest{.source = src, .destination = dst}, true);
  ASSERT_TRUE(waitFinished(id));
  const QStringList run = seen();
  // Guards the two checks below. With fewer than four entries the middle part would be nearly
  // empty and would prove little.
  ASSERT_GE(run.size(), 4);
  EXPECT_EQ(run.first(), QString());
  // The first and last entries are cut off and the others must all carry the job's id. Of six
  // notifications, for example, entries 1 to 4 are compared with a list of four ids. The cancelled
  // job, still in the list, must not appear among them.
  EXPECT_EQ(run.mid(1, run.size() - 2), QStringList(run.size() - 2, id));
  EXPECT_EQ(run.last(), QString());

  // Starting a job moves it in the list; its run then names it.
  const QString later = engine().addJob(JobRequest{.source = src, .destination = dst}, false);
  seen();
  engine().startJob(later);
  // Read before the event loop turns, so it holds only what startJob() announces itself: the move
  // in the list, then the job's new status.
  EXPECT_EQ(seen(), (QStringList{QString(), later}));
  ASSERT_TRUE(waitFinished(later));
  // Drops the notifications of the run, so the next check sees only the one from clearHistory().
  seen();
  engine().clearHistory();
  EXPECT_EQ(seen(), QStringList{QString()});
}

TEST_F(EngineTest, JobIdsAreTheCreationTimeAndStayUniqueWithinOneMillisecond) {
  test::FakeClock fixed;
  fixed.setLocal(QDateTime(QDate(2025, 3, 5), QTime(10, 0)));
  // Set before the first call of engine(), as in the other tests here that replace the clock.
  clock = &fixed;
  // The fake clock stands still, so all three jobs are created in the same millisecond. The first
  // takes the time as its id and the next two count up from it, as an id used twice would make two
  // jobs impossible to tell apart.
  const qint64 now = fixed.nowMilliseconds();
  QStringList ids;
  for (int i = 0; i < 3; ++i) {
    ids.append(engine().addJob(JobRequest{.source = src, .destination = dst}, false));
  }
  EXPECT_EQ(
      ids, (QStringList{QString::number(now), QString::number(now + 1), QString::number(now + 2)}));
}

TEST_F(EngineTest, AddJobNormalizesTheFilterListsAndKeepsTheVerification) {
  const QString id =
      engine().addJob(JobRequest{.source = src,
                                 .destination = dst,
                                 .duplicateAction = DuplicateAction::skip,
                                 .sortMode = SortMode::byDate,
                                 .includeExtensions = {" JPG ", ".jpg", "jpg", "", "Cr3"},
                                 .excludeFolders = {" Thumbs", "thumbs", "", "MISC/sub"},
                                 .verifyCopies = true},
                      false);
  // Entries are trimmed, put in lower case and given a leading dot; empty ones and repeats are
  // dropped, and the first appearance sets the order. " JPG ", ".jpg" and "jpg" thus become one
  // entry, and "Cr3" becomes ".cr3".
  EXPECT_EQ(job(id)->request.includeExtensions, (QStringList{".jpg", ".cr3"}));
  // Folders follow the same rules without the dot, and a path of several parts stays one entry.
  EXPECT_EQ(job(id)->request.excludeFolders, (QStringList{"thumbs", "misc/sub"}));
  EXPECT_TRUE(job(id)->request.verifyCopies);
  // The same request with verification off, so that an engine that turned it on for each job would
  // be noticed.
  const QString explicitOff = engine().addJob(JobRequest{.source = src,
                                                         .destination = dst,
                                                         .duplicateAction = DuplicateAction::skip,
                                                         .verifyCopies = false},
                                              false);
  EXPECT_FALSE(job(explicitOff)->request.verifyCopies);
}

TEST(TransferEngineRules, ErrorMapping) {
  // Several texts would fit more than one rule, so the order of the rules matters. "The process
  // cannot access the file because it is being used by another process." must give "File is
  // currently in use", while the same beginning without the reason gives "File is locked by
  // another process". The last entry fits no special rule and gets the general message.
  const std::pair<const char*, const char*> cases[] = {
      {"Verification failed: whatever", "Verification failed"},
      {"Write failed, path = '/x' (No space left on device)", "Drive is full"},
      {"quota: space exhausted", "Drive is full"},
      {"Open failed, path = '/x' (Permission denied)", "Permission denied"},
      {"The system cannot find the path specified.", "Path not found"},
      {"Path not found", "Path not found"},
      {"Open failed, path = 'C:\\dst\\a.jpg' (The system cannot find the file specified.)",
       "Path not found"},
      {"Open failed, path = 'C:\\dst\\a.jpg' (File not found)", "Path not found"},
      {"Read modification time failed, path = '/media/card/a.jpg' (No such file or directory)",
       "Path not found"},
      {"Access is denied.", "Access denied"},
      {"The process cannot access the file because it is being used by another process.",
       "File is currently in use"},
      {"resource in use", "File is currently in use"},
      {"locked: used by another program", "File is currently in use"},
      {"The process cannot access the file", "File is locked by another process"},
      {"Read failed, path = '/x' (Input/output error)", "Transfer error occurred"},
  };
  for (const auto& [text, message] : cases) {
    EXPECT_EQ(TransferEngine::prettyError(text), message) << text;
  }
}

TEST_F(EngineTest, TheErrorMessageFollowsTheSystemsWordsNotTheFoldersName) {
  // A folder named like a drive, and a folder where the copy would go: the failure is about the
  // entry in the way, never "Drive is full".
  dst = m_dir.filePath("Workspace/disk1");
  test::writeFile(srcPath("IMG_0001.JPG"), "photo");
  // A folder at the file's target makes the job fail, since the skip action has no other name to
  // turn to.
  ASSERT_TRUE(QDir().mkpath(dstPath("IMG_0001.JPG")));
  const auto failed = runImport(DuplicateAction::skip, SortMode::none);
  ASSERT_EQ(failed->status, TransferStatus::failed);
  const QString message = failed->errorMessage.value_or(QString());
  // The error text carries the path, and "Workspace" contains "space", a word that also occurs in
  // texts about a full drive. The mapping must therefore not be led by words of the path.
  EXPECT_NE(message, "Drive is full");
  EXPECT_TRUE(message.contains("an entry that is not a file has this name"))
      << message.toStdString();
}

TEST_F(EngineTest, EachFileIsCountedOnceAndProgressNeverPassesTheWhole) {
  test::writeFile(srcPath("a.jpg"), test::pattern(300'000, 1));
  test::writeFile(srcPath("b.jpg"), test::pattern(200'000, 2));
  double most = 0;
  // Only values shown while the job runs are taken. An overcount that is corrected before the end
  // would not be seen in the finished job.
  onChange([&](const TransferJob& j) {
    if (j.status == TransferStatus::running) {
      most = std::max(most, j.progress);
    }
  });
  // The action of one run and what is put at the destination before it.
  struct Run {
    DuplicateAction action;
    std::function<void()> before;
  };
  // The destination is not emptied between the runs, so each begins with the files of the one
  // before. The second run puts other content of equal length under both names, and the third cuts
  // a.jpg down to its first 100,000 bytes and leaves b.jpg as it is.
  const Run runs[] = {
      {DuplicateAction::rename, [] {}},
      // Both found complete, but other files of the names (not their copies), then copied again
      // under free names: credited, then taken back.
      {DuplicateAction::rename,
       [&] {
         test::writeFile(dstPath("a.jpg"), test::pattern(300'000, 5));
         test::writeFile(dstPath("b.jpg"), test::pattern(200'000, 6));
       }},
      // A partial copy continued: its first bytes are counted once, and the rest written.
      {DuplicateAction::skip,
       [&] { test::writeFile(dstPath("a.jpg"), test::pattern(300'000, 1).left(100'000)); }},
  };
  for (const Run& run : runs) {
    run.before();
    // Reset for each run, or a high value of an earlier one would hide what this one shows.
    most = 0;
    const auto done = runImport(run.action, SortMode::none);
    ASSERT_EQ(done->status, TransferStatus::completed);
    // The sum is the same in each run. In the third it is 100,000 bytes credited for the partial
    // copy, 200,000 written to complete it, and 200,000 for b.jpg, which is already there.
    EXPECT_EQ(done->copiedBytes, 500'000);
    EXPECT_EQ(done->totalBytes, 500'000);
    // In the second run, 500,000 bytes credited and then copied again without taking the credit
    // back would show 1,000,000 of 500,000, a progress of 2.0.
    EXPECT_LE(most, 1.0);
  }
  // Comes from the second run, where a.jpg was taken by a foreign file. The third run must not
  // have touched it.
  EXPECT_EQ(test::readFile(dstPath("a (1).jpg")), test::pattern(300'000, 1));
}

TEST_F(EngineTest, AnEmptySourceCompletesAtOnce) {
  for (bool verify : {false, true}) {
    const auto done = runImport(DuplicateAction::rename, SortMode::none, verify);
    EXPECT_EQ(done->status, TransferStatus::completed);
    EXPECT_EQ(done->phase, verify ? "Completed (verified)" : "Completed");
    EXPECT_EQ(done->totalFiles, 0);
    // The total is zero, so the progress cannot come from dividing the copied bytes by it: a job
    // with nothing to do has to show as finished.
    EXPECT_EQ(done->progress, 1.0);
    EXPECT_EQ(done->etaSeconds, 0);
  }
}

TEST_F(EngineTest, CopiesEveryFileWithItsCountersAndPhases) {
  writeFile(srcPath("DCIM/100/IMG_1.JPG"), pattern(3 << 20, 1));
  writeFile(srcPath("DCIM/100/IMG_2.JPG"), pattern(1000, 2));
  writeFile(srcPath("DCIM/101/IMG_3.CR3"), pattern(5000, 3));
  writeFile(srcPath("MISC/a.txt"), "not kept");
  test::SteppingClock stepping;  // every chunk publishes its progress
  clock = &stepping;
  QStringList phases;
  // Folds repeated notifications of a phase into one entry, so the list shows the changes of phase
  // however many chunks are announced.
  onChange([&](const TransferJob& j) {
    if (phases.isEmpty() || phases.last() != j.phase) {
      phases.append(j.phase);
    }
  });
  // The extensions are given without a dot and in mixed case, yet they must match .JPG and .CR3.
  // The text file is left out by them.
  const auto done = runImport(DuplicateAction::rename, SortMode::mirror, true, {"jpg", "CR3"});
  EXPECT_EQ(done->status, TransferStatus::completed);
  // Each file is verified directly after its own copy, not all of them at the end, so the pair
  // "Copying", "Verifying" appears once for each of the three files.
  EXPECT_EQ(phases, (QStringList{"Queued", "Scanning", "Copying", "Verifying", "Copying",
                                 "Verifying", "Copying", "Verifying", "Completed (verified)"}));
  EXPECT_EQ(done->totalFiles, 3);
  EXPECT_EQ(done->copiedFiles, 3);
  EXPECT_EQ(done->verifiedFiles, 3);
  // 3,145,728 + 1,000 + 5,000 = 3,151,728 bytes. The text file, which the filter leaves out, is
  // not part of the total.
  EXPECT_EQ(done->totalBytes, (3 << 20) + 6000);
  EXPECT_EQ(done->copiedBytes, done->totalBytes);
  EXPECT_EQ(done->progress, 1.0);
  EXPECT_FALSE(done->errorMessage.has_value());
  EXPECT_EQ(readFile(dstPath("DCIM/100/IMG_1.JPG")), pattern(3 << 20, 1));
  EXPECT_EQ(readFile(dstPath("DCIM/101/IMG_3.CR3")), pattern(5000, 3));
  EXPECT_FALSE(QFile::exists(dstPath("MISC/a.txt")));
}

TEST_F(EngineTest, SkippingEveryExistingFileCopiesNothingAndKeepsScanning) {
  for (int i = 0; i < 3; ++i) {
    // The same bytes are written on both sides, so each file at the destination is already the
    // complete copy.
    writeFile(srcPath(QString("IMG_%1.JPG").arg(i)), pattern(100 + i, i));
    writeFile(dstPath(QString("IMG_%1.JPG").arg(i)), pattern(100 + i, i));
  }
  QStringList phases;
  onChange([&](const TransferJob& j) {
    if (phases.isEmpty() || phases.last() != j.phase) {
      phases.append(j.phase);
    }
  });
  const auto done = runImport(DuplicateAction::skip, SortMode::none);
  // The phase changes to "Copying" only when a file is really written, so here the job goes from
  // scanning directly to its end.
  EXPECT_EQ(phases, (QStringList{"Queued", "Scanning", "Completed"}));
  // The job's counter takes in files found already there, or a run with nothing left to copy would
  // end at 0 of 3.
  EXPECT_EQ(done->copiedFiles, 3);
  EXPECT_EQ(done->totalFiles, 3);
  EXPECT_EQ(done->progress, 1.0);
}

TEST_F(EngineTest, MeasuringPublishesTheTotalEverySixtyFiles) {
  for (int i = 0; i < 130; ++i) {
    // Each file holds one byte, so the published total of bytes is also the number of files
    // measured so far.
    writeFile(srcPath(QString("f%1").arg(i, 3, 10, QChar('0'))), "x");
  }
  QList<qint64> totals;
  onChange([&](const TransferJob& j) {
    if (totals.isEmpty() || totals.last() != j.totalBytes) {
      totals.append(j.totalBytes);
    }
  });
  runImport(DuplicateAction::rename, SortMode::none);
  // The first file is published at once and then each sixtieth after it: 1, 61, 121. The nine
  // files left over are too few for another step and arrive with the final total of 130. The 0 is
  // from before the measuring.
  EXPECT_EQ(totals, (QList<qint64>{0, 1, 61, 121, 130}));
}

TEST_F(EngineTest, FailuresEndTheJobWithTheirOwnMessage) {
  // One way to fail: what to set up before the run, and the message the job must show. An empty
  // message means that the error's own text is expected instead.
  struct Case {
    const char* name;
    std::function<void()> prepare;
    QString message;
  };
  // Held outside the lambda that creates it, so it lives on after the preparation and through the
  // run it is meant for.
  std::unique_ptr<test::UnreadableFolder> unreadable;
  const Case cases[] = {
      {"no source", [&] { QDir(src).removeRecursively(); }, "Source folder not found"},
      {"unreadable source",
       [&] {
         writeFile(srcPath("a.jpg"), "a");
         unreadable = std::make_unique<test::UnreadableFolder>(src);
       },
       "Couldn't read source folder (permission or device issue)."},
      {"resume refused",
       [&] {
         writeFile(srcPath("a.jpg"), pattern(1000));
         writeFile(dstPath("a.jpg"), pattern(1000).left(400));
         // The partial copy holds the right first 400 of 1,000 bytes, so only the times speak
         // against it. The source is five seconds newer than the copy, and continuing could join
         // two different versions of the file.
         test::setMtime(dstPath("a.jpg"), 1'700'000'000);
         test::setMtime(srcPath("a.jpg"), 1'700'000'005);
       },
       "Resume blocked: source file changed since partial copy (safety check)."},
      {"folder in the way",
       [&] {
         writeFile(srcPath("a.jpg"), "a");
         writeFile(dst, "a file where the destination folder should be");
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The name is a plain character pointer. Comparing it through string_view compares the text
    // and not the address.
    if (c.name == std::string_view("unreadable source") && test::UnreadableFolder::unavailable()) {
      continue;
    }
    QDir(src).removeRecursively();
    // A case can leave a plain file at the path of the destination folder, which rm removes as
    // well as a folder.
    QProcess::execute("rm", {"-rf", src, dst});
    // Only the source is made again. The destination stays absent, so a case can put a file in its
    // place.
    QDir().mkpath(src);
    c.prepare();
    const auto failed = runImport(DuplicateAction::skip, SortMode::none);
    EXPECT_EQ(failed->status, TransferStatus::failed);
    EXPECT_EQ(failed->phase, "Failed");
    if (c.message.isEmpty()) {
      // Unmapped errors show the error's own text.
      EXPECT_TRUE(failed->errorMessage->contains("Not a directory"))
          << failed->errorMessage->toStdString();
    } else {
      EXPECT_EQ(failed->errorMessage, c.message);
    }
  }
  QProcess::execute("rm", {"-rf", src});
}

TEST_F(EngineTest, CancelDuringListingAndMeasuringCopiesNothing) {
  writeFile(srcPath("a.jpg"), "a");
  writeFile(srcPath("b.jpg"), "b");
  // Right after the start the run is listing the source.
  const QString listing = engine().addJob(JobRequest{.source = src, .destination = dst}, true);
  // Called before the event loop turns, so the run has had no chance to deliver its list of files.
  // That is why the count below must still be 0.
  engine().cancelJob(listing);
  ASSERT_TRUE(waitFinished(listing));
  EXPECT_EQ(job(listing)->status, TransferStatus::cancelled);
  EXPECT_EQ(job(listing)->totalFiles, 0);

  // Held by a pause at the first file of the measuring step, then cancelled.
  const QString measuring = engine().addJob(JobRequest{.source = src, .destination = dst}, true);
  engine().pauseJob(measuring);
  // A count of 2 means that the listing is finished and its result is in the job. The run is then
  // in the measuring step, where the pause holds it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return job(measuring)->totalFiles == 2; }));
  QTest::qWait(200);  // held by the pause at the first file
  engine().cancelJob(measuring);
  EXPECT_EQ(job(measuring)->status, TransferStatus::cancelled);  // at once, as it was paused
  // The status is final already, so waiting for a finished job would return at once. The run
  // itself may still be on its way out, and only an idle runner shows that nothing more will be
  // written.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !engine().isRunnerActive(); }));
  EXPECT_EQ(job(measuring)->phase, "Cancelled");
  EXPECT_EQ(job(measuring)->errorMessage, "Cancelled");
  // Not even the destination folder may exist, as it is needed only once a file is copied.
  EXPECT_FALSE(QDir(dst).exists());
}

TEST_F(EngineTest, CancelDuringACopyLeavesThePartialFileWhichTheNextRunResumes) {
  test::SteppingClock stepping;  // every chunk publishes, so the test sees each one
  clock = &stepping;
  const QByteArray content = pattern(8 << 20);
  writeFile(srcPath("clip.mp4"), content);
  QString id;
  // Lowered before the second run, which would otherwise be cancelled by the same condition.
  bool cancelling = true;
  onChange([&](const TransferJob& j) {
    // Cancels from within the notification, at the first chunk that brings the copy to 2 MiB. The
    // status check keeps it from cancelling again while the job ends.
    if (cancelling && j.copiedBytes >= (2 << 20) && j.status == TransferStatus::running) {
      engine().cancelJob(j.id);
    }
  });
  id = engine().addJob(JobRequest{.source = src, .destination = dst}, true);
  ASSERT_TRUE(waitFinished(id));
  EXPECT_EQ(job(id)->status, TransferStatus::cancelled);
  EXPECT_EQ(job(id)->phase, "Cancelled");
  // The file holds exactly the bytes that were announced: no further chunk was written after the
  // cancel, and the partial copy was not removed.
  EXPECT_EQ(QFileInfo(dstPath("clip.mp4")).size(), 2 << 20);

  cancelling = false;
  qint64 credited = -1;
  // Takes the first count of bytes above zero shown during the scan. It must already hold the 2
  // MiB on disk, before any copying starts.
  onChange([&](const TransferJob& j) {
    if (credited < 0 && j.copiedBytes > 0 && j.phase == "Scanning") {
      credited = j.copiedBytes;
    }
  });
  // The action is rename, yet the file in the way must be recognised as the beginning of this very
  // copy and continued, not avoided with a new name.
  const auto resumed = runImport(DuplicateAction::rename, SortMode::none);
  EXPECT_EQ(resumed->status, TransferStatus::completed);
  EXPECT_EQ(credited, 2 << 20);
  EXPECT_EQ(readFile(dstPath("clip.mp4")), content);
  EXPECT_EQ(QDir(dst).entryList(QDir::Files), QStringList{"clip.mp4"});
}

TEST_F(EngineTest, RetryContinuesACancelledRunAndCopiesNothingAgain) {
  test::SteppingClock stepping;  // every chunk publishes, so the cancel lands inside the clip
  clock = &stepping;
  const QByteArray photo = pattern(300'000, 1);
  const QByteArray clip = pattern(8 << 20, 2);
  writeFile(srcPath("a.jpg"), photo);
  writeFile(srcPath("clip.mp4"), clip);
  bool cancelling = true;
  onChange([&](const TransferJob& j) {
    // The limit is 300,000 + 2,097,152 = 2,397,152 bytes. The photo is finished by then and the
    // clip, of 8 MiB, is still being written, so the run leaves one complete and one partial copy.
    if (cancelling && j.copiedBytes >= photo.size() + (2 << 20) &&
        j.status == TransferStatus::running) {
      engine().cancelJob(j.id);
    }
  });
  const QString first = engine().addJob(
      JobRequest{.source = src, .destination = dst, .duplicateAction = DuplicateAction::rename},
      true);
  ASSERT_TRUE(waitFinished(first));
  ASSERT_EQ(job(first)->status, TransferStatus::cancelled);
  ASSERT_TRUE(job(first)->lastRun.has_value());
  // The report of a cancelled run names the copies it left unfinished, which is what the
  // comparison of written bytes further down relies on.
  ASSERT_EQ(job(first)->lastRun->partialFiles.size(), 1);
  EXPECT_EQ(test::slashes(job(first)->lastRun->partialFiles[0].target), dstPath("clip.mp4"));
  EXPECT_EQ(job(first)->lastRun->copiedFiles, 1);
  ASSERT_LT(QFileInfo(dstPath("clip.mp4")).size(), clip.size());

  cancelling = false;
  // Adds a new job and returns its id. An empty id means that there was nothing to retry.
  const QString retry = engine().retryJob(first);
  ASSERT_FALSE(retry.isEmpty());
  ASSERT_TRUE(waitFinished(retry));
  EXPECT_EQ(job(retry)->status, TransferStatus::completed);
  EXPECT_EQ(job(retry)->request.duplicateAction, DuplicateAction::rename);
  // The finished photo is its own and the clip is continued: no "(1)", nothing written twice.
  EXPECT_EQ(QDir(dst).entryList(QDir::Files), (QStringList{"a.jpg", "clip.mp4"}));
  EXPECT_EQ(readFile(dstPath("a.jpg")), photo);
  EXPECT_EQ(readFile(dstPath("clip.mp4")), clip);
  ASSERT_TRUE(job(retry)->lastRun.has_value());
  // The photo from the first run counts as skipped although the action is rename, because its copy
  // is already there.
  EXPECT_EQ(job(retry)->lastRun->skippedFiles, 1);
  EXPECT_EQ(job(retry)->lastRun->continuedFiles, 1);
  // Only the rest of the clip is written. With 2 MiB left by the first run, for example, that is 8
  // - 2 = 6 MiB.
  EXPECT_EQ(job(retry)->lastRun->writtenBytes,
            clip.size() - job(first)->lastRun->partialFiles[0].writtenBytes);
  EXPECT_EQ(job(first)->status, TransferStatus::cancelled);  // still in the history
  EXPECT_TRUE(engine().retryJob(retry).isEmpty()) << "a completed job has nothing to retry";
}

// A retry is the same job again: every option is kept, each set away from its default.
TEST_F(EngineTest, ARetryKeepsEveryOptionOfTheJob) {
  const JobRequest request{.source = m_dir.filePath("gone"),  // fails at once
                           .destination = dst,
                           .duplicateAction = DuplicateAction::skip,
                           .sortMode = SortMode::byDate,
                           .dateSource = DateSource::captureTime,
                           .includeExtensions = {".jpg"},
                           .excludeFolders = {"misc"},
                           .verifyCopies = true,
                           .skipSystemFiles = false,
                           .onlyNewFiles = true,
                           .backupDestination = m_dir.filePath("bak"),
                           .selectedFiles = {"DCIM/a.jpg"}};
  const QString first = engine().addJob(request, true);
  ASSERT_TRUE(waitFinished(first));
  ASSERT_EQ(job(first)->status, TransferStatus::failed);
  // The first job failed without copying anything, and it can still be retried: a retry does not
  // need a partial copy.
  const QString retry = engine().retryJob(first);
  ASSERT_TRUE(waitFinished(retry));
  const TransferJob& again = *job(retry);
  // The options are compared one by one, so an option added to JobRequest is covered only once it
  // is set above and compared here.
  EXPECT_EQ(again.request.source, request.source);
  EXPECT_EQ(again.request.destination, request.destination);
  EXPECT_EQ(again.request.duplicateAction, request.duplicateAction);
  EXPECT_EQ(again.request.sortMode, request.sortMode);
  EXPECT_EQ(again.request.dateSource, request.dateSource);
  EXPECT_EQ(again.request.includeExtensions, request.includeExtensions);
  EXPECT_EQ(again.request.excludeFolders, request.excludeFolders);
  EXPECT_EQ(again.request.verifyCopies, request.verifyCopies);
  EXPECT_EQ(again.request.skipSystemFiles, request.skipSystemFiles);
  EXPECT_EQ(again.request.onlyNewFiles, request.onlyNewFiles);
  EXPECT_EQ(again.request.backupDestination, request.backupDestination);
  EXPECT_EQ(again.request.selectedFiles, request.selectedFiles);
  // The one value the retry sets by itself: the request above leaves it out.
  EXPECT_TRUE(again.request.continuesEarlierRun);
}

TEST_F(EngineTest, VerificationOutcomes) {
  // A way to interfere with a copy just as its verification begins, and the status and message the
  // job must end with.
  struct Case {
    const char* name;
    std::function<void(const QString& target)> tamper;  // runs as verification begins
    TransferStatus status;
    QString message;
  };
  QString id;
  const Case cases[] = {
      {"equal", [](const QString&) {}, TransferStatus::completed, ""},
      {"different content", [](const QString& target) { writeFile(target, pattern(5000, 9)); },
       TransferStatus::failed,
       "Verification failed: copied file does not match source (a.jpg), set aside as "
       "a.jpg.failed-verification"},
      {"different size", [](const QString& target) { writeFile(target, pattern(10, 9)); },
       TransferStatus::failed,
       "Verification failed: file sizes do not match (a.jpg), set aside as "
       "a.jpg.failed-verification"},
      // A file that cannot be read back is that read error, whichever side it is on.
      {"copy gone", [](const QString& target) { ASSERT_TRUE(QFile::remove(target)); },
       TransferStatus::failed, "Path not found (a.jpg)"},
      {"source gone", [&](const QString&) { ASSERT_TRUE(QFile::remove(srcPath("a.jpg"))); },
       TransferStatus::failed, "Path not found (a.jpg)"},
      {"cancelled",
       [&](const QString&) {
         // Goes through the list of jobs instead of using the id, which may not have been assigned
         // yet at this point.
         for (const auto& j : engine().jobs()) {
           engine().cancelJob(j->id);
         }
       },
       TransferStatus::cancelled, "Cancelled"},
  };
  // Tells the single handler below which case is running. It is set before the job is added, as
  // the handler needs it from the first notification on.
  const Case* current = nullptr;
  bool tampered = false;
  onChange([&](const TransferJob& j) {
    // Matched by destination: a quick job may reach this point before addJob has returned.
    if (current && j.request.destination == dst + "/" + current->name && j.phase == "Verifying" &&
        !tampered) {
      // Set before the call, because a tamper step can cause a notification itself and would then
      // run a second time from inside the first.
      tampered = true;
      current->tamper(j.request.destination + "/a.jpg");
    }
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written again for each case, since one of them removes the source.
    writeFile(srcPath("a.jpg"), pattern(5000));
    current = &c;
    tampered = false;
    // Each case has a destination folder of its own, so a copy or a file set aside by an earlier
    // case cannot affect it.
    id = engine().addJob(
        JobRequest{.source = src, .destination = dst + "/" + c.name, .verifyCopies = true}, true);
    ASSERT_TRUE(waitFinished(id));
    // Without this, a case whose verification was never reached could pass for the wrong reason.
    EXPECT_TRUE(tampered);
    EXPECT_EQ(job(id)->status, c.status);
    EXPECT_EQ(job(id)->errorMessage.value_or(""), c.message);
    EXPECT_EQ(job(id)->verifiedFiles, c.status == TransferStatus::completed ? 1 : 0);
    // A copy that differs never keeps the name a later run would take for a good copy.
    const bool setAside = c.message.contains("set aside");
    EXPECT_EQ(QFile::exists(dst + "/" + c.name + "/a.jpg.failed-verification"), setAside);
    if (setAside) {
      // The copy was moved to the other name, not duplicated under it.
      EXPECT_FALSE(QFile::exists(dst + "/" + c.name + "/a.jpg"));
    }
  }
}

TEST_F(EngineTest, TheEventLoopStaysLiveWhileALargeFileIsCopiedAndVerified) {
  QByteArray big(256 << 20, Qt::Uninitialized);
  // One byte in each block of 4,096 is enough to touch the whole buffer and costs far less than
  // filling all 256 MiB with a pattern.
  for (qsizetype i = 0; i < big.size(); i += 4096) {
    big[i] = char(i >> 12);
  }
  writeFile(srcPath("big.mov"), big);
  // Frees the 256 MiB before the measurement begins.
  big.clear();
  QElapsedTimer sinceLastTick;
  qint64 largestGap = 0;
  QTimer timer;
  // A timer can fire only when the event loop turns. If something blocks the loop, the next tick
  // comes late and the gap between the two ticks grows by that time.
  QObject::connect(&timer, &QTimer::timeout,
                   [&] { largestGap = std::max(largestGap, sinceLastTick.restart()); });
  timer.start(10);
  sinceLastTick.start();
  // The limit below is a quarter of the whole run, but at least 500 ms. A run of 4 seconds allows
  // a gap of 1 second, while a run of 1 second still allows 500 ms, so a short delay on a busy
  // machine does not fail the test.
  QElapsedTimer total;
  total.start();
  const auto done = runImport(DuplicateAction::rename, SortMode::none, true);
  EXPECT_EQ(done->phase, "Completed (verified)");
  // Nothing held the loop for the file's whole duration (each digest alone takes a while).
  EXPECT_LT(largestGap, std::max<qint64>(500, total.elapsed() / 4)) << "run " << total.elapsed();
}

TEST_F(EngineTest, RestoredJobsRunByThemselves) {
  writeFile(srcPath("a.jpg"), "a");
  const QString stateFile = m_dir.filePath("state/transfer_state.json");
  // A template for one entry of the state file, filled in once for each job. Inside this test the
  // name hides the fixture's job(), which would ask another engine.
  const QString job = QString(R"({"id":"%1","source":"%2","destination":"%3","status":"%4"})");
  // Each job has its own destination folder, so the files on disk show which of them have run.
  writeFile(stateFile, QString(R"({"version":3,"jobs":[%1,%2,%3]})")
                           .arg(job.arg("1", src, dst + "/one", "running"),
                                job.arg("2", src, dst + "/two", "paused"),
                                job.arg("3", src, dst + "/three", "completed"))
                           .toUtf8());
  TransferEngine restored(TransferEngine::Options{stateFile, &Clock::system()});
  ASSERT_TRUE(QTest::qWaitFor([&] { return restored.isLoaded(); }));
  // The paused job is second in the list and so the last to run. The size is checked first because
  // the list is empty until the file has been read.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return restored.jobs().size() == 3 &&
               restored.jobs()[1]->status == TransferStatus::completed;
      },
      10000));
  EXPECT_EQ(restored.jobs()[0]->status, TransferStatus::completed);
  EXPECT_TRUE(QFile::exists(dst + "/one/a.jpg"));
  EXPECT_TRUE(QFile::exists(dst + "/two/a.jpg"));
  // A job restored as completed belongs to the history and must not run again. Its status alone
  // would not show that, but a copied file would.
  EXPECT_FALSE(QFile::exists(dst + "/three/a.jpg"));
  test::runTask(restored.close());
}

// The cancel has to be remembered until the load brings the job. If it were dropped as meant for
// an unknown id, the restored job would run and copy the file.
TEST_F(EngineTest, ACancelRecordedForAnUnknownIdMeetsTheJobWhenItAppears) {
  writeFile(srcPath("a.jpg"), "a");
  const QString stateFile = m_dir.filePath("state/transfer_state.json");
  writeFile(
      stateFile,
      QString(R"({"jobs":[{"id":"42","source":"%1","destination":"%2"}]})").arg(src, dst).toUtf8());
  TransferEngine restored(TransferEngine::Options{stateFile, &Clock::system()});
  restored.cancelJob("42");  // the file is still being read: no job has the id yet
  // Waits until the runner is idle as well, so the job has had its chance to run before the
  // destination is checked. The list must not be empty, as its first entry is read next.
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return restored.isLoaded() && !restored.isRunnerActive() && !restored.jobs().isEmpty();
  }));
  EXPECT_EQ(restored.jobs()[0]->status, TransferStatus::cancelled);
  EXPECT_FALSE(QFile::exists(dst + "/a.jpg"));
  test::runTask(restored.close());
}

}  // namespace
}  // namespace corvanta
