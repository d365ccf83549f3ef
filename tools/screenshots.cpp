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
#include "screenshot_picker.h"
#include "screenshot_preview.h"
#include "screenshot_release.h"
#include "services/card_release/card_verdict.h"
#include "services/cards/sd_card_watcher.h"
#include "services/history/import_history.h"
#ifdef CORVANTA_MANIFESTS
#include "services/manifests/manifest_writer.h"
#endif
#include "services/presets/preset_store.h"
#include "services/settings/app_settings.h"
#include "services/transfer/transfer_engine.h"
#include "services/update/update_service.h"
#include "ui/archive/archive_check_dialog.h"
#include "ui/card_import/card_detected_dialog.h"
#include "ui/dialogs/job_code_dialog.h"
#include "ui/dialogs/modal_dialog.h"
#include "ui/onboarding/onboarding_dialog.h"
#include "ui/presets/manage_presets_dialog.h"
#include "ui/presets/preset_editor.h"
#include "ui/presets/preset_row.h"
#include "ui/queue/active_tile.h"
#include "ui/queue/history_model.h"
#include "ui/queue/transfer_queue_panel.h"
#include "ui/transfer_card/transfer_card.h"
#include "ui/update/update_dialog.h"
#include "ui/update/update_prompt.h"
#include "ui/widgets/small_chip_button.h"
#include "ui/widgets/toast.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <string>

