#include "platform/installer/installer.h"

#include "platform/fs/io_pool.h"
#include "platform/operation_error.h"

#include <windows.h>

#include <softpub.h>
#include <wintrust.h>

#include <string>
#include <utility>

namespace corvanta {

namespace {

// Authenticode: the file must carry a valid signature from a trusted certificate chain and must
// not have been altered since signing. Gives the trust provider's result (0 when trusted).
LONG verifyAuthenticode(const QString& path) {
  const std::wstring file = path.toStdWString();
  WINTRUST_FILE_INFO fileInfo{};
  fileInfo.cbStruct = sizeof(fileInfo);
  fileInfo.pcwszFilePath = file.c_str();

  WINTRUST_DATA data{};
  data.cbStruct = sizeof(data);
  data.dwUIChoice = WTD_UI_NONE;
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &fileInfo;
  data.dwStateAction = WTD_STATEACTION_VERIFY;

  GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  const LONG result = WinVerifyTrust(nullptr, &action, &data);
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(nullptr, &action, &data);
  return result;
}

class AuthenticodeInstallerVerifier final : public InstallerVerifier {
public:
  QCoro::Task<void> verify(const QString& pathArg, const QUrl& /*downloadUrl*/) override {
    const QString path = pathArg;
    auto work = [path] { return verifyAuthenticode(path); };
    const LONG result = co_await onIoPool(work);
    if (result != ERROR_SUCCESS) {
      throw OperationError(signatureFailureDescription(
          QStringLiteral("code 0x%1").arg(quint32(result), 8, 16, QLatin1Char('0'))));
    }
  }
};

// PowerShell from the system folder, never one that lies in the working directory or earlier on
// the search path.
QString systemPowershellProgram() {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    throw OperationError(QStringLiteral("The system folder is unknown"));
  }
  return QString::fromWCharArray(folder, int(length)) +
         QStringLiteral("\\WindowsPowerShell\\v1.0\\powershell.exe");
}

// Starts PowerShell (the program at `powershellProgram`, empty: the system's) detached, which
// shows Windows' elevation prompt and starts the installer as administrator; completes as soon as
// PowerShell has been started.
class PowershellInstallerLauncher final : public InstallerLauncher {
public:
  explicit PowershellInstallerLauncher(QString powershellProgram)
      : m_powershellProgram(std::move(powershellProgram)) {}

  QCoro::Task<void> launch(const QString& installerPathArg) override {
    const QString installerPath = installerPathArg;
    LaunchCommand command = powershellElevatedStart(installerPath);
    command.program =
        m_powershellProgram.isEmpty() ? systemPowershellProgram() : m_powershellProgram;
    startDetached(command);
    co_return;
  }

private:
  QString m_powershellProgram;
};

}  // namespace

std::unique_ptr<InstallerVerifier> makeInstallerVerifier(const InstallerTrust& /*trust*/) {
  return std::make_unique<AuthenticodeInstallerVerifier>();
}

std::unique_ptr<InstallerLauncher> makeInstallerLauncher(const QString& /*programFolder*/) {
  return std::make_unique<PowershellInstallerLauncher>(QString());
}

std::unique_ptr<InstallerLauncher> makePowershellInstallerLauncher(
    const QString& powershellProgram) {
  return std::make_unique<PowershellInstallerLauncher>(powershellProgram);
}

}  // namespace corvanta
