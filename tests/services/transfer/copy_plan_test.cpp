// The per-file decisions of a run, reached directly: real files in a temporary folder, the run's
// context filled as the measuring fills it, and prefix verdicts from real comparisons.

#include "services/transfer/copy_plan.h"

#include "platform/fs/file_error.h"
#include "support/files.h"
#include "support/platform.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace corvanta {
namespace {

using copy_plan::Credit;
using copy_plan::FilePlan;
using copy_plan::PrefixVerdict;
using copy_plan::RunContext;
using Action = FilePlan::Action;
using test::readFile;
using test::writeFile;

constexpr qint64 second = 1'000'000;
// The source's modification time.
constexpr qint64 sourceTime = 1'700'000'000 * second;
constexpr qint64 sourceLength = 1000;

// Bytes that differ from file to file.
QByteArray bytesOf(qsizetype size, int seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (qsizetype i = 0; i < size; ++i) {
    bytes[i] = char((i * 131 + seed * 17) % 251);
  }
  return bytes;
}

const char* nameOf(Action action) {
  switch (action) {
    case Action::skip:
      return "skip";
    case Action::alreadyCopied:
      return "alreadyCopied";
    case Action::resumeRefused:
      return "resumeRefused";
    case Action::checkPrefix:
      return "checkPrefix";
    case Action::copy:
      return "copy";
    case Action::checkCopy:
      return "checkCopy";
    case Action::keptDifferent:
      return "keptDifferent";
  }
  return "?";
}

// A plan as the tables write it: the target by its name in the destination folder.
struct Expected {
  Action action;
  QString name;
  qint64 offset = 0;
  bool renamed = false;

  friend std::ostream& operator<<(std::ostream& os, const Expected& e) {
    return os << nameOf(e.action) << ' ' << e.name.toStdString() << " @" << e.offset
              << (e.renamed ? " renamed" : "");
  }
  bool operator==(const Expected&) const = default;
};

// What a destination holds under the layout's name before the decision.
enum class Holds {
  nothing,
  empty,
  partial,         // the source's first 400 bytes, written after the source's last change
  foreignShorter,  // 400 other bytes
  complete,        // the source's bytes, with the source's time
  longer,          // 1,500 other bytes
};

const char* nameOf(Holds holds) {
  switch (holds) {
    case Holds::nothing:
      return "nothing";
    case Holds::empty:
      return "empty";
    case Holds::partial:
      return "partial";
    case Holds::foreignShorter:
      return "foreign shorter";
    case Holds::complete:
      return "complete";
    case Holds::longer:
      return "longer";
  }
  return "?";
}

class CopyPlanTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    source = put(m_dir.filePath("src/a.jpg"), sourceBytes(), sourceTime);
    dst = m_dir.filePath("dst");
    job.request.source = m_dir.filePath("src");
    job.request.destination = dst;
  }

  static QByteArray sourceBytes() { return bytesOf(sourceLength, 1); }

  QString put(const QString& path, const QByteArray& bytes, qint64 modifiedUs) {
    writeFile(path, bytes);
    file_ops::setModifiedTimeUs(path, modifiedUs);
    return path;
  }
  QString at(const QString& name) const { return dst + u'/' + name; }

  // Empties the destination folder and fills its `name` as `holds` says.
  void prepare(Holds holds, const QString& name = QStringLiteral("a.jpg")) {
    QDir(dst).removeRecursively();
    QDir().mkpath(dst);
    const QString path = at(name);
    switch (holds) {
      case Holds::nothing:
        break;
      case Holds::empty:
        put(path, {}, sourceTime);
        break;
      case Holds::partial:
        put(path, sourceBytes().left(400), sourceTime + 60 * second);
        break;
      case Holds::foreignShorter:
        put(path, bytesOf(400, 2), sourceTime + 60 * second);
        break;
      case Holds::complete:
        put(path, sourceBytes(), sourceTime);
        break;
      case Holds::longer:
        put(path, bytesOf(1500, 3), sourceTime - 3600 * second);
        break;
    }
  }

  // The context the measuring leaves for a job whose only source is `source`.
  RunContext context(bool resumedRun, qint64 granularityUs = 1) const {
    RunContext context;
    context.resumedRun = resumedRun;
    const file_ops::FileStat info = file_ops::statPath(source);
    context.sourceIdentities.insert(file_ops::fileIdentity(source, info));
    context.sourceSignatures.insert(info.size, info.modifiedUs);
    context.timeGranularityUs = granularityUs;
    return context;
  }

  static QString identityOf(const QString& path) {
    return file_ops::fileIdentity(path, file_ops::statPath(path));
  }

  // What the engine's comparison of the target's `length` first bytes with the source's answers.
  PrefixVerdict compared(const QString& name, qint64 length) const {
    file_ops::PrefixComparison comparison(at(name), source, length);
    while (!comparison.step(64 * 1024)) {
    }
    return {at(name), length, comparison.isEqual(), nullptr};
  }

  Expected plan(DuplicateAction action, const RunContext& context,
                const QList<PrefixVerdict>& verdicts = {}) {
    job.request.duplicateAction = action;
    QSet<QString> readyFolders;
    const FilePlan made =
        copy_plan::planFile(job, source, at("a.jpg"), context, verdicts, readyFolders);
    EXPECT_EQ(made.sourceLength, sourceLength);
    const QString target = test::slashes(made.target);
    EXPECT_TRUE(target.startsWith(dst + u'/')) << target.toStdString();
    return {made.action, target.mid(dst.size() + 1), made.offset, made.renamed};
  }

  Credit credit(DuplicateAction action, const RunContext& context) {
    job.request.duplicateAction = action;
    QHash<QString, bool> folderExists;
    return copy_plan::creditFor(job, source, at("a.jpg"), file_ops::statPath(source), context,
                                folderExists);
  }

  QTemporaryDir m_dir;
  QString source;
  QString dst;
  TransferJob job;
};

