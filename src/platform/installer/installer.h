#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

// Checking a downloaded installer's signature and starting it with elevated rights.
namespace corvanta {

// Verifies that a downloaded installer is signed by us and unaltered.
class InstallerVerifier {
public:
  virtual ~InstallerVerifier() = default;
  // Completes when the installer at `path`, downloaded from `downloadUrl`, carries a valid
  // signature; throws OperationError with signatureFailureDescription() otherwise. Where the
  // privileged side checks again, the signature is left beside the installer, at `path` + ".sig".
  virtual QCoro::Task<void> verify(const QString& path, const QUrl& downloadUrl) = 0;
};

// Starts a verified installer with elevated rights, detached from this process.
class InstallerLauncher {
public:
  virtual ~InstallerLauncher() = default;
  // Completes once the launcher process has been started (not waiting for the installer);
  // throws OperationError when it cannot be started.
  virtual QCoro::Task<void> launch(const QString& installerPath) = 0;
};

// What the platform's verifier trusts. On Windows the system's Authenticode trust decides and
// these are not used. Elsewhere the installer's SHA-256 digest must carry an Ed25519 signature,
// made with the private half of `publicKeyPem`, published as 64 raw bytes at the download
// address's path + ".sig"; `timeLimit` bounds fetching it.
struct InstallerTrust {
  QByteArray publicKeyPem;
  std::chrono::milliseconds timeLimit{30000};
};

// The file name of the program that runs pkexec on itself and waits for it, found among the
// helper programs (install_layout::helperProgramFolder; not used on Windows). Run by pkexec as
// root with `--install PACKAGE`, it checks the package's signature again on a copy only root can
// change, against the built-in key, and installs that copy (src/launcher/verified_install.h).
inline constexpr char installerLauncherProgram[] = "corvanta-installer-launcher";

// The platform's verifier and elevated launcher (installer_posix.cpp, installer_win.cpp). The
// launcher finds installerLauncherProgram in `programFolder`, by default the running program's
// helper folder.
std::unique_ptr<InstallerVerifier> makeInstallerVerifier(const InstallerTrust& trust);
std::unique_ptr<InstallerLauncher> makeInstallerLauncher(const QString& programFolder = QString());
#ifdef Q_OS_WIN
// Windows' launcher as the platform's starts it, but through the PowerShell program at
// `powershellProgram` in place of the system folder's (which the platform's always runs).
std::unique_ptr<InstallerLauncher> makePowershellInstallerLauncher(
    const QString& powershellProgram);
#endif

// --- Building blocks shared by the platforms (installer_command.cpp), pure where possible. ---

// "The installer's signature failed verification", with the reason when one is given.
QString signatureFailureDescription(const QString& reason = QString());

// The path as it goes into a PowerShell command: unchanged when made only of ASCII letters,
// digits and \ : . _ -; otherwise a single-quoted literal with every single quote doubled,
// counting the typographic ones (U+2018 to U+201B) that PowerShell also reads as quotes.
QString quoteIfNeeded(const QString& path);

// A program and its arguments, passed as a list, never through a shell.
struct LaunchCommand {
  QString program;
  QStringList arguments;
};

// Windows: PowerShell without the user's profile, with the execution policy bypassed for this run,
// running Start-Process on the installer with the run-as-administrator verb.
LaunchCommand powershellElevatedStart(const QString& installerPath);
// The installer is a Debian package (its name ends in ".deb", in any case).
bool isDebianPackage(const QString& installerPath);
// Elsewhere: pkexec runs the launcher program at `launcherPath` as root on the installer
// (`pkexec LAUNCHER --install PATH`), which installs a Debian package with apt-get over the
// installed version, bringing what it depends on, and runs any other installer itself.
LaunchCommand pkexecStart(const QString& launcherPath, const QString& installerPath);
// The command run by the launcher program at `launcherPath`, which waits for it: the launcher,
// then the command's program and arguments as its arguments.
LaunchCommand throughLauncher(const QString& launcherPath, const LaunchCommand& command);

// Starts the command detached (not waited for, not tied to this process); throws OperationError
// with the process error when it cannot be started.
void startDetached(const LaunchCommand& command);

}  // namespace corvanta