namespace {

using namespace corvanta;

// main() resets the shell and applies windowSize before it calls setUp, so setUp starts from the
// plain window at its final size. The name becomes the PNG's file name and has to be unique, or a
// later scene would overwrite an earlier one.
struct Scene {
  const char* name;
  QSize windowSize;
  std::function<void(AppShell&)> setUp;
};

// Always takes at least the whole time, for layouts and animations that give no sign of being
// done. processEvents() returns early once nothing is pending, so the short sleep keeps the loop
// from spinning.
void runEventsFor(int milliseconds) {
  const QDeadlineTimer deadline(milliseconds);
  while (!deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
}

// Tests the condition before handling any event, so one that already holds returns at once. Events
// run between the tests, which lets the condition depend on timers, sockets and tasks of this same
// thread.
bool waitFor(const std::function<bool()>& condition, int milliseconds) {
  const QDeadlineTimer deadline(milliseconds);
  while (!condition() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  // Asked once more, so that a condition met in the last round before the deadline still counts as
  // met.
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
          const QByteArray request = socket->readAll();
          if (request.contains("/unsigned.run")) {
            // The whole installer, and beside it a signature that does not match it.
            const QByteArray body =
                request.contains(".sig") ? QByteArray(64, '\0') : QByteArray(1000, 'x');
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) +
                          "\r\n\r\n" + body);
            return;
          }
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

// Built at the first call, which comes from a scene's setUp and so after QApplication exists. The
// update scenes share it, and it outlives them, so a download never loses its server halfway.
StalledDownloadServer& downloadServer() {
  static StalledDownloadServer server;
  return server;
}

// The card's verdict in the dialog's scenes: 412 new files are not verified anywhere; with none
// new, every file is verified on one drive, or on the two the preset asks for.
card_release::CardVerdict cardVerdict(card_release::Verdict kind) {
  card_release::CardVerdict verdict;
  verdict.verdict = kind;
  verdict.files = 1620;
  verdict.requiredCopies = 2;
  verdict.drives = kind == card_release::Verdict::safe ? 2 : 1;
  if (kind == card_release::Verdict::notSafe) {
    verdict.drives = 0;
    for (int i = 0; i < 412; ++i) {
      verdict.unverified.append(QStringLiteral("/media/ana/EOS_DIGITAL/DCIM/IMG_%1.CR3").arg(i));
    }
  }
  return verdict;
}

void showCardDialog(QWidget& shell, const QString& selectedId,
                    card_release::Verdict kind = card_release::Verdict::notSafe) {
  TransferPreset::Fields holiday;
  holiday.id = QStringLiteral("holiday");
  holiday.name = QStringLiteral("Holiday");
  holiday.baseDestinationPath = QDir::homePath() + QStringLiteral("/Pictures");
  holiday.destinationSubfolderTemplate = QStringLiteral("{YYYY}/{SOURCE_NAME}");
  CardDetectedDialog::Inputs inputs;
  inputs.cardLabel = cardLabel(QStringLiteral("/media/ana/EOS_DIGITAL"));
  inputs.cardRoot = QStringLiteral("/media/ana/EOS_DIGITAL");
  inputs.cardName = QStringLiteral("EOS_DIGITAL");
  inputs.cardBytes = 64'000'000'000;
  inputs.importRoot = QStringLiteral("/media/ana/EOS_DIGITAL/DCIM");
  inputs.presets << TransferPreset::builtIn() << TransferPreset(holiday)
                 << TransferPreset::seededCustom();
  inputs.selectedPresetId = selectedId;
  inputs.remember = true;
  const NewFileCount count =
      kind == card_release::Verdict::notSafe ? NewFileCount{412, 1208} : NewFileCount{0, 1620};
  inputs.countNewFiles = [count](const TransferPreset&) -> QCoro::Task<NewFileCount> {
    co_return count;
  };
  const card_release::CardVerdict verdict = cardVerdict(kind);
  inputs.checkCard = [verdict](const TransferPreset&) -> QCoro::Task<card_release::CardVerdict> {
    co_return verdict;
  };
  inputs.eject = []() -> QCoro::Task<QString> {
    co_return QStringLiteral("EOS_DIGITAL can be removed");
  };
  (new CardDetectedDialog(inputs, &shell))->open();
}

// The job code asked over the card's dialog, for a preset whose file names hold {JOB}; `refused`:
// after "Continue" with the field left blank.
void showJobCode(QWidget& shell, bool refused) {
  showCardDialog(shell, QStringLiteral("holiday"));
  auto* dialog = new JobCodeDialog(
      {QStringLiteral("WED-0412"), QStringLiteral("SMITH-0311"), QStringLiteral("ANA")}, &shell);
  dialog->open();
  if (refused) {
    dialog->codeField()->setCurrentText(QString());
    dialog->continueButton()->click();
  }
}

// The URL decides which state is captured: url() stops at 420 of 1000 bytes, silentUrl() connects
// but sends no headers, and refusedUrl() fails to connect.
void showUpdateDialog(AppShell& shell, const QString& downloadUrl, const QString& notes) {
  UpdateSettings settings = UpdateSettings::defaults();
  // A minute is far more than the 400 ms main() waits before the shot, so the waiting scene is
  // captured before this limit can end it.
  settings.headerTimeLimit = std::chrono::milliseconds(60000);
  settings.temporaryBase = appSettingsDir();  // the script's fresh data folder
  auto* prompt = new UpdatePrompt(std::make_shared<UpdateService>(settings), &shell);
  UpdateDialog* dialog = prompt->show(
      UpdateInfo(QStringLiteral("1.4.0"), QStringLiteral("1.5.0"), downloadUrl, notes), &shell);
  // Can be done only after show() has returned the dialog, which is why the shell is the parent
  // until then. When reset() deletes the dialog, the prompt and its service reference go too.
  prompt->setParent(dialog);  // goes with the scene's dialog
  dialog->updateButton()->click();
}

// "Check archive" over the main window, its check of a shoot with two files gone wrong ended.
void showArchiveCheck(AppShell& shell) {
#ifdef CORVANTA_MANIFESTS
  const QString folder = appSettingsDir() + QStringLiteral("/archive/2026-12-20 Wedding");
  QList<ManifestFile> files;
  for (int i = 1; i <= 24; ++i) {
    const QString path = folder + QStringLiteral("/DCIM/100EOS5D/IMG_%1.CR3").arg(4800 + i);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
      file.write(QByteArray(64 * 1024, char('A' + i)));
    }
    files.append(ManifestFile{path, 64 * 1024, 0});
  }
  if (!QDir(folder + QStringLiteral("/ascmhl")).exists()) {
    manifests::writeFolderManifests(folder, files, QDateTime::currentDateTimeUtc());
  }
  QFile edited(folder + QStringLiteral("/DCIM/100EOS5D/IMG_4807.CR3"));
  if (edited.open(QIODevice::WriteOnly)) {
    edited.write("edited in place");
  }
  QFile::remove(folder + QStringLiteral("/DCIM/100EOS5D/IMG_4815.CR3"));
  auto* dialog = new ArchiveCheckDialog(folder, nullptr, shell.window());
  dialog->open();
  dialog->run();  // not awaited: the scene, which waits for the check's end below
  waitFor([dialog] { return !dialog->isChecking(); }, 10000);
#else
  Q_UNUSED(shell);
#endif
}

void pauseRunning(AppShell& shell);

// The media roots the card watcher finds: none but those a scene mounts.
std::shared_ptr<QStringList> mediaRoots() {
  static const auto roots = std::make_shared<QStringList>();
  return roots;
}

// Back to the plain main window between scenes.
void reset(AppShell& shell) {
  pauseRunning(shell);
  screenshots::forgetCards(shell, *mediaRoots());
  screenshots::closeFolderPicker();
  for (ModalDialog* dialog : shell.window()->findChildren<ModalDialog*>()) {
    delete dialog;
  }
  if (shell.showAdvanced()) {
    shell.toggleAdvanced();
  }
  shell.toast()->hide();
  if (OnboardingDialog* tutorial = shell.onboardingDialog()) {
    tutorial->skipButton()->click();
    waitFor([&shell] { return shell.onboardingDialog() == nullptr; }, 3000);
  }
  TransferQueuePanel* queue = shell.homeScreen()->queuePanel();
  for (int row = 0; row < queue->historyModel()->rowCount(); ++row) {
    if (queue->historyModel()->rows().at(row).expanded) {
      queue->toggleRow(queue->historyModel()->index(row));
    }
  }
  if (queue->historyExpanded()) {
    queue->toggleHistory();
  }
  if (auto* scroll = queue->findChild<QScrollArea*>()) {
    scroll->verticalScrollBar()->setValue(0);
  }
  shell.homeScreen()->onHistoryToggled(false);
  if (shell.settings().rememberSdPreset) {
    shell.forgetSdAutomation();
  }
}

// Answers the folder pickers of the transfer card's scenes.
class ScriptedFolderPicker final : public FolderPicker {
public:
  // Used from front to back, one for each request. A request that finds the queue empty gets no
  // folder, so answers have to be pushed before the action that asks for them.
  std::deque<QString> answers;

