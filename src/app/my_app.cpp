#include "app/my_app.h"

#include "app/app_shell.h"
#include "services/presets/preset_store.h"
#include "services/transfer/transfer_engine.h"
#include "ui/theme.h"

#include <QApplication>
#include <QEventLoop>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>

namespace corvanta {

namespace {

// The window's first size: roomy enough for the regular layout, within the screen.
constexpr QSize preferredSize{1180, 780};
constexpr QSize minimumSize{420, 480};
constexpr std::chrono::milliseconds presetsLoadWait{3000};

}  // namespace

MyApp::MyApp(const StartupOptions& options, ShellServices services, QObject* parent)
    : QObject(parent),
      m_options(options),
      m_engine(std::make_unique<TransferEngine>()),
      m_presets(std::make_unique<PresetStore>()) {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    theme::applyDarkTheme(*app);
  }
  m_window = new QWidget;
  m_window->setObjectName(QStringLiteral("mainWindow"));
  m_window->setMinimumSize(minimumSize);
  QSize size = preferredSize;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    size = size.boundedTo(screen->availableSize() * 0.9);
  }
  m_window->resize(size.expandedTo(minimumSize));
  auto* layout = new QVBoxLayout(m_window);
  layout->setContentsMargins(0, 0, 0, 0);
  m_shell = new AppShell(m_options, *m_engine, *m_presets, std::move(services), m_window);
  layout->addWidget(m_shell);
}

MyApp::~MyApp() {
  // The window (and the shell in it) goes before the models it shows.
  delete m_window.get();
  // The presets' first load ends with a write of the file: let it end rather than cut it off (a
  // quit within moments of the start). The engine waits for its own work as it goes.
  if (QCoreApplication::instance() != nullptr) {
    QEventLoop loop;
    QTimer::singleShot(presetsLoadWait, &loop, &QEventLoop::quit);
    // A load that has already ended calls back at once, before the loop runs.
    bool ended = false;
    QCoro::connect(m_presets->whenLoaded(), &loop, [&loop, &ended] {
      ended = true;
      loop.quit();
    });
    if (!ended) {
      loop.exec();
    }
  }
  // Likewise a preset changed moments before the quit: its save ends before the store goes.
  if (QCoreApplication::instance() != nullptr && m_presets->isSaving()) {
    QEventLoop loop;
    QTimer::singleShot(presetsLoadWait, &loop, &QEventLoop::quit);
    QObject::connect(m_presets.get(), &PresetStore::savesFinished, &loop, &QEventLoop::quit);
    loop.exec();
  }
}

void MyApp::start() {
  m_window->setWindowTitle(m_options.appName);
  m_window->setWindowState(Qt::WindowNoState);
  m_window->setWindowFlag(Qt::Tool, false);  // the taskbar entry on
  if (m_options.startMinimized) {
    m_window->hide();
    return;
  }
  m_window->show();
  m_window->raise();
  m_window->activateWindow();
}

void MyApp::bringUp() {
  if (m_shell) {
    m_shell->showWindow();
  }
}

}  // namespace corvanta
