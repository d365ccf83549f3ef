// Renders the desktop app's screens into PNG files, for looking at them: screenshots FOLDER.
// Run under a display (scripts/screenshot.sh starts Xvfb) with a fresh application data folder:
// it starts the app as the entry does, sets each scene up at a fixed window size and captures
// the window as the display shows it.
#include "app/app_shell.h"
#include "app/my_app.h"
#include "app/shell_services.h"
#include "app/startup_options.h"
#include "corvanta_version.h"
#include "screens/home_screen.h"
#include "services/app_settings.h"
#include "services/sd_card_watcher.h"
#include "services/update_service.h"
#include "ui/card_detected_dialog.h"
#include "ui/modal_dialog.h"
#include "ui/toast.h"
#include "ui/update_dialog.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QHostAddress>
#include <QPushButton>
#include <QScreen>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QWidget>

#include <cstdio>
#include <functional>

namespace {

using namespace corvanta;

struct Scene {
  const char* name;
  QSize windowSize;
  std::function<void(AppShell&)> setUp;
};

void runEventsFor(int milliseconds) {
  const QDeadlineTimer deadline(milliseconds);
  while (!deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
}

bool waitFor(const std::function<bool()>& condition, int milliseconds) {
  const QDeadlineTimer deadline(milliseconds);
  while (!condition() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return condition();
}

// Answers every request on 127.0.0.1 with the headers of a 1000-byte file and its first 420
// bytes, then falls silent: a download that stands at 42 %. A second port never answers.
class StalledDownloadServer final {
public:
  StalledDownloadServer() {
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
          socket->readAll();
          socket->write("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + QByteArray(420, 'x'));
        });
      }
    });
    m_server.listen(QHostAddress::LocalHost, 0);
    m_silent.listen(QHostAddress::LocalHost, 0);  // takes connections and never answers
  }
  QString silentUrl() const {
    return QStringLiteral("http://127.0.0.1:%1/setup.run").arg(m_silent.serverPort());
  }
  QString url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
  }
  // An address on 127.0.0.1 where nothing listens.
  QString refusedUrl() const {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/setup.run").arg(port);
  }

private:
  QTcpServer m_server;
  QTcpServer m_silent;
};

StalledDownloadServer& downloadServer() {
  static StalledDownloadServer server;
  return server;
}

void showCardDialog(QWidget& shell, const QString& selectedId) {
  TransferPreset::Fields holiday;
  holiday.id = QStringLiteral("holiday");
  holiday.name = QStringLiteral("Holiday");
  holiday.baseDestinationPath = QDir::homePath() + QStringLiteral("/Pictures");
  holiday.destinationSubfolderTemplate = QStringLiteral("{YYYY}/{SOURCE_NAME}");
  CardDetectedDialog::Inputs inputs;
  inputs.cardLabel = cardLabel(QStringLiteral("/media/ana/EOS_DIGITAL"));
  inputs.cardRoot = QStringLiteral("/media/ana/EOS_DIGITAL");
  inputs.importRoot = QStringLiteral("/media/ana/EOS_DIGITAL/DCIM");
  inputs.presets << TransferPreset::builtIn() << TransferPreset(holiday)
                 << TransferPreset::seededCustom();
  inputs.selectedPresetId = selectedId;
  inputs.remember = true;
  (new CardDetectedDialog(inputs, &shell))->open();
}

void showUpdateDialog(AppShell& shell, const QString& downloadUrl, const QString& notes) {
  UpdateSettings settings = UpdateSettings::defaults();
  settings.headerTimeLimit = std::chrono::milliseconds(60000);
  settings.temporaryBase = appSettingsDir();  // the script's fresh data folder
  auto service = std::make_shared<UpdateService>(settings);
  auto* dialog = new UpdateDialog(
      UpdateInfo(QStringLiteral("1.4.0"), QStringLiteral("1.5.0"), downloadUrl, notes), service, {},
      &shell);
  dialog->open();
  dialog->updateButton()->click();
}