  QCoro::Task<std::optional<QString>> chooseFolder(QWidget*, const FolderPickerRequest&) override {
    if (answers.empty()) {
      co_return std::nullopt;
    }
    // Copied before pop_front(), which destroys the element that front() refers to.
    const QString answer = answers.front();
    answers.pop_front();
    co_return answer;
  }
};

// Two presets of a photographer's own, the first selected, and a card from a camera as source.
void setUpCard(MyApp& app, ScriptedFolderPicker& picker) {
  // Adds to the store without looking for presets from an earlier call, so it is meant to run
  // once. Nothing in reset() takes these presets out again, which is why main() calls this only
  // after the other scenes are done.
  PresetStore& store = app.presets();
  TransferPreset::Fields weddings;
  weddings.id = store.newPresetId();
  weddings.name = QStringLiteral("Weddings");
  weddings.duplicateAction = DuplicateAction::skip;
  weddings.sortMode = SortMode::byDate;
  weddings.dateSource = DateSource::captureTime;
  weddings.baseDestinationPath = QStringLiteral("/home/ana/Pictures/Weddings");
  weddings.backupDestinationPath = QStringLiteral("/media/ana/BACKUP/Weddings");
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
  // Long enough for the row's summary to be cut at the end of its second line.
  drone.baseDestinationPath = QStringLiteral(
      "/home/ana/Videos/Drone/2025/Coastline survey for the national park, north shore and cliffs");
  drone.includeExtensions = {QStringLiteral(".mp4"), QStringLiteral(".mov"),
                             QStringLiteral(".srt")};
  store.addPreset(TransferPreset(weddings));
  store.addPreset(TransferPreset(drone));
  // Selects by the id handed out above, so the preset has to be in the store by now.
  store.selectPreset(weddings.id);
  // Queued before pickSource(), which asks the picker for a folder and would get none from an
  // empty queue.
  picker.answers.push_back(QStringLiteral("/media/ana/EOS_DIGITAL/DCIM"));
  app.shell()->homeScreen()->transferCard()->pickSource();
}

// Grabs by the widget's window id, while the loop in main() grabs the part of the screen under the
// window's frame. A null pixmap means the platform gave no picture. The caller counts a false as
// one failed shot.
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
  // Needs setUpCard() to have run. Returns the number of failures, which main() adds to its own.
  // The dialogs are captured at 1000 × 640, the size the loop below leaves behind.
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
  auto* dialog = window.findChild<ManagePresetsDialog*>();
  runEventsFor(400);
  // Every later shot needs this dialog, so the function stops here and counts one failure, however
  // many shots are lost. The missing editor further down is handled the same way.
  if (dialog == nullptr) {
    return failures + 1;
  }
  failures += saveShot(window, folder, "presets-dialog") ? 0 : 1;
  // Rows are counted from 0, so this is the third one, and the dialog has to list at least three
  // by now.
  dialog->rows()[2]->editButton()->click();
  runEventsFor(400);
  auto* editor = window.findChild<PresetEditor*>();
  if (editor == nullptr) {
    return failures + 1;
  }
  failures += saveShot(window, folder, "preset-editor") ? 0 : 1;
  // Scrolled down to the sort mode and "Date from".
  if (auto* scroll = editor->findChild<QScrollArea*>(QStringLiteral("editorScroll"))) {
    scroll->ensureWidgetVisible(editor->dateFromField());
  }
  runEventsFor(200);
  failures += saveShot(window, folder, "preset-editor-date-from") ? 0 : 1;
  // Closed from the top down: the editor lies over the presets dialog, so it goes first.
  editor->cancelButton()->click();
  dialog->closeButton()->click();
  runEventsFor(200);
  return failures;
}

