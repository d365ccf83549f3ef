// The state file: its exact shape, the save timing, and the reading rules on good and hostile
// input.

#include "services/transfer/transfer_state_codec.h"

#include "services/transfer/engine_fixture.h"
#include "support/fake_clock.h"
#include "support/json_corpus.h"
#include "support/request_printer.h"

#include <QDirIterator>

namespace corvanta {
namespace {

using test::readFile;
using test::writeFile;
using transfer_state::Decoded;

// The single job is compared as whole text, so key order, spacing, 1.0 for a whole double and null
// for an empty optional are all pinned. Other programs of the same format or older files aside, a
// reordered key fails here.
TEST(TransferStateFile, ExactShape) {
  auto job = std::make_shared<TransferJob>();
  job->id = "1709766609123";
  job->request.source = "E:\\DCIM";
  job->request.destination = "D:\\Photos";
  job->request.duplicateAction = DuplicateAction::overwrite;
  job->request.sortMode = SortMode::byDate;
  job->request.includeExtensions = {".jpg"};
  job->status = TransferStatus::completed;
  job->phase = "Completed";
  job->totalFiles = 2;
  job->copiedBytes = 5;
  job->progress = 1.0;
  // A separate copy, so the edits below leave the first job as it is. Its status stays completed
  // despite the variable's name, and the expected text relies on that.
  auto failed = std::make_shared<TransferJob>(*job);
  failed->errorMessage = "Drive is full";
  failed->etaSeconds = 12;
  failed->progress = 0.25;
  failed->speedBytesPerSec = 1536.5;
  failed->request.verifyCopies = true;

  // Built from local date and time parts, so the expected text holds in whatever time zone the
  // test runs: savedAt is local time without an offset.
  const QDateTime local(QDate(2024, 3, 7), QTime(14, 5, 9, 123));
  // The encoder takes microseconds since the epoch, hence the factor of 1000.
  const qint64 us = local.toMSecsSinceEpoch() * 1000;
  const QByteArray expectedJob =
      R"({"id":"1709766609123","source":"E:\\DCIM","destination":"D:\\Photos",)"
      R"("duplicateAction":"overwrite","sortMode":"byDate","includeExtensions":[".jpg"],)"
      R"("excludeFolders":[],"verifyCopies":false,"status":"completed","phase":"Completed",)"
      R"("errorMessage":null,"totalFiles":2,"copiedFiles":0,"verifiedFiles":0,"totalBytes":0,)"
      R"("copiedBytes":5,"progress":1.0,"speedBytesPerSec":0.0,"etaSeconds":null})";
  // With no microseconds beyond the whole millisecond, savedAt ends after three decimals: .123,
  // not .123000.
  EXPECT_EQ(transfer_state::encode({job}, us),
            R"({"version":3,"savedAt":"2024-03-07T14:05:09.123","jobs":[)" + expectedJob + "]}");
  // 456 µs on top of 123 ms give six decimals, .123456.
  const QByteArray both = transfer_state::encode({job, failed}, us + 456);
  EXPECT_TRUE(both.startsWith(R"({"version":3,"savedAt":"2024-03-07T14:05:09.123456","jobs":[)"));
  EXPECT_TRUE(both.contains(
      R"("verifyCopies":true,"status":"completed","phase":"Completed","errorMessage":"Drive is full")"));
  EXPECT_TRUE(both.contains(R"("progress":0.25,"speedBytesPerSec":1536.5,"etaSeconds":12})"));

  // What is written reads back the same.
  const Decoded decoded = transfer_state::decode(both);
  ASSERT_EQ(decoded.outcome, Decoded::Outcome::complete);
  ASSERT_EQ(decoded.jobs.size(), 2);
  // Encoding the decoded jobs again with the same time compares everything the codec writes at
  // once. A field that is written but not read back would show up as a difference here.
  EXPECT_EQ(transfer_state::encode({std::make_shared<TransferJob>(decoded.jobs[0]),
                                    std::make_shared<TransferJob>(decoded.jobs[1])},
                                   us + 456),
            both);
}

// These members came later than the basic ones, so they follow etaSeconds and may be absent. The
// test checks both directions: set values survive, and absent or damaged ones fall back without
// losing the job.
TEST(TransferStateFile, TheLatestRunsReportAndTheRetryMarkRoundTripAndOlderFilesHaveNone) {
  auto job = std::make_shared<TransferJob>();
  job->id = "1";
  job->request.source = "/card/DCIM";
  job->request.destination = "/photos";
  job->status = TransferStatus::cancelled;
  job->request.continuesEarlierRun = true;
  job->request.skipSystemFiles = false;
  job->request.onlyNewFiles = true;
  job->request.dateSource = DateSource::captureTime;
  job->request.backupDestination = "/backup";
  job->request.writeManifests = true;
  TransferRunReport report;
  report.copiedFiles = 12;
  report.renamedFiles = 3;
  report.skippedFiles = 408;
  report.alreadyImportedFiles = 1200;
  // 1 << 20 is 1048576, the number expected in the text below.
  report.writtenBytes = 1 << 20;
  report.partialFiles = {{"/photos/MVI_0001.MP4", "/card/DCIM/MVI_0001.MP4", 945, 1500}};
  job->lastRun = report;
  const QByteArray text = transfer_state::encode({job}, 0);
  // Zero counts such as continuedFiles and verifiedFiles are written, yet the report closes right
  // after partialFiles: an end time of 0 and an empty manifest list are left out.
  EXPECT_TRUE(text.contains(
      R"("etaSeconds":null,"continuesEarlierRun":true,"skipSystemFiles":false,)"
      R"("onlyNewFiles":true,"dateSource":"captureTime","backupDestination":"/backup",)"
      R"("writeManifests":true,"runReport":{"copiedFiles":12,)"
      R"("renamedFiles":3,"continuedFiles":0,"skippedFiles":408,"alreadyImportedFiles":1200,)"
      R"("verifiedFiles":0,)"
      R"("writtenBytes":1048576,"partialFiles":[{"target":"/photos/MVI_0001.MP4",)"
      R"("source":"/card/DCIM/MVI_0001.MP4","writtenBytes":945,"sourceLength":1500}]}})"))
      << text.toStdString();
  const Decoded decoded = transfer_state::decode(text);
  ASSERT_EQ(decoded.jobs.size(), 1);
  EXPECT_TRUE(decoded.jobs[0].request.continuesEarlierRun);
  EXPECT_FALSE(decoded.jobs[0].request.skipSystemFiles);
  EXPECT_TRUE(decoded.jobs[0].request.onlyNewFiles);
  EXPECT_EQ(decoded.jobs[0].request.dateSource, DateSource::captureTime);
  EXPECT_EQ(decoded.jobs[0].request.backupDestination, "/backup");
  EXPECT_TRUE(decoded.jobs[0].request.writeManifests);
  EXPECT_EQ(decoded.jobs[0].lastRun, report);
  // When the run ended is kept once known (older files have none: 0).
  report.endedAtMs = 1'767'530'000'000;
  // The job holds its own copy of the report, so each change to the local one has to be assigned
  // again before encoding.
  job->lastRun = report;
  const QByteArray withEnd = transfer_state::encode({job}, 0);
  EXPECT_TRUE(withEnd.contains(R"("endedAt":1767530000000)")) << withEnd.toStdString();
  EXPECT_EQ(transfer_state::decode(withEnd).jobs[0].lastRun, report);
  // So are the hash lists and the report it wrote beside the copies.
  report.manifests = {"/photos/ascmhl/0001_photos_2026-01-04_101500Z.mhl",
                      "/photos/Corvanta-report-2026-01-04_101500.pdf"};
  job->lastRun = report;
  EXPECT_EQ(transfer_state::decode(transfer_state::encode({job}, 0)).jobs[0].lastRun, report);

  // A file of an older version has neither; a damaged report is dropped, never the job.
  const QByteArray base = R"({"jobs":[{"id":"1","source":"s","destination":"d")";
  // Besides the absent report, the three damaged ones are an array in place of an object, a count
  // given as text, and a fractional byte count.
  for (const QByteArray& extra :
       {QByteArray(), QByteArray(R"(,"runReport":[])"),
        QByteArray(R"(,"runReport":{"copiedFiles":"12"})"),
        QByteArray(R"(,"runReport":{"partialFiles":[{"target":"t","writtenBytes":1.5}]})")}) {
    // The base text ends inside the open job object, so each extra starts with a comma and the
    // closing brackets are added here.
    const Decoded old = transfer_state::decode(base + extra + "}]}");
    // A wrong type inside the report costs just the report. The same mistake in a job's own
    // totalFiles would stop the reading at that job, as ReadingRules shows.
    ASSERT_EQ(old.outcome, Decoded::Outcome::complete) << extra.toStdString();
    ASSERT_EQ(old.jobs.size(), 1);
    EXPECT_FALSE(old.jobs[0].lastRun.has_value()) << extra.toStdString();
    EXPECT_FALSE(old.jobs[0].request.continuesEarlierRun);
    EXPECT_TRUE(old.jobs[0].request.skipSystemFiles);  // the default
    EXPECT_FALSE(old.jobs[0].request.onlyNewFiles);
    EXPECT_EQ(old.jobs[0].request.dateSource, DateSource::fileTime);
    EXPECT_TRUE(old.jobs[0].request.backupDestination.isEmpty());
    EXPECT_FALSE(old.jobs[0].request.writeManifests);
  }
  // The default is not written; an unknown name reads as the default.
  job->request.dateSource = DateSource::fileTime;
  // Leaving the default out keeps the text of a job without this option the same as before the
  // option existed.
  EXPECT_FALSE(transfer_state::encode({job}, 0).contains("dateSource"));
  const Decoded unknown = transfer_state::decode(base + R"(,"dateSource":"exif"}]})");
  ASSERT_EQ(unknown.jobs.size(), 1);
  EXPECT_EQ(unknown.jobs[0].request.dateSource, DateSource::fileTime);
}

TEST(TransferStateFile, TheCardOptionsRoundTripAndOlderFilesTakeTheDefaults) {
  auto job = std::make_shared<TransferJob>();
  job->id = "1";
  job->request.source = "/card/DCIM";
  job->request.destination = "/photos";
  job->request.requiredCopies = 2;
  job->request.ejectWhenDone = true;
  const QByteArray text = transfer_state::encode({job}, 0);
  EXPECT_TRUE(text.contains(R"("requiredCopies":2,"ejectWhenDone":true)")) << text.toStdString();
  // Comparing the whole request also shows that the two options disturb none of its other members.
  EXPECT_EQ(transfer_state::decode(text).jobs.at(0).request, job->request);

  // Absent, or anything but 1 or 2: the preset's default, by the backup destination.
  const QByteArray base = R"({"jobs":[{"id":"1","source":"s","destination":"d")";
  // 3 is out of range and "2" is text, not a number. Neither stops the reading; both leave the
  // value unset, the same as when it is absent.
  for (const QByteArray& extra : {QByteArray(), QByteArray(R"(,"requiredCopies":3)"),
                                  QByteArray(R"(,"requiredCopies":"2")")}) {
    const Decoded old = transfer_state::decode(base + extra + "}]}");
    ASSERT_EQ(old.jobs.size(), 1) << extra.toStdString();
    // Unset is kept apart from 1 and 2, so the choice by backup destination can still be made
    // later; reading a concrete number here would fix it too early.
    EXPECT_EQ(old.jobs[0].request.requiredCopies, std::nullopt) << extra.toStdString();
    EXPECT_FALSE(old.jobs[0].request.ejectWhenDone) << extra.toStdString();
  }
  // The number 1 does not count as true, so a card is not marked for ejecting by a value of the
  // wrong type.
  EXPECT_FALSE(
      transfer_state::decode(base + R"(,"ejectWhenDone":1}]})").jobs.at(0).request.ejectWhenDone);
  // Unset and false are the defaults, and neither key may appear for them.
  job->request.requiredCopies.reset();
  job->request.ejectWhenDone = false;
  const QByteArray plain = transfer_state::encode({job}, 0);
  EXPECT_FALSE(plain.contains("requiredCopies"));
  EXPECT_FALSE(plain.contains("ejectWhenDone"));
}

// A file with every option of a job set, as the engine wrote it before the job kept its options
// in one request: read, every option comes back, and the job is written back byte for byte.
TEST(TransferStateFile, AFileWithEveryOptionSetReadsBackAndIsWrittenTheSame) {
  // The text starts at the jobs key because savedAt differs between reading and writing. The
  // status is a finished one on purpose: a running job would come back queued and not match.
  // alreadyImportedFiles is absent from the report, so a zero there must not be written, unlike
  // the other zero counts.
  const QByteArray jobs =
      R"("jobs":[{"id":"1709766609123","source":"/media/ana/EOS_DIGITAL/DCIM",)"
      R"("destination":"/home/ana/Pictures/2024","duplicateAction":"overwrite",)"
      R"("sortMode":"byDate","includeExtensions":[".cr3",".jpg"],"excludeFolders":["misc"],)"
      R"("verifyCopies":true,"status":"failed","phase":"Failed",)"
      R"("errorMessage":"Backup: Drive is full","totalFiles":3,"copiedFiles":1,)"
      R"("verifiedFiles":1,"totalBytes":300,"copiedBytes":100,"progress":0.3333333333333333,)"
      R"("speedBytesPerSec":2048.0,"etaSeconds":7,"continuesEarlierRun":true,)"
      R"("skipSystemFiles":false,"onlyNewFiles":true,"dateSource":"captureTime",)"
      R"("backupDestination":"/media/ana/BACKUP/2024","runReport":{"copiedFiles":1,)"
      R"("renamedFiles":0,"continuedFiles":0,"skippedFiles":0,"verifiedFiles":1,)"
      R"("writtenBytes":100,"partialFiles":[]}}]})";
  const Decoded decoded =
      transfer_state::decode(R"({"version":3,"savedAt":"2024-03-07T13:05:09.123",)" + jobs);
  ASSERT_EQ(decoded.outcome, Decoded::Outcome::complete);
  ASSERT_EQ(decoded.jobs.size(), 1);
  // Members not named here keep their defaults, so the comparison also fails if decoding sets
  // something the text does not contain. The named ones must stay in the order JobRequest declares
  // them, or this does not compile.
  EXPECT_EQ(decoded.jobs[0].request, (JobRequest{.source = "/media/ana/EOS_DIGITAL/DCIM",
                                                 .destination = "/home/ana/Pictures/2024",
                                                 .duplicateAction = DuplicateAction::overwrite,
                                                 .sortMode = SortMode::byDate,
                                                 .dateSource = DateSource::captureTime,
                                                 .includeExtensions = {".cr3", ".jpg"},
                                                 .excludeFolders = {"misc"},
                                                 .verifyCopies = true,
                                                 .continuesEarlierRun = true,
                                                 .skipSystemFiles = false,
                                                 .onlyNewFiles = true,
                                                 .backupDestination = "/media/ana/BACKUP/2024"}));
  // The whole decoded job is written, so its counters, progress and run report have to survive as
  // well as the request. The 0.3333333333333333 must come back with the same digits.
  const QByteArray written =
      transfer_state::encode({std::make_shared<TransferJob>(decoded.jobs[0])}, 0);
  // Just the end is compared, since the time passed above is 0 and savedAt therefore differs from
  // the text that was read.
  EXPECT_TRUE(written.endsWith(jobs)) << written.toStdString();
}

// A job named by a template keeps the names its start gave, so that it comes back to them.
TEST(TransferStateFile, TheCopiesNamesOfAJobReadBackAndAreWrittenTheSame) {
  // The job is already queued with the phase "Queued", so restoring it changes neither. One entry
  // in copyNames is enough and leaves no order to depend on, as a QHash has no fixed one.
  const QByteArray jobs =
      R"("jobs":[{"id":"1","source":"/card","destination":"/dst","duplicateAction":"skip",)"
      R"("sortMode":"none","includeExtensions":[],"excludeFolders":[],"verifyCopies":false,)"
      R"("status":"queued","phase":"Queued","errorMessage":null,"totalFiles":2,)"
      R"("copiedFiles":1,"verifiedFiles":0,"totalBytes":2,"copiedBytes":1,"progress":0.5,)"
      R"("speedBytesPerSec":0.0,"etaSeconds":null,"fileNameTemplate":"{YYYY}_{SEQ}",)"
      R"("jobCode":"Smith","copyNames":{"/card/IMG_1.CR3":"2024_0001.CR3"},)"
      R"("presetName":"Wedding 2024"}]})";
  const Decoded decoded =
      transfer_state::decode(R"({"version":3,"savedAt":"2024-03-07T13:05:09.123",)" + jobs);
  ASSERT_EQ(decoded.jobs.size(), 1);
  const JobRequest& request = decoded.jobs[0].request;
  EXPECT_EQ(request.fileNameTemplate, "{YYYY}_{SEQ}");
  EXPECT_EQ(request.jobCode, "Smith");
  EXPECT_EQ(request.presetName, "Wedding 2024");
  // The key is the full source path and the value just the copy's file name, without a folder.
  EXPECT_EQ(request.copyNames, (QHash<QString, QString>{{"/card/IMG_1.CR3", "2024_0001.CR3"}}));
  const QByteArray written =
      transfer_state::encode({std::make_shared<TransferJob>(decoded.jobs[0])}, 0);
  EXPECT_TRUE(written.endsWith(jobs)) << written.toStdString();
}

// The cases go from mild to severe. Some odd values are replaced by a default or turned into text,
// unusable entries are left out, a wrong type in certain fields ends the reading early, and
// content without a job list yields one of two failure outcomes.
TEST(TransferStateFile, ReadingRules) {
  // The argument is placed between the list's brackets as it is, so it may hold several entries
  // separated by commas, or entries that are not objects.
  const auto read = [](const QByteArray& jobJson) {
    return transfer_state::decode(R"({"jobs":[)" + jobJson + "]}");
  };
  // Has no braces, so a case can append members to it before closing the object.
  const QByteArray base = R"("id":"1","source":"s","destination":"d")";

  // Defaults for everything missing or null.
  for (
      const QByteArray& extra :
      {QByteArray(),
       QByteArray(
           R"(,"duplicateAction":null,"sortMode":null,"status":null,"phase":null,"errorMessage":null,"etaSeconds":null,"totalFiles":null,"progress":null)")}) {
    // Both rounds share the same expectations: an explicit null must read exactly like a missing
    // key.
    const Decoded d = read("{" + base + extra + "}");
    ASSERT_EQ(d.outcome, Decoded::Outcome::complete);
    ASSERT_EQ(d.jobs.size(), 1);
    const TransferJob& job = d.jobs[0];
    EXPECT_EQ(job.request.duplicateAction, DuplicateAction::rename);
    EXPECT_EQ(job.request.sortMode, SortMode::none);
    EXPECT_EQ(job.status, TransferStatus::queued);
    EXPECT_EQ(job.phase, "Queued");
    EXPECT_FALSE(job.errorMessage.has_value());
    EXPECT_FALSE(job.etaSeconds.has_value());
    EXPECT_EQ(job.totalFiles, 0);
    EXPECT_EQ(job.progress, 0.0);
    EXPECT_FALSE(job.request.verifyCopies);
  }

  // Values read leniently.
  const Decoded lenient = read(
      R"({"id":12,"source":"s","destination":"d","duplicateAction":"Skip","sortMode":"mirror",)"
      R"("status":"completed","phase":7,"verifyCopies":"true","includeExtensions":[".jpg",null,3],)"
      R"("excludeFolders":"thumbs","progress":1,"copiedBytes":9223372036854775807})");
  ASSERT_EQ(lenient.outcome, Decoded::Outcome::complete);
  const TransferJob& job = lenient.jobs[0];
  // A number is accepted as id and phase and becomes its text, while errorMessage is stricter: a
  // number there stops the reading, as tested below.
  EXPECT_EQ(job.id, "12");
  // "Skip" with a capital S is not the name skip, so the default rename applies.
  EXPECT_EQ(job.request.duplicateAction, DuplicateAction::rename);  // names are matched exactly
  EXPECT_EQ(job.request.sortMode, SortMode::mirror);
  EXPECT_EQ(job.status, TransferStatus::completed);
  EXPECT_EQ(job.phase, "7");
  // The text "true" is not the boolean true, so the option stays off.
  EXPECT_FALSE(job.request.verifyCopies);
  // List elements that are not text are converted rather than dropped, so null becomes the
  // extension "null".
  EXPECT_EQ(job.request.includeExtensions, (QStringList{".jpg", "null", "3"}));
  EXPECT_TRUE(job.request.excludeFolders.isEmpty());
  // A whole number is fine where a double is expected. The reverse is not: 12.0 for totalFiles
  // stops the reading.
  EXPECT_EQ(job.progress, 1.0);
  // The largest qint64 must not pass through a double, which would round it up to
  // 9223372036854775808. That value, one higher, is among the wrong ones below.
  EXPECT_EQ(job.copiedBytes, std::numeric_limits<qint64>::max());

  // Interrupted jobs come back queued; finished ones keep their phase and message.
  const Decoded restored =
      read("{" + base + R"(,"status":"running","phase":"Copying"},{)" + base +
           R"(,"status":"paused","phase":"Paused"},{)" + base +
           R"(,"status":"failed","phase":"Failed","errorMessage":"Drive is full"})");
  // The pieces close one object and open the next. All three jobs carry the id "1", so repeated
  // ids are kept.
  ASSERT_EQ(restored.jobs.size(), 3);
  EXPECT_EQ(restored.jobs[0].status, TransferStatus::queued);
  EXPECT_EQ(restored.jobs[0].phase, "Queued");
  EXPECT_EQ(restored.jobs[1].status, TransferStatus::queued);
  EXPECT_EQ(restored.jobs[2].status, TransferStatus::failed);
  EXPECT_EQ(restored.jobs[2].errorMessage, "Drive is full");

  // Entries without id, source or destination are dropped; non-objects are skipped.
  const Decoded dropped =
      read(R"({"id":"1","source":"s","destination":""},5,null,"x",[],{)" + base + "}");
  // An empty destination counts as missing. Dropping entries does not change the outcome: it
  // remains complete.
  ASSERT_EQ(dropped.outcome, Decoded::Outcome::complete);
  EXPECT_EQ(dropped.jobs.size(), 1);

  // A wrong type stops the reading at that job; the ones before it stay.
  for (const char* wrong :
       {R"("totalFiles":12.0)", R"("totalFiles":"12")", R"("etaSeconds":1.5)",
        R"("errorMessage":5)", R"("progress":"0.5")", R"("copiedBytes":9223372036854775808)"}) {
    // The faulty job stands between two good ones. One job left shows both that the faulty one is
    // not kept half read and that nothing after it is read.
    const Decoded stopped = read("{" + base + "},{" + base + "," + wrong + "},{" + base + "}");
    EXPECT_EQ(stopped.outcome, Decoded::Outcome::stopped) << wrong;
    EXPECT_EQ(stopped.jobs.size(), 1) << wrong;
  }

  // Not a job list at all.
  for (const char* content : {"[]", "{}", R"({"jobs":{}})", R"({"jobs":null})", "3"}) {
    // Each of these is valid JSON, but its top level is not an object with an array under jobs.
    // That is told apart from text that does not parse.
    EXPECT_EQ(transfer_state::decode(content).outcome, Decoded::Outcome::notAJobList) << content;
  }
  // A number beyond the range of a double makes the whole file unreadable as JSON.
  for (const char* content : {"", "{", "{\"jobs\":[", "\xff\xfe{}", "{\"jobs\":[],\"x\":1e400}",
                              "{\"jobs\":[{\"id\":\"\xc3\x28\"}]}"}) {
    // Two of these fail on their encoding: 0xff cannot occur in UTF-8, and 0xc3 must be followed
    // by a continuation byte, which 0x28 is not.
    EXPECT_EQ(transfer_state::decode(content).outcome, Decoded::Outcome::unreadable) << content;
  }
}

// Nesting 100,000 levels deep would exhaust the stack of code that recurses once per level, and
// the large list shows that size alone is no reason to refuse a file.
TEST(TransferStateFile, HostileFilesNeverCrashOrHang) {
  // The depth appears at the top level, under jobs, in unclosed objects, and inside a job's id,
  // where the value would otherwise be turned into text.
  QList<QByteArray> hostile = {
      QByteArray(100000, '[') + QByteArray(100000, ']'),
      "{\"jobs\":" + QByteArray(100000, '[') + QByteArray(100000, ']') + "}",
      QByteArray(100000, '{'),
      "{\"jobs\":[" + QByteArray(200000, '{') + "]}",
      R"({"jobs":[{"id":)" + QByteArray(100000, '[') + QByteArray(100000, ']') +
          R"(,"source":"s","destination":"d"}]})",
  };
  // 50 MB: one long job list.
  QByteArray large = R"({"jobs":[)";
  // Each entry is 1055 bytes with its comma, so 50 MB hold about 47,000 of them, above the 40,000
  // checked below.
  const QByteArray one =
      R"({"id":"1","source":"/s","destination":"/d","phase":")" + QByteArray(1000, 'x') + R"("},)";
  while (large.size() < 50 * 1000 * 1000) {
    large += one;
  }
  // Removes the comma after the last entry, which JSON does not allow and which would make the
  // whole text unreadable.
  large.chop(1);
  large += "]}";
  const Decoded big = transfer_state::decode(large);
  EXPECT_EQ(big.outcome, Decoded::Outcome::complete);
  EXPECT_GT(big.jobs.size(), 40000);
  for (const QByteArray& content : hostile) {
    // Just the absence of jobs is required; which outcome the parser reports for such depth is
    // left open.
    EXPECT_TRUE(transfer_state::decode(content).jobs.isEmpty());
  }
}

TEST(TransferStateFile, TheJsonTestSuiteReadsByTheRules) {
  const QString corpus = test::jsonTestSuiteFolder();
  // The corpus is optional, so a machine without it skips the test instead of failing.
  if (!QDir(corpus).exists()) {
    GTEST_SKIP() << test::jsonTestSuiteMissing();
  }
  int files = 0;
  for (QDirIterator it(corpus, {"*.json"}, QDir::Files, QDirIterator::Subdirectories);
       it.hasNext();) {
    const QString path = it.next();
    const QString name = QFileInfo(path).fileName();
    const Decoded decoded = transfer_state::decode(readFile(path));
    // Files with neither prefix are decoded and counted too. The suite leaves their result to the
    // parser, so all that is asked is that decoding returns.
    ++files;
    if (name.startsWith("n_")) {
      EXPECT_EQ(decoded.outcome, Decoded::Outcome::unreadable)
          << name.toStdString() << " " << decoded.error.toStdString();
    } else if (name.startsWith("y_")) {
      // Valid JSON need not be a job list, so notAJobList is a fine result here and just
      // unreadable is ruled out.
      EXPECT_NE(decoded.outcome, Decoded::Outcome::unreadable) << name.toStdString();
    }
  }
  // Guards against a pass without any checks, such as when the folder exists but holds few or no
  // files.
  EXPECT_GT(files, 300);
}

// Gives each test an engine with a real state file. The engine is created on first use, so a test
// can first write the file or replace the clock.
class StateFileEngineTest : public test::EngineTest {
protected:
  QString stateFile() const { return m_dir.filePath("appdata/transfer_state.json"); }
  // The options take the clock as it is at the first call; changing it afterwards does not reach
  // the engine. The call returns once loading has ended, since jobs are not there before.
  TransferEngine& stateEngine() {
    if (!m_stateEngine) {
      m_stateEngine = std::make_unique<TransferEngine>(TransferEngine::Options{stateFile(), clock});
      // An ASSERT cannot be used here because it returns without a value, and this method returns
      // a reference.
      EXPECT_TRUE(QTest::qWaitFor([&] { return m_stateEngine->isLoaded(); }));
    }
    return *m_stateEngine;
  }
  // Closing runs to its end before the base class tears down. A test may already have closed the
  // engine itself, as the last one does.
  void TearDown() override {
    if (m_stateEngine) {
      test::runTask(m_stateEngine->close());
    }
    EngineTest::TearDown();
  }
  std::unique_ptr<TransferEngine> m_stateEngine;
};

// Two kinds of delay are checked: a plain request starts the wait anew, while a throttled one
// leaves a running wait alone, so steady requests cannot put the save off forever.
TEST_F(StateFileEngineTest, SavesAreDebouncedAndThrottled) {
  TransferEngine& engine = stateEngine();
  // Three additions within 200 ms: one write, 350 ms after the last.
  for (int i = 0; i < 3; ++i) {
    engine.addJob(JobRequest{.source = src, .destination = dst}, false);
    // 60 ms is well below the 350 ms delay, so each addition arrives while the previous wait is
    // still running.
    QTest::qWait(60);
  }
  EXPECT_EQ(TransferEngineTestAccess::saveCount(engine), 0);
  EXPECT_FALSE(QFile::exists(stateFile()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return TransferEngineTestAccess::saveCount(engine) == 1; }));
  // Longer than the 350 ms delay, so a second save left over from the earlier additions would show
  // up in the count.
  QTest::qWait(500);
  EXPECT_EQ(TransferEngineTestAccess::saveCount(engine), 1);
  // Polled, not read once, so the check does not depend on the file being complete at the moment
  // the count rises.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return transfer_state::decode(readFile(stateFile())).jobs.size() == 3; }));

