// Where a card's import starts: its root as the platform writes it, and the first camera folder
// that exists below it, over real folders.

#include "services/cards/card_roots.h"

#include "support/platform.h"
#include "support/run_task.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

// The Windows style trims the text, turns slashes into backslashes and ends a bare drive with one,
// so "E:" becomes "E:\". Letter case and doubled backslashes stay, a longer path gets no closing
// backslash, and "E :" is not taken for a drive. The POSIX style only trims, since a backslash may
// be part of a name there.
TEST(CardRoots, NormalizeRootOnWindowsAndElsewhere) {
  const struct {
    const char* path;
    PathStyle style;
    const char* expected;
  } cases[] = {
      {"E:", PathStyle::windows, "E:\\"},
      {"E:/", PathStyle::windows, "E:\\"},
      {"  e:/DCIM/100  ", PathStyle::windows, "e:\\DCIM\\100"},
      {"E:\\", PathStyle::windows, "E:\\"},
      {"E :", PathStyle::windows, "E :"},
      {"E:\\\\DCIM", PathStyle::windows, "E:\\\\DCIM"},
      {" /media/ana/EOS_DIGITAL ", PathStyle::posix, "/media/ana/EOS_DIGITAL"},
      {"/media/ana/back\\slash/", PathStyle::posix, "/media/ana/back\\slash/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(card_roots::normalizeRoot(QString::fromUtf8(c.path), c.style),
              QString::fromUtf8(c.expected))
        << c.path;
  }
}

TEST(CardRoots, BestImportRootTakesTheFirstCameraFolderInOrder) {
  QTemporaryDir dir;
  const auto card = [&dir](const QString& name, const QStringList& folders) {
    const QString root = dir.filePath(name);
    for (const QString& folder : folders) {
      QDir().mkpath(root + u'/' + folder);
    }
    QDir().mkpath(root);
    return root;
  };
  const QString both =
      card(QStringLiteral("both"), {QStringLiteral("PRIVATE"), QStringLiteral("DCIM")});
  const QString avchd =
      card(QStringLiteral("avchd"), {QStringLiteral("AVCHD"), QStringLiteral("MISC")});
  const QString none = card(QStringLiteral("none"), {QStringLiteral("Photos")});
  EXPECT_EQ(test::slashes(test::runTask(card_roots::bestImportRoot(both))),
            both + QStringLiteral("/DCIM"));
  EXPECT_EQ(
      test::slashes(test::runTask(card_roots::bestImportRoot(QStringLiteral("  ") + avchd + u' '))),
      avchd + QStringLiteral("/AVCHD"));
  EXPECT_EQ(test::slashes(test::runTask(card_roots::bestImportRoot(none))), none);
  // On Windows the root is normalized first; a drive that is not there has none of the folders.
  EXPECT_EQ(test::runTask(card_roots::bestImportRoot(QStringLiteral("Q:"), PathStyle::windows)),
            QStringLiteral("Q:\\"));
}

}  // namespace
}  // namespace corvanta
