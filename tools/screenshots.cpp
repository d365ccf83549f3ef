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
#include "services/preset_store.h"
#include "ui/presets/manage_presets_dialog.h"
#include "ui/presets/preset_editor.h"
#include "ui/presets/preset_row.h"
#include "ui/toast.h"
#include "ui/widgets/small_chip_button.h"
#include "ui/widgets/transfer_card.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QScreen>
#include <QThread>
#include <QToolButton>
#include <QWidget>

#include <cstdio>
#include <deque>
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

// Back to the plain main window between scenes.
void reset(AppShell& shell) {
  if (shell.showAdvanced()) {
    shell.toggleAdvanced();
  }
  shell.toast()->hide();
  shell.homeScreen()->onHistoryToggled(false);
  if (shell.settings().rememberSdPreset) {
    shell.forgetSdAutomation();
  }
}

// Answers the folder pickers of the transfer card's scenes.
class ScriptedFolderPicker final : public FolderPicker {
public:
  std::deque<QString> answers;

  QCoro::Task<std::optional<QString>> chooseFolder(QWidget*) override {
    if (answers.empty()) {
      co_return std::nullopt;
    }
    const QString answer = answers.front();
    answers.pop_front();
    co_return answer;
  }
};

// Two presets of a photographer's own, the first selected, and a card from a camera as source.
void setUpCard(MyApp& app, ScriptedFolderPicker& picker) {
  PresetStore& store = app.presets();
  TransferPreset::Fields weddings;
  weddings.id = store.newPresetId();
  weddings.name = QStringLiteral("Weddings");
  weddings.duplicateAction = DuplicateAction::skip;
  weddings.sortMode = SortMode::byDate;
  weddings.baseDestinationPath = QStringLiteral("/home/ana/Pictures/Weddings");
  weddings.destinationSubfolderTemplate = QStringLiteral("{DATE}/{SOURCE_NAME}");
  weddings.includeExtensions = {QStringLiteral(".cr3"), QStringLiteral(".arw"),
                                QStringLiteral(".jpg"), QStringLiteral(".mp4")};
  weddings.excludeFolders = {QStringLiteral("cache"), QStringLiteral("thumbnails"),
                             QStringLiteral("proxies")};
  weddings.autoStart = true;
  TransferPreset::Fields drone;
  drone.id = store.newPresetId();
  drone.name = QStringLiteral("Drone footage");
  drone.sortMode = SortMode::mirror;
  store.addPreset(TransferPreset(weddings));
  store.addPreset(TransferPreset(drone));
  store.selectPreset(weddings.id);
  picker.answers.push_back(QStringLiteral("/media/ana/EOS_DIGITAL/DCIM"));
  app.shell()->homeScreen()->transferCard()->pickSource();
}

bool saveShot(QWidget& widget, const QDir& folder, const char* name) {
  const QPixmap shot = widget.screen()->grabWindow(widget.winId());
  const QString file = folder.filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
  if (shot.isNull() || !shot.save(file)) {
    std::fprintf(stderr, "corvanta-screenshots: could not write %s\n", qPrintable(file));
    return false;
  }
  std::printf("%s (%dx%d)\n", qPrintable(file), shot.width(), shot.height());
  return true;
}

// The card with presets, then the presets dialog over it and the editor over that.
int presetScenes(MyApp& app, const QDir& folder) {
  QWidget& window = *app.window();
  TransferCard* card = app.shell()->homeScreen()->transferCard();
  int failures = 0;
  for (const auto& [name, size] : {std::pair{"card-presets-regular", QSize(1280, 900)},
                                   std::pair{"card-presets-compact", QSize(1000, 640)}}) {
    window.resize(size);
    runEventsFor(400);
    failures += saveShot(window, folder, name) ? 0 : 1;
  }
  card->manageButton()->click();
  auto* dialog = card->findChild<ManagePresetsDialog*>();
  runEventsFor(400);
  if (dialog == nullptr) {
    return failures + 1;
  }
  failures += saveShot(*dialog, folder, "presets-dialog") ? 0 : 1;
  dialog->rows()[2]->editButton()->click();
  runEventsFor(400);
  auto* editor = dialog->findChild<PresetEditor*>();
  if (editor == nullptr) {
    return failures + 1;
  }
  failures += saveShot(*editor, folder, "preset-editor") ? 0 : 1;
  editor->reject();
  dialog->reject();
  runEventsFor(200);
  return failures;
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

  ShellServices services = ShellServices::native();
  const auto picker = std::make_shared<ScriptedFolderPicker>();
  services.folderPicker = picker;
  MyApp myApp(StartupOptions::read({QStringLiteral("corvanta")}), services);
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
  reset(shell);
  setUpCard(myApp, *picker);
  failures += presetScenes(myApp, folder);
  return failures == 0 ? 0 : 1;
}