const QSize compact{1000, 640};
const QSize regular{1280, 800};

// The welcome tutorial, opened over the main window and turned to a page.
void openTutorialAt(AppShell& shell, int page) {
  // Pages are counted from 0 and reached by clicking Next that many times, so tutorial-3 passes 2
  // and clicks twice. If no dialog came up, the loop does nothing.
  shell.showOnboardingDialog();
  OnboardingDialog* dialog = shell.onboardingDialog();
  for (int i = 0; dialog != nullptr && i < page; ++i) {
    dialog->nextButton()->click();
  }
}

// A history of finished jobs in the state file, read by the engine at start.
void writeHistory() {
  const char* jobs[][4] = {
      {"1734000000000", "/media/ana/EOS_DIGITAL/DCIM/100CANON", "completed", ""},
      {"1734100000000", "/media/ana/SD_CARD/DCIM/101MSDCF", "failed",
       "Could not write DSC04211.ARW: the destination disk is full (28 GB needed, 3 GB free on "
       "/home/ana/Pictures). Free some space and start the transfer again."},
      {"1734200000000", "/media/ana/GoPro/DCIM/100GOPRO", "cancelled", "Cancelled"},
      {"1734300000000", "/media/ana/X-T5/DCIM/100_FUJI", "completed", ""},
  };
  QStringList items;
  for (const auto& job : jobs) {
    const bool complete = job[2][0] == 'c' && job[2][1] == 'o';
    QString item = QStringLiteral(R"({"id":"%1","source":"%2","destination":"/home/ana/Pictures",)"
                                  R"("status":"%3","copiedFiles":%4,"totalFiles":412,)"
                                  R"("copiedBytes":%5,"totalBytes":3900000000)")
                       .arg(QString::fromLatin1(job[0]), QString::fromLatin1(job[1]),
                            QString::fromLatin1(job[2]))
                       .arg(complete ? 412 : 187)
                       .arg(complete ? 3900000000LL : 1200000000LL);
    // The run ended a few minutes after the job was made.
    const QString ended =
        QStringLiteral(R"("endedAt":%1,)").arg(QByteArray(job[0]).toLongLong() + 312000);
    if (job[3][0] != '\0') {
      item += QStringLiteral(R"(,"errorMessage":"%1")").arg(QString::fromLatin1(job[3]));
    }
    // What the latest run did: an import whose records could not be written, a re-import that
    // found most files there, and a cancelled one that left clips partly written.
    if (QByteArray(job[0]) == "1734000000000") {
      item += QStringLiteral(
                  R"(,"runReport":{%1"copiedFiles":412,"historyFailure":"the disk is full"})")
                  .arg(ended);
    } else if (QByteArray(job[0]) == "1734300000000") {
      item += QStringLiteral(R"(,"runReport":{%1"copiedFiles":12,"renamedFiles":3,)"
                             R"("skippedFiles":397})")
                  .arg(ended);
    } else if (QByteArray(job[2]) == "cancelled") {
      item += QStringLiteral(
          R"(,"runReport":{"endedAt":1734200312000,"copiedFiles":185,"partialFiles":[)"
          R"({"target":"/home/ana/Pictures/GX010042.MP4","writtenBytes":945000000,)"
          R"("sourceLength":1500000000},)"
          R"({"target":"/home/ana/Pictures/GX010043.MP4","writtenBytes":12000000,)"
          R"("sourceLength":3900000000}]})");
    }
    items.append(item + u'}');
  }
  QFile file(TransferEngine::stateFilePath());
  if (file.open(QIODevice::WriteOnly)) {
    file.write(QStringLiteral(R"({"version":3,"jobs":[%1]})").arg(items.join(u',')).toUtf8());
  }
  // An import the command line made in between, recorded in the shared import history (its key
  // carries the command line's own part after the job's id).
  const ImportHistory history(ImportHistory::defaultPath());
  QList<ImportRecord> records;
  for (int i = 0; i < 96; ++i) {
    records.append({QStringLiteral("DCIM/100MSDCF/DSC0%1.ARW").arg(4100 + i), 25'000'000,
                    1734250000000000 + i,
                    QStringLiteral("/home/ana/Pictures/Shell/DSC0%1.ARW").arg(4100 + i), QString(),
                    1734250400000 + i * 1000, QString()});
  }
  history.write(
      {QStringLiteral("1734250000000-5f0c9a2e7d13b6a4"), QStringLiteral("/media/ana/SD_CARD/DCIM"),
       QStringLiteral("/home/ana/Pictures/Shell"), QStringLiteral("label:SD_CARD:1"),
       QStringLiteral("SD_CARD")},
      records);
}