// Back to the plain main window between scenes.
void reset(AppShell& shell) {
  for (ModalDialog* dialog : shell.findChildren<ModalDialog*>()) {
    delete dialog;
  }
  if (shell.showAdvanced()) {
    shell.toggleAdvanced();
  }
  shell.toast()->hide();
  shell.homeScreen()->onHistoryToggled(false);
  if (shell.settings().rememberSdPreset) {
    shell.forgetSdAutomation();
  }
}

const QSize compact{1000, 640};
const QSize regular{1280, 800};

QList<Scene> scenes() {
  return {
      {"main-compact", compact, [](AppShell&) {}},
      {"main-regular", regular, [](AppShell&) {}},
      {"settings-compact", compact, [](AppShell& shell) { shell.toggleAdvanced(); }},
      {"settings-regular", regular, [](AppShell& shell) { shell.toggleAdvanced(); }},
      {"history-regular", regular,
       [](AppShell& shell) { shell.homeScreen()->onHistoryToggled(true); }},
      {"sd-status-compact", compact, [](AppShell& shell) { shell.setRememberSdPreset(true); }},
      {"sd-status-toast-regular", regular,
       [](AppShell& shell) {
         shell.setSdAutoStartNextTime(true);
         shell.showToast(
             QObject::tr("%1 will now launch at sign-in.").arg(shell.options().appName));
       }},
      {"card-dialog-regular", regular,
       [](AppShell& shell) { showCardDialog(shell, QStringLiteral("holiday")); }},
      {"card-dialog-warning-compact", compact,
       [](AppShell& shell) { showCardDialog(shell, QStringLiteral("basic")); }},
      {"update-downloading-regular", regular,
       [](AppShell& shell) {
         showUpdateDialog(shell, downloadServer().url(QStringLiteral("/setup.run")),
                          QStringLiteral("Faster imports from large cards.\nFixes a crash when "
                                         "a card is removed during an import."));
       }},
      {"update-waiting-compact", compact,
       [](AppShell& shell) { showUpdateDialog(shell, downloadServer().silentUrl(), QString()); }},
      {"update-failed-compact", compact,
       [](AppShell& shell) { showUpdateDialog(shell, downloadServer().refusedUrl(), QString()); }},
  };
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral(CORVANTA_APP_NAME));
  QApplication::setApplicationVersion(QStringLiteral(CORVANTA_VERSION));
  QApplication::setQuitOnLastWindowClosed(false);
  if (argc != 2) {
    std::fputs("usage: corvanta-screenshots FOLDER\n", stderr);
    return 2;
  }
  const QDir folder(QFile::decodeName(argv[1]));
  QDir().mkpath(folder.path());

  // The welcome tutorial's own scenes open it; the main window's come without it.
  QFile settings(settingsFile());
  if (!settings.exists() && settings.open(QIODevice::WriteOnly)) {
    AppSettings::Values values;
    values.hasSeenOnboarding = true;
    settings.write(AppSettings::serialize(values));
    settings.close();
  }

  MyApp myApp(StartupOptions::read({QStringLiteral("corvanta")}), ShellServices::native());
  myApp.start();
  AppShell& shell = *myApp.shell();
  QWidget& window = *myApp.window();
  if (!waitFor([&] { return shell.startupContinuationDone(); }, 10000)) {
    std::fputs("corvanta-screenshots: the app did not finish starting\n", stderr);
    return 1;
  }
  window.move(0, 0);

  int failures = 0;
  for (const Scene& scene : scenes()) {
    reset(shell);
    window.resize(scene.windowSize);
    runEventsFor(150);
    scene.setUp(shell);
    runEventsFor(400);
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    const QString file = folder.filePath(QString::fromLatin1(scene.name) + QStringLiteral(".png"));
    if (shot.isNull() || !shot.save(file)) {
      std::fprintf(stderr, "corvanta-screenshots: could not write %s\n", qPrintable(file));
      ++failures;
      continue;
    }
    std::printf("%s (%dx%d)\n", qPrintable(file), shot.width(), shot.height());
  }
  return failures == 0 ? 0 : 1;
}
