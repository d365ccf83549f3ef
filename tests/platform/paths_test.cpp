/*
 * Pins down how the path functions treat Windows and POSIX paths, through tables of input and
 * expected text. The style is passed with each call, so both sets of rules run on whatever system
 * hosts the tests. In Windows style a slash counts as a separator and comes out as a backslash,
 * while in POSIX style a backslash is an ordinary character. The last test chains relativePath
 * into joinPath, which works only because their rules on separators fit together.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using S = PathStyle;

// Shared by two tests: for joinPath the fields are the folder and what is added to it, for
// relativePath the file and the source folder.
struct TwoArgCase {
  PathStyle style;
  const char16_t* first;
  const char16_t* second;
  const char16_t* expected;
};

// A separator that ends the first part is not doubled, but one that starts the second part is
// kept: "D:\Backup" and "/IMG_1.JPG" give two backslashes in a row. An empty part still gets its
// separator, so joining "" and a name yields a path that starts at the root.
TEST(Paths, Join) {
  const TwoArgCase cases[] = {
      {S::windows, u"D:\\Backup", u"IMG_1.JPG", u"D:\\Backup\\IMG_1.JPG"},
      {S::windows, u"D:/Backup", u"2024-03-07/IMG_1.JPG", u"D:\\Backup\\2024-03-07\\IMG_1.JPG"},
      {S::windows, u"D:\\Backup\\", u"IMG_1.JPG", u"D:\\Backup\\IMG_1.JPG"},
      {S::windows, u"E:\\", u"DCIM", u"E:\\DCIM"},
      {S::windows, u"", u"IMG_1.JPG", u"\\IMG_1.JPG"},
      {S::windows, u"D:\\Backup", u"", u"D:\\Backup\\"},
      {S::windows, u"D:\\Backup", u"\\IMG_1.JPG", u"D:\\Backup\\\\IMG_1.JPG"},
      {S::windows, u"D:\\Backup", u"/IMG_1.JPG", u"D:\\Backup\\\\IMG_1.JPG"},
      {S::posix, u"/media/backup", u"IMG_1.JPG", u"/media/backup/IMG_1.JPG"},
      {S::posix, u"/media/backup/", u"IMG_1.JPG", u"/media/backup/IMG_1.JPG"},
      {S::posix, u"/", u"DCIM", u"/DCIM"},
      {S::posix, u"", u"IMG_1.JPG", u"/IMG_1.JPG"},
      {S::posix, u"/media/backup", u"", u"/media/backup/"},
      {S::posix, u"/media/backup", u"/IMG_1.JPG", u"/media/backup//IMG_1.JPG"},
      // A backslash is part of a POSIX name, never a separator.
      {S::posix, u"/media/a\\b", u"c\\d.jpg", u"/media/a\\b/c\\d.jpg"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(joinPath(QString::fromUtf16(c.first), QString::fromUtf16(c.second), c.style),
              QString::fromUtf16(c.expected))
        << QString::fromUtf16(c.first).toStdString() << " + "
        << QString::fromUtf16(c.second).toStdString();
  }
}

// In each row stem followed by ext gives base, and ext includes its dot.
struct OneArgCase {
  PathStyle style;
  const char16_t* path;
  const char16_t* dir;
  const char16_t* base;
  const char16_t* ext;
  const char16_t* stem;
};

// The extension runs from the last dot of the last component, so "archive.tar.gz" gives ".gz" and
// the dot in "C:\a.d\README" gives none. A leading dot counts too, which leaves ".hidden" with an
// empty stem. The folder comes without its closing separator: "/b.jpg" and "b.jpg" both give "",
// so dirname cannot tell the root from no folder at all.
TEST(Paths, DirnameBasenameExtension) {
  const OneArgCase cases[] = {
      {S::windows, u"C:\\a\\b.jpg", u"C:\\a", u"b.jpg", u".jpg", u"b"},
      {S::windows, u"C:\\b.jpg", u"C:", u"b.jpg", u".jpg", u"b"},
      {S::windows, u"C:/a/b.jpg", u"C:\\a", u"b.jpg", u".jpg", u"b"},
      {S::windows, u"\\b.jpg", u"", u"b.jpg", u".jpg", u"b"},
      {S::windows, u"b.jpg", u"", u"b.jpg", u".jpg", u"b"},
      {S::windows, u"C:\\a\\.hidden", u"C:\\a", u".hidden", u".hidden", u""},
      {S::windows, u"C:\\a\\archive.tar.gz", u"C:\\a", u"archive.tar.gz", u".gz", u"archive.tar"},
      {S::windows, u"C:\\a\\name.", u"C:\\a", u"name.", u".", u"name"},
      {S::windows, u"C:\\a\\README", u"C:\\a", u"README", u"", u"README"},
      {S::windows, u"C:\\a.d\\README", u"C:\\a.d", u"README", u"", u"README"},
      {S::windows, u"C:\\a\\", u"C:\\a", u"", u"", u""},
      {S::posix, u"/a/b.jpg", u"/a", u"b.jpg", u".jpg", u"b"},
      {S::posix, u"/b.jpg", u"", u"b.jpg", u".jpg", u"b"},
      {S::posix, u"b.jpg", u"", u"b.jpg", u".jpg", u"b"},
      {S::posix, u"/a/.hidden", u"/a", u".hidden", u".hidden", u""},
      {S::posix, u"/a/archive.tar.gz", u"/a", u"archive.tar.gz", u".gz", u"archive.tar"},
      {S::posix, u"/a/name.", u"/a", u"name.", u".", u"name"},
      {S::posix, u"/a.d/README", u"/a.d", u"README", u"", u"README"},
      {S::posix, u"/a\\b/c\\d.jpg", u"/a\\b", u"c\\d.jpg", u".jpg", u"c\\d"},
  };
  for (const auto& c : cases) {
    const QString path = QString::fromUtf16(c.path);
    // Names the path in a failure of any of the four checks below.
    SCOPED_TRACE(path.toStdString());
    EXPECT_EQ(dirname(path, c.style), QString::fromUtf16(c.dir));
    EXPECT_EQ(basename(path, c.style), QString::fromUtf16(c.base));
    EXPECT_EQ(extension(path, c.style), QString::fromUtf16(c.ext));
    EXPECT_EQ(basenameWithoutExt(path, c.style), QString::fromUtf16(c.stem));
  }
}

// Separators are made alike before comparing, and the source may end in one or not:
// "E:/DCIM/100CANON/IMG_1.JPG" under "E:\DCIM\" gives "100CANON\IMG_1.JPG". Because a file outside
// the source keeps only its name, two such files from different folders can get the same result.
TEST(Paths, RelativePath) {
  const TwoArgCase cases[] = {
      {S::windows, u"E:\\DCIM\\100CANON\\IMG_1.JPG", u"E:\\", u"DCIM\\100CANON\\IMG_1.JPG"},
      {S::windows, u"E:\\DCIM\\100CANON\\IMG_1.JPG", u"E:\\DCIM", u"100CANON\\IMG_1.JPG"},
      {S::windows, u"E:\\DCIM\\100CANON\\IMG_1.JPG", u"E:/", u"DCIM\\100CANON\\IMG_1.JPG"},
      {S::windows, u"E:/DCIM/100CANON/IMG_1.JPG", u"E:\\DCIM\\", u"100CANON\\IMG_1.JPG"},
      // Not under the source (case-sensitive): the file name alone.
      {S::windows, u"E:\\DCIM\\100CANON\\IMG_1.JPG", u"e:\\dcim", u"IMG_1.JPG"},
      {S::windows, u"F:\\other\\IMG_1.JPG", u"E:\\DCIM", u"IMG_1.JPG"},
      {S::posix, u"/media/card/DCIM/100CANON/IMG_1.JPG", u"/media/card",
       u"DCIM/100CANON/IMG_1.JPG"},
      {S::posix, u"/media/card/DCIM/100CANON/IMG_1.JPG", u"/media/card/",
       u"DCIM/100CANON/IMG_1.JPG"},
      {S::posix, u"/media/card/DCIM/100CANON/IMG_1.JPG", u"/media/card/DCIM",
       u"100CANON/IMG_1.JPG"},
      {S::posix, u"/media/card/DCIM/IMG_1.JPG", u"/media/CARD", u"IMG_1.JPG"},
      // A POSIX backslash is no separator, so it does not make the path lie under the source.
      {S::posix, u"/media/card/DCIM/IMG_1.JPG", u"\\media\\card", u"IMG_1.JPG"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(relativePath(QString::fromUtf16(c.first), QString::fromUtf16(c.second), c.style),
              QString::fromUtf16(c.expected))
        << QString::fromUtf16(c.first).toStdString() << " under "
        << QString::fromUtf16(c.second).toStdString();
  }
}

TEST(Paths, MirrorLayoutJoinsDestinationAndRelativePath) {
  // D:/Backup mirrored from E:/ puts E:\DCIM\100CANON\IMG_1.JPG under D:\Backup\DCIM\100CANON.
  const QString relative = relativePath(QStringLiteral("E:\\DCIM\\100CANON\\IMG_1.JPG"),
                                        QStringLiteral("E:/"), S::windows);
  // The relative path has no leading separator. With one, joinPath would keep it and the result
  // would hold a double backslash.
  EXPECT_EQ(joinPath(QStringLiteral("D:/Backup"), relative, S::windows),
            QStringLiteral("D:\\Backup\\DCIM\\100CANON\\IMG_1.JPG"));
}

}  // namespace
}  // namespace corvanta