// Active jobs, added once: one paused part-way through a folder of small files, two queued.
void addActiveJobs(AppShell& shell) {
  // Static, so the folder stays until the program ends: the paused job still has its source in it,
  // and all three jobs their destinations. The flag lets several scenes ask for the jobs without
  // adding them twice.
  static const QTemporaryDir folder;
  static bool added = false;
  if (added) {
    return;
  }
  added = true;
  const QDir scratch(folder.path());
  TransferEngine& engine = shell.homeScreen()->queuePanel()->engine();
  const QString small = scratch.filePath(QStringLiteral("card/DCIM/100CANON"));
  QDir().mkpath(small);
  // 6000 files of 64 KiB come to 375 MiB, which the temporary folder must have room for. So many
  // files keep the copy going long enough to be caught part-way.
  const QByteArray bytes(64 * 1024, 'x');
  for (int i = 0; i < 6000; ++i) {
    QFile file(small + QStringLiteral("/IMG_%1.JPG").arg(i, 4, 10, QLatin1Char('0')));
    if (file.open(QIODevice::WriteOnly)) {
      file.write(bytes);
    }
  }
  const QString out = scratch.filePath(QStringLiteral("Pictures"));
  // The returned id is how the wait below finds this job. It is the only one of the three added
  // with true, and the only one whose progress matters here.
  const QString paused =
      engine.addJob(JobRequest{.source = small,
                               .destination = out + QStringLiteral("/Wedding 2024"),
                               .sortMode = SortMode::byDate},
                    true);
  // Waits until the job is past 18 %, for at most 20 seconds. A job that is no longer in the list
  // ends the wait at once, since it can make no more progress. The result is not used: the pause
  // follows either way.
  waitFor(
      [&engine, &paused] {
        for (const auto& job : engine.jobs()) {
          if (job->id == paused) {
            return job->progress > 0.18;
          }
        }
        return true;
      },
      20000);
  engine.pauseJob(paused);
  engine.addJob(JobRequest{.source = QStringLiteral("/media/ana/EOS_DIGITAL/DCIM"),
                           .destination = out + QStringLiteral("/Portraits")},
                false);
  engine.addJob(
      JobRequest{
          .source = QStringLiteral("/media/ana/GoPro/DCIM/100GOPRO"),
          .destination = out + QStringLiteral("/Drone and action cam footage from the coast trip"),
          .duplicateAction = DuplicateAction::skip,
          .sortMode = SortMode::byFolder},
      false);
}

// A job running at its measured speed, its tile with the bytes, the speed and the time left in
// view: a verified import of many files of its own, started ahead of the queue.
void runOneJob(AppShell& shell) {
  static const QTemporaryDir folder;
  const QString card = QDir(folder.path()).filePath(QStringLiteral("EOS_DIGITAL/DCIM/100CANON"));
  if (!QDir(card).exists()) {
    QDir().mkpath(card);
    const QByteArray bytes(256 * 1024, 'x');
    for (int i = 0; i < 4000; ++i) {
      QFile file(card + QStringLiteral("/IMG_%1.CR3").arg(i, 4, 10, QLatin1Char('0')));
      if (file.open(QIODevice::WriteOnly)) {
        file.write(bytes);
      }
    }
  }
  TransferQueuePanel* panel = shell.homeScreen()->queuePanel();
  TransferEngine& engine = panel->engine();
  static QString running;
  if (running.isEmpty()) {
    // The queue scenes' paused job holds the runner: it goes, as these scenes come last.
    for (const auto& job : engine.jobs()) {
      if (job->status == TransferStatus::paused) {
        engine.cancelJob(job->id);
      }
    }
    running = engine.addJob(
        JobRequest{
            .source = card,
            .destination = QDir(folder.path()).filePath(QStringLiteral("Pictures/Portraits")),
            .verifyCopies = true},
        true);
  } else {
    engine.resumeJob(running);
  }
  waitFor(
      [&engine] {
        const auto job = engine.jobWithId(running);
        return !job || (job->status == TransferStatus::running && job->speedBytesPerSec > 0 &&
                        job->etaSeconds);
      },
      8000);
  runEventsFor(100);
  for (ActiveTile* tile : panel->activeTiles()) {
    if (tile->jobId() == running) {
      if (auto* scroll = panel->findChild<QScrollArea*>()) {
        scroll->ensureWidgetVisible(tile, 0, 0);
      }
    }
  }
}