  // Ten throttled requests within 500 ms: one write, 600 ms after the first.
  QElapsedTimer sinceFirst;
  sinceFirst.start();
  for (int i = 0; i < 10; ++i) {
    TransferEngineTestAccess::scheduleSave(engine, true);
    QTest::qWait(50);
  }
  // About 500 ms have passed, short of the 600 ms counted from the first request.
  EXPECT_EQ(TransferEngineTestAccess::saveCount(engine), 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return TransferEngineTestAccess::saveCount(engine) == 2; }));
  // The 10 ms below 600 allow for timer inaccuracy. There is no upper limit, because a busy
  // machine may fire late.
  EXPECT_GE(sinceFirst.elapsed(), 590);
  QTest::qWait(700);
  EXPECT_EQ(TransferEngineTestAccess::saveCount(engine), 2);
}

TEST_F(StateFileEngineTest, SaveNowWritesAWaitingSaveAndSignalsWhenItIsOnDisk) {
  TransferEngine& engine = stateEngine();
  engine.addJob(JobRequest{.source = src, .destination = dst}, false);
  // Set up before saving, so the signal cannot be missed.
  QSignalSpy finished(&engine, &TransferEngine::savesFinished);
  engine.saveNow();
  // saveNow returns with the save still under way; the signal arrives while the event loop runs in
  // the wait below.
  EXPECT_TRUE(engine.isSaving());
  ASSERT_TRUE(finished.wait(5000));
  EXPECT_FALSE(engine.isSaving());
  EXPECT_EQ(transfer_state::decode(readFile(stateFile())).jobs.size(), 1);
  // The waiting timer's save was the one written: none follows.
  QTest::qWait(500);
  EXPECT_EQ(TransferEngineTestAccess::saveCount(engine), 1);

  // Saves handed in while one is written end with one signal, once the latest is on disk.
  engine.addJob(JobRequest{.source = src, .destination = dst}, false);
  engine.saveNow();
  engine.addJob(JobRequest{.source = src, .destination = dst}, false);
  // No event loop runs between the two saveNow calls, so the end of the first save cannot be
  // signalled before the second is handed in.
  engine.saveNow();
  ASSERT_TRUE(finished.wait(5000));
  EXPECT_FALSE(engine.isSaving());
  // The spy has counted since the start of the test: one signal for the first save and one for the
  // two saves together.
  EXPECT_EQ(finished.size(), 2);
  EXPECT_EQ(transfer_state::decode(readFile(stateFile())).jobs.size(), 3);
}