// Under each action, as the copy would find the destination in a first run. An empty destination
// for a source with bytes is what an interruption before the first byte leaves: it is written from
// the start under its own name, whatever the action.
TEST_F(CopyPlanTest, AFirstRunDecidesByWhatTheDestinationHoldsAndTheAction) {
  struct Case {
    Holds holds;
    bool withVerdict;  // the comparison of the destination's bytes was made
    Expected skip, rename, overwrite;
  };
  const Expected own{Action::copy, "a.jpg"};
  const Expected freeName{Action::copy, "a (1).jpg", 0, true};
  const Expected kept{Action::skip, "a.jpg"};
  const Expected compare{Action::checkPrefix, "a.jpg", 400};
  const Expected resume{Action::copy, "a.jpg", 400};
  const Case cases[] = {
      {Holds::nothing, false, own, own, own},
      {Holds::empty, false, own, own, own},
      {Holds::partial, false, compare, compare, own},
      {Holds::partial, true, resume, resume, own},
      {Holds::foreignShorter, false, compare, compare, own},
      {Holds::foreignShorter, true, kept, freeName, own},
      // The source's length and time: its own copy (a run killed after it), never copied again
      // beside it.
      {Holds::complete, false, kept, {Action::alreadyCopied, "a.jpg"}, own},
      {Holds::longer, false, kept, freeName, own},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(nameOf(c.holds)) + (c.withVerdict ? ", compared" : ""));
    prepare(c.holds);
    QList<PrefixVerdict> verdicts;
    if (c.withVerdict) {
      verdicts.append(compared("a.jpg", 400));
    }
    EXPECT_EQ(plan(DuplicateAction::skip, context(false), verdicts), c.skip);
    EXPECT_EQ(plan(DuplicateAction::rename, context(false), verdicts), c.rename);
    EXPECT_EQ(plan(DuplicateAction::overwrite, context(false), verdicts), c.overwrite);
  }
}