// Back to paused, so that the scenes after it find the queue as it was.
void pauseRunning(AppShell& shell) {
  TransferEngine& engine = shell.homeScreen()->queuePanel()->engine();
  for (const auto& job : engine.jobs()) {
    if (job->status == TransferStatus::running) {
      engine.pauseJob(job->id);
    }
  }
}

// The history with its rows' dates, the command line's import among them, the first one open.
void openHistoryRows(AppShell& shell) {
  TransferQueuePanel* panel = shell.homeScreen()->queuePanel();
  panel->toggleHistory();
  runEventsFor(300);
  for (int row = 0; row < panel->historyModel()->rowCount(); ++row) {
    if (panel->historyModel()->rows().at(row).fromCommandLine) {
      panel->toggleRow(panel->historyModel()->index(row));
      runEventsFor(100);
      // Scrolled to the top of its tile, the row above it showing where there is room.
      QListView* list = panel->historyView();
      QScrollArea* scroll = panel->findChild<QScrollArea*>();
      const QRect rect = list->visualRect(panel->historyModel()->index(row));
      const int top = list->mapTo(scroll->widget(), rect.topLeft()).y();
      const int room = scroll->viewport()->height() - rect.height();
      scroll->verticalScrollBar()->setValue(top - std::max(4, std::min(room, 90)));
    }
  }
}

// The scenes the screens of 1366 × 768 and 1920 × 1080 (a 40-pixel panel) are checked on, each at
// the window size the app first opens at there.
QList<Scene> screenScenes() {
  const std::pair<const char*, QSize> screens[] = {
      {"1366x768", MyApp::firstWindowSize({1366, 728})},
      {"1920x1080", MyApp::firstWindowSize({1920, 1040})}};
  static std::deque<std::string> names;  // the scenes keep pointers to their names
  const auto name = [](const char* scene, const char* screen) {
    names.push_back(std::string(scene) + '-' + screen);
    return names.back().c_str();
  };
  QList<Scene> list;
  for (const auto& [screen, size] : screens) {
    list.append({name("history-rows", screen), size, openHistoryRows});
    list.append({name("card-dialog", screen), size,
                 [](AppShell& shell) { showCardDialog(shell, QStringLiteral("holiday")); }});
    list.append(
        {name("tutorial", screen), size, [](AppShell& shell) { openTutorialAt(shell, 0); }});
    list.append({name("update-failed", screen), size, [](AppShell& shell) {
                   showUpdateDialog(shell, downloadServer().url(QStringLiteral("/unsigned.run")),
                                    QStringLiteral("Faster imports from large cards."));
                 }});
    list.append({name("folder-picker", screen), size, [](AppShell& shell) {
                   screenshots::showFolderPicker(*shell.window(),
                                                 screenshots::PickerScene::sidebar);
                 }});
    list.append({name("folder-picker-create", screen), size, [](AppShell& shell) {
                   screenshots::showFolderPicker(*shell.window(),
                                                 screenshots::PickerScene::createDestination);
                 }});
  }
  return list;
}

QList<Scene> runningScenes() {
  return {{"running-tile-1366x768", MyApp::firstWindowSize({1366, 728}), runOneJob},
          {"running-tile-1920x1080", MyApp::firstWindowSize({1920, 1040}), runOneJob}};
}