TEST_F(StateFileEngineTest, NothingIsSavedBeforeLoadingEndsAndAStoppedLoadKeepsACopy) {
  const QByteArray content =
      QString(R"({"jobs":[{"id":"1","source":"%1","destination":"%2","status":"completed"},)"
              R"({"id":"2","source":"%1","destination":"%2","totalFiles":12.0},)"
              R"({"id":"3","source":"%1","destination":"%2","status":"completed"}]})")
          .arg(src, dst)
          .toUtf8();
  // Must come before the first stateEngine() call, because the engine loads the file when it is
  // created.
  writeFile(stateFile(), content);
  test::FakeClock fixed;
  fixed.setLocal(QDateTime(QDate(2025, 3, 5), QTime(9, 30, 0)));
  clock = &fixed;
  TransferEngine& engine = stateEngine();
  // The 12.0 in the second job stops the reading, so the third is missing from the engine although
  // it is well formed.
  ASSERT_EQ(engine.jobs().size(), 1);  // the jobs before the faulty one
  EXPECT_EQ(engine.jobs()[0]->id, "1");
  EXPECT_FALSE(engine.isRunnerActive());
  // Longer than the 350 ms save delay, so a save scheduled by loading would have happened by now.
  QTest::qWait(500);
  EXPECT_EQ(readFile(stateFile()), content);  // loading wrote nothing

  // The next save moves the file aside, then writes the new one in its place. The file is read
  // only once the save has ended: on Windows a reader holding it open keeps it from being moved.
  QSignalSpy saved(&engine, &TransferEngine::savesFinished);
  // The one loaded job is completed, so clearing the history leaves an empty list to save.
  engine.clearHistory();
  ASSERT_TRUE(saved.wait(5000));
  EXPECT_EQ(transfer_state::decode(readFile(stateFile())).jobs.size(), 0);
  // The suffix is the clock's local time, 2025-03-05 09:30:00. The copy is the whole original
  // text, so the jobs that were not loaded are still in it.
  EXPECT_EQ(readFile(stateFile() + ".unreadable-20250305-093000"), content);
  test::runTask(engine.close());  // its last save reads the clock, which goes with this test
}

}  // namespace
}  // namespace corvanta
