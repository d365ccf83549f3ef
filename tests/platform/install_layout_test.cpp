/*
 * Checks where the assets, helper programs and modules are looked for, given the folder the
 * program runs from.
 */
#include "platform/install_layout.h"
#include "support/platform.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

TEST(InstallLayout, FilesLieBesideABuildAndFollowThePrefixWhenInstalled) {
  struct Case {
    QString programFolder;
    bool installed;
    QString assets;
    QString helpers;
    QString modules;
  };
  // For /tmp/root/usr/local/bin/ the prefix is /tmp/root/usr/local, with or without the last
  // slash, and share, libexec and lib hang below it. The folder binaries only begins like bin, so
  // it counts as a build and its files lie in the folder itself.
  const Case cases[] = {
      {QStringLiteral("/usr/bin"), true, QStringLiteral("/usr/share/corvanta/assets"),
       QStringLiteral("/usr/libexec/corvanta"), QStringLiteral("/usr/lib/corvanta/modules")},
      {QStringLiteral("/tmp/root/usr/local/bin/"), true,
       QStringLiteral("/tmp/root/usr/local/share/corvanta/assets"),
       QStringLiteral("/tmp/root/usr/local/libexec/corvanta"),
       QStringLiteral("/tmp/root/usr/local/lib/corvanta/modules")},
      {QStringLiteral("/home/ana/corvanta/build/release"), false,
       QStringLiteral("/home/ana/corvanta/build/release/assets"),
       QStringLiteral("/home/ana/corvanta/build/release"),
       QStringLiteral("/home/ana/corvanta/build/release/modules")},
      {QStringLiteral("/home/ana/binaries"), false, QStringLiteral("/home/ana/binaries/assets"),
       QStringLiteral("/home/ana/binaries"), QStringLiteral("/home/ana/binaries/modules")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.programFolder.toStdString());
    EXPECT_EQ(install_layout::isInstalled(c.programFolder), c.installed);
    // The expected paths are written with forward slashes, so the results pass through
    // test::slashes before they are compared.
    EXPECT_EQ(test::slashes(install_layout::assetsFolder(c.programFolder)), c.assets);
    EXPECT_EQ(test::slashes(install_layout::helperProgramFolder(c.programFolder)), c.helpers);
    EXPECT_EQ(test::slashes(install_layout::moduleFolder(c.programFolder)), c.modules);
  }
}

}  // namespace
}  // namespace corvanta