QList<Scene> scenes() {
  return screenScenes() +
         QList<Scene>{
             {"main-compact", compact, [](AppShell&) {}},
             {"main-regular", regular, [](AppShell&) {}},
             {"settings-compact", compact, [](AppShell& shell) { shell.toggleAdvanced(); }},
             {"settings-regular", regular, [](AppShell& shell) { shell.toggleAdvanced(); }},
             {"history-regular", regular,
              [](AppShell& shell) { shell.homeScreen()->queuePanel()->toggleHistory(); }},
             // The first start's window on a 1366 × 768 and a 1920 × 1080 screen (a 40-pixel
             // panel), with the history closed and open.
             {"first-start-1366x768", MyApp::firstWindowSize({1366, 728}), [](AppShell&) {}},
             {"first-start-1366x768-history", MyApp::firstWindowSize({1366, 728}),
              [](AppShell& shell) { shell.homeScreen()->queuePanel()->toggleHistory(); }},
             {"first-start-1920x1080", MyApp::firstWindowSize({1920, 1040}), [](AppShell&) {}},
             {"first-start-1920x1080-history", MyApp::firstWindowSize({1920, 1040}),
              [](AppShell& shell) { shell.homeScreen()->queuePanel()->toggleHistory(); }},
             {"history-cancelled-row", regular,
              [](AppShell& shell) {
                TransferQueuePanel* panel = shell.homeScreen()->queuePanel();
                panel->toggleHistory();
                runEventsFor(200);
                QListView* list = panel->historyView();
                QScrollArea* scroll = panel->findChild<QScrollArea*>();
                // The cancelled job's row, brought into view.
                for (int row = 0; row < panel->historyModel()->rowCount(); ++row) {
                  if (panel->historyModel()->rows().at(row).status == TransferStatus::cancelled) {
                    const QRect rect = list->visualRect(panel->historyModel()->index(row));
                    scroll->ensureVisible(0, list->mapTo(scroll->widget(), rect.bottomLeft()).y(),
                                          0, 20);
                  }
                }
              }},
             {"sd-status-compact", compact,
              [](AppShell& shell) { shell.setRememberSdPreset(true); }},
             {"queue-regular", regular, [](AppShell& shell) { addActiveJobs(shell); }},
             {"queue-history-regular", regular,
              [](AppShell& shell) {
                addActiveJobs(shell);
                shell.homeScreen()->queuePanel()->toggleHistory();
              }},
             {"queue-history-compact", compact,
              [](AppShell& shell) {
                addActiveJobs(shell);
                shell.homeScreen()->queuePanel()->toggleHistory();
              }},
             {"queue-history-scrolled-regular", regular,
              [](AppShell& shell) {
                addActiveJobs(shell);
                TransferQueuePanel* panel = shell.homeScreen()->queuePanel();
                panel->toggleHistory();
                runEventsFor(200);
                QScrollBar* bar = panel->findChild<QScrollArea*>()->verticalScrollBar();
                bar->setValue(bar->maximum());
              }},
             {"archive-check-regular", regular, [](AppShell& shell) { showArchiveCheck(shell); }},
             {"job-code-regular", regular,
              [](AppShell& shell) { showJobCode(*shell.window(), false); }},
             {"job-code-refused-compact", compact,
              [](AppShell& shell) { showJobCode(*shell.window(), true); }},
             {"tutorial-1", regular, [](AppShell& shell) { openTutorialAt(shell, 0); }},
             {"tutorial-2", regular, [](AppShell& shell) { openTutorialAt(shell, 1); }},
             {"tutorial-3", regular, [](AppShell& shell) { openTutorialAt(shell, 2); }},
             {"sd-status-toast-regular", regular,
              [](AppShell& shell) {
                shell.setSdAutoStartNextTime(true);
                shell.showToast(
                    QObject::tr("%1 will now launch at sign-in.").arg(shell.options().appName));
              }},
             {"card-dialog-regular", regular,
              [](AppShell& shell) { showCardDialog(shell, QStringLiteral("holiday")); }},
             {"card-dialog-one-drive-regular", regular,
              [](AppShell& shell) {
                showCardDialog(shell, QStringLiteral("holiday"),
                               card_release::Verdict::fewerDrives);
              }},
             {"card-dialog-safe-regular", regular,
              [](AppShell& shell) {
                showCardDialog(shell, QStringLiteral("holiday"), card_release::Verdict::safe);
              }},
             // A finished import's row of each card still mounted says whether it may be
             // formatted; one eject refused; the tray's menu while a card is mounted.
             {"history-card-safe-regular", regular,
              [](AppShell& shell) {
                screenshots::showCardRow(shell, screenshots::CardScene::safe);
              }},
             {"history-card-one-drive-regular", regular,
              [](AppShell& shell) {
                screenshots::showCardRow(shell, screenshots::CardScene::oneDrive);
              }},
             {"history-card-not-safe-regular", regular,
              [](AppShell& shell) {
                screenshots::showCardRow(shell, screenshots::CardScene::notSafe);
              }},
             {"history-card-eject-failed-regular", regular,
              [](AppShell& shell) {
                screenshots::showCardRow(shell, screenshots::CardScene::ejectFailed);
              }},
             {"tray-menu-card-regular", regular,
              [](AppShell& shell) { screenshots::showTrayMenu(shell, *mediaRoots()); }},
             {"card-dialog-files-regular", regular,
              [](AppShell& shell) {
                showCardDialog(shell, QStringLiteral("holiday"));
                runEventsFor(300);
                for (auto* dialog : shell.window()->findChildren<CardDetectedDialog*>()) {
                  dialog->unsafeFilesButton()->click();
                }
              }},
             {"card-dialog-warning-compact", compact,
              [](AppShell& shell) { showCardDialog(shell, QStringLiteral("basic")); }},
             // The grid to choose files from: an empty folder, a card of 1,000 files (the first
             // shots imported before), and further down with a range selected.
             {"preview-empty-1366x768", QSize(1366, 728),
              [](AppShell& shell) {
                screenshots::showCardPreview(shell, screenshots::PreviewScene::empty);
              }},
             {"preview-1000-1366x768", QSize(1366, 728),
              [](AppShell& shell) {
                screenshots::showCardPreview(shell, screenshots::PreviewScene::thousandFiles);
              }},
             {"preview-1000-1920x1080", QSize(1920, 1040),
              [](AppShell& shell) {
                screenshots::showCardPreview(shell, screenshots::PreviewScene::thousandFiles);
              }},
             {"preview-scrolled-1920x1080", QSize(1920, 1040),
              [](AppShell& shell) {
                screenshots::showCardPreview(shell, screenshots::PreviewScene::scrolled);
              }},
             {"update-downloading-regular", regular,
              [](AppShell& shell) {
                showUpdateDialog(
                    shell, downloadServer().url(QStringLiteral("/setup.run")),
                    QStringLiteral("Faster imports from large cards.\nFixes a crash when "
                                   "a card is removed during an import."));
              }},
             {"update-waiting-compact", compact,
              [](AppShell& shell) {
                showUpdateDialog(shell, downloadServer().silentUrl(), QString());
              }},
             {"update-failed-compact", compact,
              [](AppShell& shell) {
                showUpdateDialog(shell, downloadServer().refusedUrl(), QString());
              }},
         };
}

