/*
 * Checks how an installer is started with raised rights and how its verifier refuses unusable
 * keys. The command tests go from text to process: first the quoting of a path, then the program
 * and argument list built around it, then a real start of such a list. Only the PowerShell command
 * embeds the path in command text, so quoting matters there; the other starts hand it over as an
 * argument of its own. Failures are expected as OperationError and told apart by how their
 * description begins.
 */
#include "platform/installer.h"

#include "platform/operation_error.h"
#include "support/run_task.h"
#include "support/signing_key.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

TEST(InstallerCommandTest, QuoteIfNeededLeavesPlainPathsAndQuotesTheRest) {
  // Inside PowerShell single quotes nothing expands, so $, ` and ; stay as they are and only quote
  // characters are doubled. PowerShell also reads the typographic quotes U+2018 to U+201B as
  // single quotes, so they need doubling too. A forward slash or an accented letter is already
  // enough to cause quoting, and an empty path must give '' so that an argument remains.
  const std::pair<QString, QString> cases[] = {
      {QStringLiteral(R"(C:\Users\ann\AppData\Local\Temp\corvanta_update_a1B2\setup-2.0.exe)"),
       QStringLiteral(R"(C:\Users\ann\AppData\Local\Temp\corvanta_update_a1B2\setup-2.0.exe)")},
      {QStringLiteral(R"(C:\Temp\my setup.exe)"), QStringLiteral(R"('C:\Temp\my setup.exe')")},
      {QStringLiteral(R"(C:\O'Brien\setup.exe)"), QStringLiteral(R"('C:\O''Brien\setup.exe')")},
      {QStringLiteral("C:\\a\u2018b\u2019c\u201Ad\u201Be.exe"),
       QStringLiteral("'C:\\a\u2018\u2018b\u2019\u2019c\u201A\u201Ad\u201B\u201Be.exe'")},
      {QStringLiteral(R"(C:\$env:TEMP\x.exe)"), QStringLiteral(R"('C:\$env:TEMP\x.exe')")},
      {QStringLiteral(R"(C:\a`b\x.exe)"), QStringLiteral(R"('C:\a`b\x.exe')")},
      {QStringLiteral(R"(C:\a;calc.exe)"), QStringLiteral(R"('C:\a;calc.exe')")},
      {QStringLiteral(R"(C:\a"b\x.exe)"), QStringLiteral(R"('C:\a"b\x.exe')")},
      {QStringLiteral(R"(C:\a'; Remove-Item x; '\x.exe)"),
       QStringLiteral(R"('C:\a''; Remove-Item x; ''\x.exe')")},
      {QStringLiteral("C:\\caf\u00E9\\x.exe"), QStringLiteral("'C:\\caf\u00E9\\x.exe'")},
      {QStringLiteral("/tmp/x.exe"), QStringLiteral("'/tmp/x.exe'")},
      {QString(), QStringLiteral("''")},
  };
  for (const auto& [path, quoted] : cases) {
    EXPECT_EQ(quoteIfNeeded(path), quoted) << qPrintable(path);
  }
}

TEST(InstallerCommandTest, TheElevatedStartsPassThePathAsOneArgument) {
  const QString path = QStringLiteral(R"(C:\Temp\it's here\setup.exe)");
  const LaunchCommand windows = powershellElevatedStart(path);
  EXPECT_EQ(windows.program, u"powershell");
  EXPECT_EQ(
      windows.arguments,
      (QStringList{QStringLiteral("-NoProfile"), QStringLiteral("-ExecutionPolicy"),
                   QStringLiteral("Bypass"), QStringLiteral("-Command"),
                   QStringLiteral(
                       R"(Start-Process -FilePath 'C:\Temp\it''s here\setup.exe' -Verb RunAs)")}));

  // pkexec gets the path raw: quotes added here would become part of the file name.
  const LaunchCommand posix = pkexecStart(QStringLiteral("/tmp/a b/$(x);`y`/setup"));
  EXPECT_EQ(posix.program, u"pkexec");
  EXPECT_EQ(posix.arguments, QStringList{QStringLiteral("/tmp/a b/$(x);`y`/setup")});
}

TEST(InstallerCommandTest, StartDetachedPassesArgumentsUnchangedAndReportsFailures) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  // No shell sees the argument: every character of the name reaches the program as it is.
  const QString target = temp.path() + QStringLiteral("/it's a \"name\" $(echo x);`y` *");
  startDetached({QStringLiteral("touch"), {target}});
  // The program runs detached, so the file may appear only after the call has returned; poll for
  // it, for at most 20 seconds.
  const QDeadlineTimer deadline(20000);
  while (!QFileInfo::exists(target) && !deadline.hasExpired()) {
    QThread::msleep(10);
  }
  EXPECT_TRUE(QFileInfo::exists(target));
  // A single entry shows that the name was not split at its spaces into several files.
  EXPECT_EQ(QDir(temp.path()).entryList(QDir::Files).size(), 1);

  try {
    startDetached({QStringLiteral("corvanta-no-such-program"), {target}});
    ADD_FAILURE() << "a missing program started";
  } catch (const OperationError& error) {
    EXPECT_TRUE(error.description().startsWith(u"Could not start corvanta-no-such-program"))
        << qPrintable(error.description());
  }
}

TEST(InstallerVerifierTest, AKeyThatIsNotEd25519FailsVerification) {
  QTemporaryDir temp;
  ASSERT_TRUE(temp.isValid());
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> ec(
      EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"), &EVP_PKEY_free);
  const QByteArray ecKey = test::SigningKey::publicKeyPemOf(ec.get());
  // Makes sure the third case is a real PEM public key of another type, not just more text that
  // cannot be parsed.
  ASSERT_TRUE(ecKey.startsWith("-----BEGIN PUBLIC KEY-----"));
  for (const QByteArray& pem : {QByteArray(), QByteArray("not a key"), ecKey}) {
    const auto verifier = makeInstallerVerifier({pem, std::chrono::milliseconds(200)});
    try {
      test::runTask(verifier->verify(temp.filePath(QStringLiteral("setup.exe")),
                                     QUrl(QStringLiteral("http://127.0.0.1:9/setup.exe"))));
      ADD_FAILURE() << "verified with " << pem.constData();
    } catch (const OperationError& error) {
      EXPECT_TRUE(error.description().startsWith(u"The installer's signature failed verification"))
          << qPrintable(error.description());
    }
  }
}

}  // namespace
}  // namespace corvanta
