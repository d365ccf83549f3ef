// The filter lists' clean-up and the matching of a listed file against them.

#include "services/transfer/job_filters.h"

#include "platform/paths.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

TEST(JobFilters, ListsAreTrimmedLowerCasedAndFreeOfEmptiesAndRepeats) {
  struct Case {
    QStringList typed;
    QStringList extensions;  // as normalizeExtensions keeps them
    QStringList folders;     // as normalizeFolders keeps them
  };
  const Case cases[] = {
      {{}, {}, {}},
      {{"", "  ", "\t"}, {}, {}},
      {{" JPG ", ".jpg", "jpg", "", "Cr3"}, {".jpg", ".cr3"}, {"jpg", ".jpg", "cr3"}},
      {{" Thumbs", "thumbs", "", "MISC/sub"}, {".thumbs", ".misc/sub"}, {"thumbs", "misc/sub"}},
      // The first of each entry keeps its place.
      {{"arw", "JPG", "ARW"}, {".arw", ".jpg"}, {"arw", "jpg"}},
      // A dot is put in front of an extension only; a folder keeps its own.
      {{".hidden", "..x"}, {".hidden", "..x"}, {".hidden", "..x"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(job_filters::normalizeExtensions(c.typed), c.extensions)
        << c.typed.join(u'|').toStdString();
    EXPECT_EQ(job_filters::normalizeFolders(c.typed), c.folders)
        << c.typed.join(u'|').toStdString();
  }
}

TEST(JobFilters, AFilePassesByItsExtensionAndTheFoldersBelowTheSource) {
  JobRequest request;
  request.source = "/card";
  struct Case {
    QStringList include, exclude;
    QString file;
    bool passes;
  };
  const Case cases[] = {
      {{".jpg"}, {}, "/card/DCIM/IMG_1.JPG", true},
      {{".jpg"}, {}, "/card/README", false},
      {{".jpg"}, {}, "/card/archive.jpg.zip", false},
      {{}, {"thumbs"}, "/card/DCIM/THUMBS/a.jpg", false},
      {{}, {"thumbs"}, "/card/Thumbs/a.jpg", false},
      {{}, {"thumbs"}, "/card/DCIM/thumbs", true},  // a file named like the folder
      {{}, {"thumbs"}, "/card/a.jpg", true},
      {{}, {"misc/sub"}, "/card/misc/sub/a.jpg", true},  // separators never match
      // "\\" is an ordinary character of a POSIX folder name.
      {{}, {"thumbs"}, "/card/x\\thumbs/a.jpg", nativePathStyle == PathStyle::posix},
      {{".jpg"}, {"thumbs"}, "/card/thumbs/a.jpg", false},
      {{}, {}, "/card/anything", true},
      // Outside the source: only the file name is looked at.
      {{}, {"thumbs"}, "/elsewhere/thumbs/a.jpg", true},
  };
  request.skipSystemFiles = false;
  for (const Case& c : cases) {
    request.includeExtensions = c.include;
    request.excludeFolders = c.exclude;
    EXPECT_EQ(job_filters::passes(request, c.file), c.passes) << c.file.toStdString();
  }
}

TEST(JobFilters, WhatOperatingSystemsLeaveOnACardIsSkippedUnlessAllFilesAreAsked) {
  JobRequest request;
  request.source = "/card";
  const struct {
    const char* file;
    bool clutter;
  } cases[] = {
      {"/card/.Trashes/501/IMG_0001.JPG", true},
      {"/card/.Trash-1000/files/IMG_0002.JPG", true},
      {"/card/.Spotlight-V100/Store-V2/x", true},
      {"/card/.fseventsd/fseventsd-uuid", true},
      {"/card/.TemporaryItems/a.jpg", true},
      {"/card/System Volume Information/IndexerVolumeGuid", true},
      {"/card/$RECYCLE.BIN/S-1-5-21/$RABC.JPG", true},
      {"/card/$Recycle.Bin/a.jpg", true},
      {"/card/DCIM/.DS_Store", true},
      {"/card/DCIM/100CANON/Thumbs.db", true},
      {"/card/DCIM/desktop.ini", true},
      {"/card/DCIM/100CANON/._IMG_0001.JPG", true},
      {"/card/DCIM/100CANON/IMG_0001.JPG", false},
      {"/card/DCIM/100CANON/_IMG_0001.JPG", false},  // a camera's own name, not AppleDouble
      {"/card/DCIM/._", false},
      {"/card/DCIM/.Trashes", false},  // a file named like the folder
      {"/card/PRIVATE/M4ROOT/CLIP/C0001.MP4", false},
  };
  for (const auto& c : cases) {
    request.skipSystemFiles = true;
    EXPECT_EQ(job_filters::passes(request, QString::fromUtf8(c.file)), !c.clutter) << c.file;
    request.skipSystemFiles = false;
    EXPECT_TRUE(job_filters::passes(request, QString::fromUtf8(c.file))) << c.file;
  }
}

}  // namespace
}  // namespace corvanta
