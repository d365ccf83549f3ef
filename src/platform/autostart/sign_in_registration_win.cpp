#include "platform/autostart/sign_in_registration.h"

#include <QDebug>
#include <QDir>
#include <QProcess>

#include <qcoro/qcoroprocess.h>

#include <chrono>
#include <utility>

#include <windows.h>

namespace corvanta {

namespace {

using namespace std::chrono_literals;

// "reg" from the system folder, never one that lies in the working directory or earlier on the
// search path.
QString systemRegProgram() {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    throw RegistrationError("The system folder is unknown");
  }
  return QString::fromWCharArray(folder, int(length)) + QStringLiteral("\\reg.exe");
}

struct RegOutcome {
  int exitCode = 0;
  QString errorOutput;
};

// Runs `program` ("reg") with the arguments, each passed as it is and without a command shell, and
// waits for it. Throws RegistrationError when it cannot be started or does not end normally.
QCoro::Task<RegOutcome> runReg(const QString& programArg, const QStringList& argumentsArg) {
  const QString program = programArg;
  const QStringList arguments = argumentsArg;
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  process.setStandardInputFile(QProcess::nullDevice());
  auto awaitable = qCoro(process);
  if (!co_await awaitable.start()) {
    throw RegistrationError(process.errorString().toStdString());
  }
  if (!co_await awaitable.waitForFinished(60s)) {
    process.kill();
    throw RegistrationError("reg did not finish");
  }
  if (process.exitStatus() != QProcess::NormalExit) {
    throw RegistrationError("reg ended abnormally");
  }
  co_return RegOutcome{process.exitCode(),
                       QString::fromLocal8Bit(process.readAllStandardError()).trimmed()};
}

// The registration as the value "Corvanta" under the per-user Run key, handled by the "reg" program
// at `regProgram` (empty: the system folder's, looked up at each use).
class RunKeyRegistration final : public SignInRegistration {
public:
  explicit RunKeyRegistration(QString regProgram) : m_regProgram(std::move(regProgram)) {}

  QCoro::Task<bool> query() override {
    const RegOutcome outcome = co_await runReg(program(), sign_in::regQueryArguments());
    co_return outcome.exitCode == 0;
  }

  QCoro::Task<void> add(const QString& executablePathArg) override {
    const QString executablePath = executablePathArg;
    const QStringList arguments =
        sign_in::regAddArguments(QDir::toNativeSeparators(executablePath));
    const RegOutcome outcome = co_await runReg(program(), arguments);
    if (outcome.exitCode != 0) {
      const QString reason = outcome.errorOutput.isEmpty()
                                 ? QStringLiteral("reg ended with code %1").arg(outcome.exitCode)
                                 : outcome.errorOutput;
      throw RegistrationError(reason.toStdString());
    }
  }

  QCoro::Task<void> remove() override {
    const RegOutcome outcome = co_await runReg(program(), sign_in::regDeleteArguments());
    if (outcome.exitCode != 0) {
      qWarning().noquote() << "reg delete ended with code" << outcome.exitCode << ":"
                           << outcome.errorOutput;
    }
  }

private:
  QString program() const { return m_regProgram.isEmpty() ? systemRegProgram() : m_regProgram; }

  QString m_regProgram;
};

}  // namespace

std::unique_ptr<SignInRegistration> SignInRegistration::createNative() {
  return std::make_unique<RunKeyRegistration>(QString());
}

std::unique_ptr<SignInRegistration> SignInRegistration::createRunKey(const QString& regProgram) {
  return std::make_unique<RunKeyRegistration>(regProgram);
}

}  // namespace corvanta
