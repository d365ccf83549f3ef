// The privileged side of an update, `corvanta-installer-launcher --install PACKAGE`, run as the
// test's own user: its private folder is made under the test's folder and it trusts the test's
// key (the seams pkexec never passes on). A stand-in apt-get, first on the search path, records
// what it was asked to install and what that file held at that moment.
#include "platform/installer/installer.h"
#include "platform/paths.h"
#include "support/files.h"
#include "support/signing_key.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace corvanta {
namespace {

const QByteArray package = "!<arch>\ndebian-binary   the new version's package";

// googletest builds this fixture anew for each test, so folders, key and records do not carry over
// from one test to the next. Within one test they are shared by all calls of install().
class VerifiedInstallTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(temp.isValid());
    for (const QString& folder : {binFolder(), downloads(), privateBase()}) {
      ASSERT_TRUE(QDir().mkpath(folder));
    }
    // Each argument followed by a NUL byte, then a copy of the file it was given last.
    test::writeFile(binFolder() + QStringLiteral("/apt-get"),
                    "#!/bin/sh\n"
                    "for last; do :; done\n"
                    "cp \"$last\" \"$0.installed\"\n"
                    "stat -c '%a %u' \"$(dirname \"$last\")\" > \"$0.folder\"\n"
                    "printf '%s\\0' \"$@\" > \"$0.record\"\n");
    // Without the execute bit the search of PATH would pass over this file and could reach the
    // system's real apt-get.
    ASSERT_TRUE(QFile::setPermissions(binFolder() + QStringLiteral("/apt-get"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  }

  QString binFolder() const { return temp.filePath(QStringLiteral("bin")); }
  QString downloads() const { return temp.filePath(QStringLiteral("downloads")); }
  QString privateBase() const { return temp.filePath(QStringLiteral("private")); }
  // The script writes beside itself by adding a suffix to "$0", so these names must match the ones
  // in its text. A missing record means that apt-get was never run.
  QString aptRecord() const { return binFolder() + QStringLiteral("/apt-get.record"); }
  QString aptInstalled() const { return binFolder() + QStringLiteral("/apt-get.installed"); }

  // Runs the privileged side on the package; gives its exit status and its messages.
  std::pair<int, QByteArray> install(const QString& packagePath, bool underPkexec = false) const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PATH"),
                       binFolder() + u':' + environment.value(QStringLiteral("PATH")));
    environment.insert(QStringLiteral("CORVANTA_INSTALLER_PUBLIC_KEY"),
                       QString::fromLatin1(key.publicKeyPem()));
    environment.insert(QStringLiteral("CORVANTA_INSTALLER_PRIVATE_BASE"), privateBase());
    // pkexec sets this variable for the program it runs, so setting it by hand puts the launcher
    // in that role without root rights.
    if (underPkexec) {
      environment.insert(QStringLiteral("PKEXEC_UID"), QString::number(::getuid()));
    }
    QProcess launcher;
    launcher.setProcessEnvironment(environment);
    launcher.setProcessChannelMode(QProcess::MergedChannels);
    launcher.start(joinPath(QStringLiteral(CORVANTA_PROGRAMS_DIR),
                            QString::fromLatin1(installerLauncherProgram)),
                   {QStringLiteral("--install"), packagePath});
    EXPECT_TRUE(launcher.waitForFinished(30000));
    // A crash has no usable exit code; -1 stands for it and matches none of the statuses the tests
    // expect.
    return {launcher.exitStatus() == QProcess::NormalExit ? launcher.exitCode() : -1,
            launcher.readAll()};
  }

  QStringList aptArguments() const {
    QStringList arguments;
    // A NUL cannot occur inside an argument, so the split is exact even for spaces and line
    // breaks. For a record of install NUL -y NUL it gives "install", "-y" and an empty piece,
    // which is dropped below.
    for (const QByteArray& argument : test::readFile(aptRecord()).split('\0')) {
      arguments << QString::fromUtf8(argument);
    }
    arguments.removeLast();  // after the last NUL
    return arguments;
  }

