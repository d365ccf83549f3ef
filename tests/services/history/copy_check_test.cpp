// The check of the verified copies the history records under a folder, as any front end runs it.

#include "services/history/copy_check.h"

#include "support/files.h"
#include "support/run_task.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

QString digestOf(const QByteArray& content) {
  return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
}

// Intact, changed in content, changed in length, missing and unreadable copies, and one outside
// the folder: each is told apart, the progress counts every copy checked under the folder with its
// recorded length, in order, and ends at the totals.
TEST(CopyCheckTest, TellsEachCopyApartAndReportsProgressAfterEach) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString archive = dir.filePath("archive");
  const QByteArray content = "recorded content";
  struct Copy {
    const char* name;
    QByteArray onDisk;  // empty: none
  };
  const Copy copies[] = {
      {"intact.jpg", content},
      {"content.jpg", QByteArray("recorded CONTENT")},  // the same length
      {"length.jpg", content + "!"},
      {"missing.jpg", QByteArray()},
      {"folder.jpg", QByteArray()},  // a folder where the copy was: it cannot be read
  };
  const ImportHistory history(dir.filePath("data/import_history.sqlite3"));
  QList<ImportRecord> records;
  for (const Copy& copy : copies) {
    const QString path = archive + "/" + copy.name;
    if (!copy.onDisk.isEmpty()) {
      test::writeFile(path, copy.onDisk);
    }
    records.append({copy.name,
                    content.size(),
                    1'700'000'000'000'000,
                    path,
                    digestOf(content),
                    1'700'000'000'000,
                    {}});
  }
  ASSERT_TRUE(QDir().mkpath(archive + "/folder.jpg"));
  test::writeFile(dir.filePath("elsewhere/other.jpg"), content);
  records.append({"other.jpg",
                  content.size(),
                  1'700'000'000'000'000,
                  dir.filePath("elsewhere/other.jpg"),
                  digestOf(content),
                  1'700'000'000'000,
                  {}});
  ASSERT_TRUE(history.write({"job", "/media/card", archive, "uuid:1", "CARD"}, records));

  QList<CopyCheckProgress> progress;
  const auto report = [&progress](const CopyCheckProgress& done) { progress.append(done); };
  const CopiesChecked checked = test::runTask(checkVerifiedCopies(history, archive, report));

  EXPECT_TRUE(checked.historyFailure.isEmpty()) << checked.historyFailure.toStdString();
  const qint64 length = content.size();
  EXPECT_EQ(checked.files, 5);
  EXPECT_EQ(checked.bytes, 5 * length);
  EXPECT_EQ(checked.intact, 1);
  QMap<QString, CheckedCopy> problems;
  for (const CheckedCopy& problem : checked.problems) {
    problems.insert(QFileInfo(problem.copy.copyPath).fileName(), problem);
  }
  ASSERT_EQ(problems.keys(),
            (QStringList{"content.jpg", "folder.jpg", "length.jpg", "missing.jpg"}));
  EXPECT_EQ(problems["content.jpg"].state, CopyState::changed);
  EXPECT_EQ(problems["content.jpg"].foundSize, std::nullopt);
  EXPECT_EQ(problems["length.jpg"].state, CopyState::changed);
  EXPECT_EQ(problems["length.jpg"].foundSize, length + 1);
  EXPECT_EQ(problems["missing.jpg"].state, CopyState::missing);
  EXPECT_EQ(problems["folder.jpg"].state, CopyState::unreadable);
  EXPECT_FALSE(problems["folder.jpg"].reason.isEmpty());

  ASSERT_EQ(progress.size(), 5);
  for (qsizetype i = 0; i < progress.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(progress[i].filesDone, i + 1);
    EXPECT_EQ(progress[i].files, 5);
    EXPECT_EQ(progress[i].bytesDone, (i + 1) * length);
    EXPECT_EQ(progress[i].bytes, 5 * length);
  }
}

// A history that cannot be read checks nothing and says why; one that does not exist holds no
// copies.
TEST(CopyCheckTest, AnUnreadableHistoryChecksNothingAndSaysWhy) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  int reports = 0;
  const auto report = [&reports](const CopyCheckProgress&) { ++reports; };

  const ImportHistory none(dir.filePath("none.sqlite3"));
  const CopiesChecked empty = test::runTask(checkVerifiedCopies(none, dir.path(), report));
  EXPECT_TRUE(empty.historyFailure.isEmpty());
  EXPECT_EQ(empty.files, 0);

  // A folder where the database would be: SQLite cannot open it, nor set it aside.
  ASSERT_TRUE(QDir().mkpath(dir.filePath("folder.sqlite3")));
  const ImportHistory unreadable(dir.filePath("folder.sqlite3"));
  const CopiesChecked checked = test::runTask(checkVerifiedCopies(unreadable, dir.path(), report));
  EXPECT_FALSE(checked.historyFailure.isEmpty());
  EXPECT_EQ(checked.files, 0);
  EXPECT_EQ(reports, 0);
}

}  // namespace
}  // namespace corvanta