// A job that copied something before comes back after an interruption: what its earlier run left
// under the layout's name or a free name is its own copy, known by its length and time (as finely
// as the destination keeps times) or, where the time differs, by its bytes.
TEST_F(CopyPlanTest, AResumedRunFindsItsOwnCopiesByTimeOrByBytes) {
  struct File {
    QString name;
    QByteArray bytes;
    qint64 modifiedUs;
  };
  struct Case {
    const char* what;
    QList<File> files;
    qint64 granularityUs;
    QList<std::pair<QString, qint64>> compared;  // the comparisons made so far
    Expected skip, rename, overwrite;
  };
  const QByteArray whole = sourceBytes();
  const QByteArray head = whole.left(400);
  const QByteArray other = bytesOf(1500, 3);
  const QByteArray sameLengthOther = bytesOf(sourceLength, 4);
  const qint64 later = sourceTime + 60 * second;
  const Expected done{Action::alreadyCopied, "a.jpg"};
  const Expected doneUnderFreeName{Action::alreadyCopied, "a (1).jpg"};
  const Expected own{Action::copy, "a.jpg"};
  const Expected freeName{Action::copy, "a (1).jpg", 0, true};
  const Expected secondFreeName{Action::copy, "a (2).jpg", 0, true};
  const Expected kept{Action::skip, "a.jpg"};
  const Case cases[] = {
      {"own copy, same time", {{"a.jpg", whole, sourceTime}}, 1, {}, done, done, done},
      // FAT keeps times to 2 s: 1.5 s off is the same time there.
      {"own copy, time within the granularity",
       {{"a.jpg", whole, sourceTime + 1'500'000}},
       2 * second,
       {},
       done,
       done,
       done},
      // Off by more than the destination's granularity: the whole length is compared first.
      {"same length, other time, not compared",
       {{"a.jpg", whole, sourceTime + 1'500'000}},
       1,
       {},
       {Action::checkPrefix, "a.jpg", sourceLength},
       {Action::checkPrefix, "a.jpg", sourceLength},
       {Action::checkPrefix, "a.jpg", sourceLength}},
      {"same length, other time, equal bytes",
       {{"a.jpg", whole, sourceTime + 1'500'000}},
       1,
       {{"a.jpg", sourceLength}},
       done,
       done,
       done},
      {"same length, other time, other bytes",
       {{"a.jpg", sameLengthOther, later}},
       1,
       {{"a.jpg", sourceLength}},
       kept,
       freeName,
       own},
      {"own copy under a free name",
       {{"a.jpg", other, sourceTime - 3600 * second}, {"a (1).jpg", whole, sourceTime}},
       1,
       {},
       doneUnderFreeName,
       doneUnderFreeName,
       doneUnderFreeName},
      {"own partial copy under a free name, not compared",
       {{"a.jpg", other, sourceTime - 3600 * second}, {"a (1).jpg", head, later}},
       1,
       {},
       {Action::checkPrefix, "a (1).jpg", 400},
       {Action::checkPrefix, "a (1).jpg", 400},
       {Action::checkPrefix, "a (1).jpg", 400}},
      {"own partial copy under a free name, equal bytes",
       {{"a.jpg", other, sourceTime - 3600 * second}, {"a (1).jpg", head, later}},
       1,
       {{"a (1).jpg", 400}},
       {Action::copy, "a (1).jpg", 400},
       {Action::copy, "a (1).jpg", 400},
       {Action::copy, "a (1).jpg", 400}},
      // An empty file holds nothing of the photo: it is taken only when nothing better is found.
      {"empty candidate alone", {{"a.jpg", {}, later}}, 1, {}, own, own, own},
      {"empty candidate, own copy under a free name",
       {{"a.jpg", {}, later}, {"a (1).jpg", whole, sourceTime}},
       1,
       {},
       doneUnderFreeName,
       doneUnderFreeName,
       doneUnderFreeName},
      // Not this job's: decided as in a first run.
      {"another file, longer",
       {{"a.jpg", other, sourceTime - 3600 * second}},
       1,
       {},
       kept,
       freeName,
       own},
      {"another file, and another under the first free name",
       {{"a.jpg", other, sourceTime - 3600 * second},
        {"a (1).jpg", bytesOf(2000, 5), sourceTime - 3600 * second}},
       1,
       {},
       kept,
       secondFreeName,
       own},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    prepare(Holds::nothing);
    for (const File& file : c.files) {
      put(at(file.name), file.bytes, file.modifiedUs);
    }
    QList<PrefixVerdict> verdicts;
    for (const auto& [name, length] : c.compared) {
      verdicts.append(compared(name, length));
    }
    const RunContext resumed = context(true, c.granularityUs);
    EXPECT_EQ(plan(DuplicateAction::skip, resumed, verdicts), c.skip);
    EXPECT_EQ(plan(DuplicateAction::rename, resumed, verdicts), c.rename);
    EXPECT_EQ(plan(DuplicateAction::overwrite, resumed, verdicts), c.overwrite);
  }
}