// Each scene from the plain main window, captured as the display shows it; the failures.
int captureScenes(AppShell& shell, const QList<Scene>& list, const QDir& folder) {
  QWidget& window = *shell.window();
  int failures = 0;
  for (const Scene& scene : list) {
    reset(shell);
    window.resize(scene.windowSize);
    runEventsFor(150);
    scene.setUp(shell);
    runEventsFor(400);
    // The screen's pixels where the window is, with a dialog open over it.
    const QRect frame = window.frameGeometry();
    const QPixmap shot =
        window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    const QString file = folder.filePath(QString::fromLatin1(scene.name) + QStringLiteral(".png"));
    if (shot.isNull() || !shot.save(file)) {
      std::fprintf(stderr, "corvanta-screenshots: could not write %s\n", qPrintable(file));
      ++failures;
      continue;
    }
    std::printf("%s (%dx%d)\n", qPrintable(file), shot.width(), shot.height());
  }
  return failures;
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
  writeHistory();

  ShellServices services = ShellServices::native();
  const auto picker = std::make_shared<ScriptedFolderPicker>();
  services.folderPicker = picker;
  services.makeMediaRootLister = [] {
    return std::make_unique<screenshots::ScriptedMediaRoots>(mediaRoots());
  };
  MyApp myApp(StartupOptions::read({QStringLiteral("corvanta")}), services);
  myApp.start();
  AppShell& shell = *myApp.shell();
  QWidget& window = *myApp.window();
  if (!waitFor([&] { return shell.startupContinuationDone(); }, 10000)) {
    std::fputs("corvanta-screenshots: the app did not finish starting\n", stderr);
    QCoro::waitFor(myApp.shutdown());
    return 1;
  }
  window.move(0, 0);

  int failures = captureScenes(shell, scenes(), folder);
  reset(shell);
  setUpCard(myApp, *picker);
  failures += presetScenes(myApp, folder);
  // Last, as the job they run changes the queue and the history for any scene after them.
  failures += captureScenes(shell, runningScenes(), folder);
  QCoro::waitFor(myApp.shutdown());  // the scenes' jobs are still in the queue
  return failures == 0 ? 0 : 1;
}