  QStringList privateEntries() const {
    return QDir(privateBase()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  }

  QTemporaryDir temp;
  test::SigningKey key;
};

TEST_F(VerifiedInstallTest, ASignedPackageIsInstalledFromARootOnlyCopyThatIsRemovedAfterwards) {
  const QString path =
      test::writeFile(downloads() + QStringLiteral("/corvanta_2.0.0_amd64.deb"), package);
  test::writeFile(path + QStringLiteral(".sig"), key.signInstaller(package));
  const auto [status, output] = install(path);
  ASSERT_EQ(status, 0) << output.toStdString();

  const QStringList arguments = aptArguments();
  // Must end the test on failure, since arguments[3] is read below.
  ASSERT_EQ(arguments.size(), 4);
  EXPECT_EQ(arguments.mid(0, 3), (QStringList{QStringLiteral("install"), QStringLiteral("-y"),
                                              QStringLiteral("--reinstall")}));
  // The copy, never the file in the user's folder.
  const QString copy = arguments[3];
  EXPECT_TRUE(copy.startsWith(privateBase() + QStringLiteral("/corvanta-update-")))
      << qPrintable(copy);
  EXPECT_TRUE(copy.endsWith(QStringLiteral("/corvanta_2.0.0_amd64.deb"))) << qPrintable(copy);
  EXPECT_EQ(test::readFile(aptInstalled()), package);
  // Its folder is the launcher's user's alone (root's under pkexec).
  EXPECT_EQ(test::readFile(binFolder() + QStringLiteral("/apt-get.folder")),
            "700 " + QByteArray::number(::geteuid()) + "\n");
  EXPECT_EQ(privateEntries(), QStringList());
  EXPECT_EQ(test::readFile(path), package);
}

TEST_F(VerifiedInstallTest, AnyOtherSignedInstallerRunsAsItsOwnCopy) {
  const QString marker = temp.filePath(QStringLiteral("ran"));
  const QByteArray script = "#!/bin/sh\necho \"$0\" > '" + marker.toUtf8() + "'\n";
  const QString path = test::writeFile(downloads() + QStringLiteral("/setup.run"), script);
  test::writeFile(path + QStringLiteral(".sig"), key.signInstaller(script));
  // Written without execute permission, as the download is.
  ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
  const auto [status, output] = install(path);
  ASSERT_EQ(status, 0) << output.toStdString();
  // The marker is complete and the copy gone as soon as the launcher ends, so the launcher has to
  // wait for the installer it starts.
  const QString ran = QString::fromUtf8(test::readFile(marker).trimmed());
  EXPECT_TRUE(ran.startsWith(privateBase() + QStringLiteral("/corvanta-update-")))
      << qPrintable(ran);
  EXPECT_FALSE(QFileInfo::exists(aptRecord()));
  EXPECT_EQ(privateEntries(), QStringList());
}

TEST_F(VerifiedInstallTest, APackageItCannotCheckItselfInstallsNothing) {
  const test::SigningKey otherKey;
  const QString good = test::writeFile(downloads() + QStringLiteral("/good.deb"), package);
  test::writeFile(good + QStringLiteral(".sig"), key.signInstaller(package));
  struct Case {
    const char* name;
    // Called in the loop, not while the table is built, so each file is made just before its run
    // and a failure inside it is reported under the case's name.
    std::function<QString()> make;  // gives the package's path
    bool underPkexec;
    // In this table 3 goes with a signature that does not hold and 1 with a file that is not a
    // plain one. The last row depends on the user: root can make the copy and then fails on the
    // key with 3, others fail earlier with 1.
    int status;
  };
  // Content and signature are given apart so that they can disagree. With std::nullopt no .sig
  // file is written at all.
  auto packageWith = [this](const char* name, const QByteArray& content,
                            const std::optional<QByteArray>& signature) {
    const QString path = test::writeFile(downloads() + u'/' + QString::fromUtf8(name), content);
    if (signature) {
      test::writeFile(path + QStringLiteral(".sig"), *signature);
    }
    return path;
  };
  const Case cases[] = {
      {"swapped after signing",
       [&] { return packageWith("a.deb", package + "!", key.signInstaller(package)); }, false, 3},
      {"signed by another key",
       [&] { return packageWith("b.deb", package, otherKey.signInstaller(package)); }, false, 3},
      {"no signature", [&] { return packageWith("c.deb", package, std::nullopt); }, false, 3},
      {"a signature of the wrong size",
       [&] { return packageWith("d.deb", package, key.signInstaller(package).left(63)); }, false,
       3},
      {"a signature of the bytes, not the digest",
       [&] { return packageWith("e.deb", package, key.signDigest(package)); }, false, 3},
      {"a link to a signed package",
       [&] {
         const QString link = downloads() + QStringLiteral("/f.deb");
         QFile::link(good, link);
         // Signs the bytes the link leads to, so the signature would hold if the link were
         // followed.
         test::writeFile(link + QStringLiteral(".sig"), key.signInstaller(package));
         return link;
       },
       false, 1},
      {"a FIFO",
       [&] {
         const QString fifo = downloads() + QStringLiteral("/g.deb");
         // Opening a FIFO for reading normally blocks until a writer comes, and none does here. A
         // launcher that waited would run into the 30 second limit of install().
         EXPECT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
         test::writeFile(fifo + QStringLiteral(".sig"), key.signInstaller(package));
         return fifo;
       },
       false, 1},
      // Under pkexec the test's key is not trusted (and the copy goes to the system's folder).
      {"the test's key under pkexec", [&] { return good; }, true, ::geteuid() == 0 ? 3 : 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = c.make();
    const auto [status, output] = install(path, c.underPkexec);
    EXPECT_EQ(status, c.status) << output.toStdString();
    EXPECT_TRUE(output.contains("nothing was installed")) << output.toStdString();
    // The cases share one record and one private folder, so a leftover shows up first in the case
    // that made it and then in those after it.
    EXPECT_FALSE(QFileInfo::exists(aptRecord()));
    EXPECT_EQ(privateEntries(), QStringList());
  }
}

}  // namespace
}  // namespace corvanta