// A run killed after a copy leaves it complete under the name the next run would take, or under
// a free name beside another file of the name: it is that file's copy, known by the source's
// length and time. Another file of the name keeps it, and the copy goes under a free name.
TEST_F(CopyPlanTest, ACopyOfThisVeryFileIsTakenWhereverAFreeNameWouldGo) {
  struct File {
    QString name;
    QByteArray bytes;
    qint64 modifiedUs;
  };
  struct Case {
    const char* what;
    QList<File> files;
    bool takenByThisRun;  // dst/a.jpg is a copy this run wrote or took for another source
    QList<std::pair<QString, qint64>> compared;  // the comparisons made so far
    Expected rename, skip;
  };
  const QByteArray whole = sourceBytes();
  const QByteArray other = bytesOf(1500, 3);
  const qint64 older = sourceTime - 3600 * second;
  const Expected kept{Action::skip, "a.jpg"};
  const Case cases[] = {
      {"own copy under a free name",
       {{"a.jpg", other, older}, {"a (1).jpg", whole, sourceTime}},
       false,
       {},
       {Action::alreadyCopied, "a (1).jpg"},
       kept},
      // The source's length and another time (a copy stopped before its time was set): the
      // bytes decide.
      {"same length, another time, not compared",
       {{"a.jpg", bytesOf(sourceLength, 4), older}},
       false,
       {},
       {Action::checkPrefix, "a.jpg", sourceLength},
       kept},
      {"same length, another time, other bytes",
       {{"a.jpg", bytesOf(sourceLength, 4), older}},
       false,
       {{"a.jpg", sourceLength}},
       {Action::copy, "a (1).jpg", 0, true},
       kept},
      {"the source's bytes with another time under a free name",
       {{"a.jpg", other, older}, {"a (1).jpg", whole, older}},
       false,
       {{"a (1).jpg", sourceLength}},
       {Action::alreadyCopied, "a (1).jpg"},
       kept},
      // A file this run wrote or took for another source of the same name is that source's.
      {"taken by this run, own copy under a free name",
       {{"a.jpg", whole, sourceTime}, {"a (1).jpg", whole, sourceTime}},
       true,
       {},
       {Action::alreadyCopied, "a (1).jpg"},
       {Action::alreadyCopied, "a (1).jpg"}},
      {"taken by this run, nothing else",
       {{"a.jpg", whole, sourceTime}},
       true,
       {},
       {Action::copy, "a (1).jpg", 0, true},
       {Action::copy, "a (1).jpg", 0, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    prepare(Holds::nothing);
    for (const File& file : c.files) {
      put(at(file.name), file.bytes, file.modifiedUs);
    }
    RunContext first = context(false);
    if (c.takenByThisRun) {
      first.writtenIdentities.insert(identityOf(at("a.jpg")));
    }
    QList<PrefixVerdict> verdicts;
    for (const auto& [name, length] : c.compared) {
      verdicts.append(compared(name, length));
    }
    EXPECT_EQ(plan(DuplicateAction::rename, first, verdicts), c.rename);
    EXPECT_EQ(plan(DuplicateAction::skip, first, verdicts), c.skip);
  }
  // What planning takes as the copy is named by its identity, so that no later source takes it.
  prepare(Holds::complete);
  job.request.duplicateAction = DuplicateAction::rename;
  QSet<QString> readyFolders;
  EXPECT_EQ(copy_plan::planFile(job, source, at("a.jpg"), context(false), {}, readyFolders)
                .targetIdentity,
            identityOf(at("a.jpg")));
}

// In a verified run a file found where the copy goes counts as done only once a verification (or
// the history's verified record of it) found it equal to the source; under skip, one found
// different fails the file rather than pass for its copy; under rename it is another file.
TEST_F(CopyPlanTest, AVerifiedRunTakesWhatItFindsOnlyOnceVerified) {
  enum class Verdict { none, equal, different };
  struct Case {
    Holds holds;
    bool resumedRun;
    Verdict verdict;
    Expected skip, rename, overwrite;
  };
  const Expected own{Action::copy, "a.jpg"};
  const Expected freeName{Action::copy, "a (1).jpg", 0, true};
  const Expected check{Action::checkCopy, "a.jpg", sourceLength};
  const Expected done{Action::alreadyCopied, "a.jpg"};
  const Case cases[] = {
      {Holds::complete, false, Verdict::none, check, check, own},
      {Holds::complete, false, Verdict::equal, {Action::skip, "a.jpg"}, done, own},
      {Holds::complete, false, Verdict::different, {Action::keptDifferent, "a.jpg"}, freeName, own},
      {Holds::longer, false, Verdict::none, {Action::checkCopy, "a.jpg", 1500}, freeName, own},
      {Holds::longer, false, Verdict::different, {Action::keptDifferent, "a.jpg"}, freeName, own},
      // A resumed run's own finished copy, the same: one found different is written anew beside
      // it, never over it.
      {Holds::complete, true, Verdict::none, check, check, check},
      {Holds::complete, true, Verdict::equal, done, done, done},
      {Holds::complete, true, Verdict::different, freeName, freeName, freeName},
      // Copies written now are verified after the copy, as always.
      {Holds::nothing, false, Verdict::none, own, own, own},
      {Holds::partial,
       true,
       Verdict::none,
       {Action::checkPrefix, "a.jpg", 400},
       {Action::checkPrefix, "a.jpg", 400},
       {Action::checkPrefix, "a.jpg", 400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(nameOf(c.holds)) + (c.resumedRun ? ", resumed" : "") + ", verdict " +
                 std::to_string(int(c.verdict)));
    prepare(c.holds);
    QList<PrefixVerdict> verdicts;
    if (c.verdict != Verdict::none) {
      verdicts.append(
          {at("a.jpg"), QFileInfo(at("a.jpg")).size(), c.verdict == Verdict::equal, nullptr, true});
    }
    RunContext verified = context(c.resumedRun);
    verified.verifyCopies = true;
    EXPECT_EQ(plan(DuplicateAction::skip, verified, verdicts), c.skip);
    EXPECT_EQ(plan(DuplicateAction::rename, verified, verdicts), c.rename);
    EXPECT_EQ(plan(DuplicateAction::overwrite, verified, verdicts), c.overwrite);
  }
}

// Never written to, whatever the action: the source itself, another original of the job, a file
// this run wrote, and in a resumed run a finished copy of another of the job's sources.
TEST_F(CopyPlanTest, ProtectedTargetsAreNeverWritten) {
  const QByteArray otherSource = bytesOf(1500, 6);
  const qint64 otherTime = sourceTime - 7200 * second;
  struct Case {
    const char* what;
    bool resumedRun;
    // Adds what makes dst/a.jpg protected to the context.
    std::function<void(RunContext&)> protect;
    Expected expected;  // under every action
  };
  const Expected freeName{Action::copy, "a (1).jpg", 0, true};
  const Case cases[] = {
      {"another original of the job", false,
       [&](RunContext& c) { c.sourceIdentities.insert(identityOf(at("a.jpg"))); }, freeName},
      {"written by this run", false,
       [&](RunContext& c) { c.writtenIdentities.insert(identityOf(at("a.jpg"))); }, freeName},
      {"another source's finished copy, resumed run", true,
       [&](RunContext& c) { c.sourceSignatures.insert(otherSource.size(), otherTime); }, freeName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    prepare(Holds::nothing);
    put(at("a.jpg"), otherSource, otherTime);
    RunContext protectedContext = context(c.resumedRun);
    c.protect(protectedContext);
    for (const DuplicateAction action : allDuplicateActions) {
      SCOPED_TRACE(storedName(action).toStdString());
      EXPECT_EQ(plan(action, protectedContext), c.expected);
      EXPECT_EQ(readFile(at("a.jpg")), otherSource);
    }
  }

  // The same file in a first run is no copy of this job's: overwrite rewrites it.
  RunContext first = context(false);
  first.sourceSignatures.insert(otherSource.size(), otherTime);
  EXPECT_EQ(plan(DuplicateAction::overwrite, first), (Expected{Action::copy, "a.jpg"}));

  // The source itself, a destination equal to the source folder: already where it belongs.
  QSet<QString> readyFolders;
  for (const DuplicateAction action : allDuplicateActions) {
    job.request.duplicateAction = action;
    const FilePlan itself =
        copy_plan::planFile(job, source, source, context(false), {}, readyFolders);
    EXPECT_EQ(itself.action, Action::alreadyCopied);
    EXPECT_EQ(itself.target, source);
  }
}

TEST_F(CopyPlanTest, AFolderWithTheNameIsNeverTheCopy) {
  prepare(Holds::nothing);
  QDir().mkpath(at("a.jpg"));
  EXPECT_EQ(plan(DuplicateAction::rename, context(false)),
            (Expected{Action::copy, "a (1).jpg", 0, true}));
  for (const DuplicateAction action : {DuplicateAction::skip, DuplicateAction::overwrite}) {
    job.request.duplicateAction = action;
    QSet<QString> readyFolders;
    EXPECT_THROW(copy_plan::planFile(job, source, at("a.jpg"), context(true), {}, readyFolders),
                 FileError);
  }
  EXPECT_TRUE(QFileInfo(at("a.jpg")).isDir());
}

TEST_F(CopyPlanTest, AComparisonThatCouldNotReadIsAnErrorNeverADecision) {
  for (const bool resumed : {false, true}) {
    prepare(Holds::partial);
    const QList<PrefixVerdict> failed{
        {at("a.jpg"), 400, false,
         std::make_exception_ptr(
             FileError("Read", at("a.jpg"), QStringLiteral("Input/output error")))}};
    job.request.duplicateAction = DuplicateAction::skip;
    QSet<QString> readyFolders;
    // The comparison's own error, with its path and the system's words.
    EXPECT_THROW(
        copy_plan::planFile(job, source, at("a.jpg"), context(resumed), failed, readyFolders),
        FileError);
  }
  // A verdict counts for the length it compared: a partial copy that grew since is compared again.
  prepare(Holds::partial);
  const QList<PrefixVerdict> shorter{compared("a.jpg", 300)};
  EXPECT_EQ(plan(DuplicateAction::skip, context(false), shorter),
            (Expected{Action::checkPrefix, "a.jpg", 400}));
}

// A partial copy is continued only when its source was not changed after it was written, within
// 3 seconds; else the plan refuses to resume.
TEST_F(CopyPlanTest, APartialCopyOlderThanItsSourceIsNotContinued) {
  struct Case {
    qint64 copyTime;
    Action action;
  };
  const Case cases[] = {
      {sourceTime + 60 * second, Action::copy},
      {sourceTime - 2 * second, Action::copy},
      {sourceTime - 3 * second, Action::copy},
      {sourceTime - 5 * second, Action::resumeRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.copyTime - sourceTime);
    prepare(Holds::nothing);
    put(at("a.jpg"), sourceBytes().left(400), c.copyTime);
    const QList<PrefixVerdict> verdicts{compared("a.jpg", 400)};
    const Expected made = plan(DuplicateAction::rename, context(false), verdicts);
    EXPECT_EQ(made.action, c.action);
    EXPECT_EQ(made.name, "a.jpg");
    EXPECT_EQ(made.offset, c.action == Action::copy ? 400 : 0);
    EXPECT_EQ(copy_plan::canResumePartial(at("a.jpg"), source), c.action == Action::copy);
  }
  EXPECT_FALSE(copy_plan::canResumePartial(at("missing.jpg"), source));
}

TEST_F(CopyPlanTest, FreeNamesCountUpFromOneBesideTheName) {
  struct Case {
    QString path;
    QStringList taken;  // files, or folders when ending in "/"
    QString expected;
  };
  const Case cases[] = {
      {"a.jpg", {}, "a (1).jpg"},
      {"a.jpg", {"a.jpg", "a (1).jpg", "a (2).jpg"}, "a (3).jpg"},
      {"a.jpg", {"a (1).jpg/"}, "a (2).jpg"},  // a folder takes the name too
      {"a.jpg", {"a (2).jpg"}, "a (1).jpg"},
      {"README", {"README (1)"}, "README (2)"},
      {"IMG.tar.gz", {}, "IMG.tar (1).gz"},
      {"sub/b.CR3", {"sub/b (1).CR3"}, "sub/b (2).CR3"},
      // A name that starts with its only dot has no extension.
      {".DS_Store", {}, ".DS_Store (1)"},
      {"sub/.hidden", {"sub/.hidden (1)"}, "sub/.hidden (2)"},
      {".config.json", {}, ".config (1).json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    prepare(Holds::nothing);
    QDir().mkpath(QFileInfo(at(c.path)).absolutePath());
    for (const QString& name : c.taken) {
      if (name.endsWith(u'/')) {
        QDir().mkpath(at(name));
      } else {
        writeFile(at(name), "x");
      }
    }
    EXPECT_EQ(test::slashes(copy_plan::nextAvailableName(at(c.path))), at(c.expected));
  }
}

// Priming credits what a resumed run finds at the destination: a finished copy its whole length,
// a possible partial copy its length once its bytes are compared, an empty file nothing.
TEST_F(CopyPlanTest, PrimingCreditsWhatTheDestinationHolds) {
  struct Case {
    Holds holds;
    bool resumedRun;
    DuplicateAction action;
    bool complete;
    qint64 bytes;
    bool partial;  // the destination is to be compared before its bytes count
  };
  const Case cases[] = {
      {Holds::nothing, false, DuplicateAction::skip, false, 0, false},
      {Holds::empty, false, DuplicateAction::skip, false, 0, false},
      {Holds::empty, true, DuplicateAction::rename, false, 0, false},
      {Holds::partial, false, DuplicateAction::skip, false, 400, true},
      {Holds::partial, false, DuplicateAction::rename, false, 400, true},
      {Holds::partial, false, DuplicateAction::overwrite, false, 0, false},
      {Holds::partial, true, DuplicateAction::overwrite, false, 400, true},
      {Holds::complete, false, DuplicateAction::skip, true, sourceLength, false},
      // Counted as done, and then copied once more under a free name.
      {Holds::complete, false, DuplicateAction::rename, true, sourceLength, false},
      {Holds::complete, false, DuplicateAction::overwrite, false, 0, false},
      {Holds::complete, true, DuplicateAction::overwrite, true, sourceLength, false},
      {Holds::longer, false, DuplicateAction::skip, true, sourceLength, false},
      // Not this job's copy in a resumed run: copied under a free name.
      {Holds::longer, true, DuplicateAction::rename, false, 0, false},
      {Holds::longer, true, DuplicateAction::skip, true, sourceLength, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(nameOf(c.holds)) + (c.resumedRun ? ", resumed, " : ", first run, ") +
                 storedName(c.action).toStdString());
    prepare(c.holds);
    const Credit made = credit(c.action, context(c.resumedRun));
    EXPECT_EQ(made.complete, c.complete);
    EXPECT_EQ(made.bytes, c.bytes);
    EXPECT_EQ(made.partialTarget, c.partial ? at("a.jpg") : QString());
    EXPECT_FALSE(made.completeWhenEqual);
  }

  // A copy of the source's length with another time: compared over the whole length, then done.
  prepare(Holds::nothing);
  put(at("a.jpg"), sourceBytes(), sourceTime + 1'500'000);
  const Credit sameLength = credit(DuplicateAction::skip, context(true));
  EXPECT_FALSE(sameLength.complete);
  EXPECT_EQ(sameLength.bytes, sourceLength);
  EXPECT_EQ(sameLength.partialTarget, at("a.jpg"));
  EXPECT_TRUE(sameLength.completeWhenEqual);
  // Within the destination's granularity it is the finished copy.
  EXPECT_TRUE(credit(DuplicateAction::skip, context(true, 2 * second)).complete);

  // A destination folder that is missing is looked at once, and nothing in it.
  QDir(dst).removeRecursively();
  QHash<QString, bool> folderExists;
  const file_ops::FileStat info = file_ops::statPath(source);
  for (const QString& name : {QStringLiteral("x/a.jpg"), QStringLiteral("x/b.jpg")}) {
    const Credit none =
        copy_plan::creditFor(job, source, at(name), info, context(true), folderExists);
    EXPECT_EQ(none.bytes, 0);
  }
  EXPECT_EQ(folderExists, (QHash<QString, bool>{{at("x"), false}}));
  // A source that is not a file is credited nothing.
  prepare(Holds::complete);
  EXPECT_EQ(copy_plan::creditFor(job, source, at("a.jpg"), file_ops::FileStat{}, context(true),
                                 folderExists)
                .bytes,
            0);
}

}  // namespace
}  // namespace corvanta
