/*
 * Checks one question, whether a path is a folder or lies inside it, against real folders and
 * links, since the answer depends on where links lead. One tree is built first and the table then
 * asks about it under many spellings, including paths that do not exist yet.
 */
#include "platform/fs/path_inside.h"

#include "support/files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

TEST(PathInside, APathIsInsideAFolderWhateverItsSpelling) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString root = dir.path();
  const QString card = root + "/card";
  ASSERT_TRUE(QDir().mkpath(card + "/DCIM/100CANON"));
  // The name begins with "card", so a plain prefix comparison would count it as inside.
  ASSERT_TRUE(QDir().mkpath(root + "/card2"));
  ASSERT_TRUE(QDir().mkpath(root + "/elsewhere"));
  // A link to the card, a link into it, and a link whose ".." leads back up inside it.
  ASSERT_TRUE(QFile::link(card, root + "/cardLink"));
  ASSERT_TRUE(QFile::link(card + "/DCIM", root + "/intoCard"));
  // Used as deep/../../backup: the link leads to card/DCIM/100CANON, the first step up gives DCIM,
  // the second gives card, and the result is card/backup. Folding the text first would end above
  // the temporary folder.
  ASSERT_TRUE(QFile::link(card + "/DCIM/100CANON", root + "/deep"));
  // Its path begins with the card's, yet what lies behind it is in elsewhere.
  ASSERT_TRUE(QFile::link(root + "/elsewhere", card + "/DCIM/out"));

#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
  const bool namesIgnoreCase = true;
#else
  const bool namesIgnoreCase = false;
#endif
  struct Case {
    const char* name;
    QString path;
    QString folder;
    bool inside;
  };
  const Case cases[] = {
      {"equal", card, card, true},
      {"equal, with a trailing slash", card + "/", card, true},
      {"inside", card + "/DCIM", card, true},
      {"inside, not made yet", card + "/backup/2024/March", card, true},
      {"inside through ..", card + "/DCIM/../DCIM/x", card, true},
      {"inside through . and //", card + "/./DCIM//x", card, true},
      {"a link to the folder", root + "/cardLink/backup", card, true},
      {"a link into the folder", root + "/intoCard/backup", card, true},
      {"the folder named through a link", card + "/DCIM", root + "/cardLink", true},
      // The link is followed before its "..": deep/.. is DCIM, not the temporary folder.
      {"a link, then ..", root + "/deep/../../backup", card, true},
      {"a relative path", QDir::current().relativeFilePath(card + "/x"), card, true},
      {"a sibling with the same first letters", root + "/card2", card, false},
      {"inside that sibling", root + "/card2/DCIM", card, false},
      {"the folder holding it", root, card, false},
      {"out through ..", card + "/../elsewhere", card, false},
      {"a link inside that leads out", card + "/DCIM/out/backup", card, false},
      {"another case", root + "/CARD/x", card, namesIgnoreCase},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(file_ops::isSameOrInside(c.path, c.folder), c.inside)
        << c.name << ": " << c.path.toStdString() << " in " << c.folder.toStdString();
  }
}

}  // namespace
}  // namespace corvanta
