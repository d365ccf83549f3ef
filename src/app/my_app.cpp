#include "app/my_app.h"

#include "app/app_icon.h"
#include "app/app_shell.h"
#include "app/window_placement.h"
#include "corvanta_version.h"
#include "platform/fs/data_file.h"
#include "report/pdf_report.h"
#include "services/presets/preset_store.h"
#include "services/transfer/transfer_engine.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDebug>
#include <QLoggingCategory>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

#include <exception>

namespace corvanta {

namespace {

// Off unless asked for (QT_LOGGING_RULES="corvanta.window.info=true"): the package check reads it.
Q_LOGGING_CATEGORY(windowLog, "corvanta.window", QtWarningMsg)

// The window's first size: roomy enough for the regular layout, within the screen.
constexpr QSize preferredSize{1180, 780};
constexpr QSize minimumSize{420, 480};
// What a desktop's window frame and title bar take, at most, around the window's own area.
constexpr int frameAllowance = 32;

}  // namespace

MyApp::MyApp(const StartupOptions& options, ShellServices services, QObject* parent)
    : QObject(parent),
      m_options(options),
      m_engine(std::make_unique<TransferEngine>()),
      m_presets(std::make_unique<PresetStore>()),
      m_dataFolder(services.settingsFolder),
      m_services(std::move(services)) {
  m_engine->setReportWriter(&pdf_report::write);
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    theme::applyDarkTheme(*app);
  }
  // The desktop's dock and window switcher match the window to the desktop entry by this id.
  QGuiApplication::setDesktopFileName(QStringLiteral(CORVANTA_APP_ID));
  m_window = new QWidget;
  m_window->setObjectName(QStringLiteral("mainWindow"));
  m_window->setMinimumSize(minimumSize);
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    m_window->resize(firstWindowSize(screen->availableSize()));
  } else {
    m_window->resize(preferredSize);
  }
  restorePlacement();
  m_window->installEventFilter(this);
  auto* layout = new QVBoxLayout(m_window);
  layout->setContentsMargins(0, 0, 0, 0);
}

AppShell* MyApp::shell() {
  if (!m_shell && m_services && m_window) {
    buildShell();
  }
  return m_shell;
}

void MyApp::buildShell() {
  // Drawn at several sizes, which the window's first showing need not wait for.
  m_window->setWindowIcon(appIcon());
  m_shell = new AppShell(m_options, *m_engine, *m_presets, std::move(*m_services), m_window);
  m_services.reset();
  m_window->layout()->addWidget(m_shell);
  connect(m_shell, &AppShell::quitRequested, this, [this] {
    shutdown();  // not awaited: shutdownFinished
  });
  reportShown();
}

QSize MyApp::firstWindowSize(QSize available) {
  // Within the screen's free area, leaving room for the window's frame and title bar.
  const QSize room(available.width() * 9 / 10, available.height() - frameAllowance);
  return preferredSize.boundedTo(room).expandedTo(minimumSize);
}

MyApp::~MyApp() {
  // The window (and the shell in it) goes before the models it shows.
  delete m_window.get();
}

QCoro::Task<void> MyApp::shutdown() {
  if (m_shuttingDown) {
    if (!m_shutDown) {
      co_await qCoro(this, &MyApp::shutdownFinished);
    }
    co_return;
  }
  m_shuttingDown = true;
  m_services.reset();  // a page never built is not built now
  const QPointer<MyApp> self(this);
  try {
    if (m_shell) {
      co_await m_shell->shutdown();
    } else {
      co_await m_engine->close();
    }
  } catch (const std::exception& error) {
    qCritical().noquote() << "Unhandled error while quitting:" << error.what();
  }
  if (!self) {
    co_return;
  }
  co_await savePlacement();
  if (!self) {
    co_return;
  }
  // Destroying the window ends the program.
  delete m_window.get();
  m_shutDown = true;
  Q_EMIT shutdownFinished();
}

void MyApp::start() {
  // The page on the next turn, once the window's own requests have gone to the display.
  QTimer::singleShot(0, this, [this] { shell(); });
  m_window->setWindowTitle(m_options.appName);
  m_window->setWindowState(Qt::WindowNoState);
  m_window->setWindowFlag(Qt::Tool, false);  // the taskbar entry on
  if (m_options.startMinimized) {
    m_window->hide();
    return;
  }
  if (m_startMaximized) {
    m_window->showMaximized();
  } else {
    m_window->show();
  }
  m_window->raise();
  m_window->activateWindow();
}

void MyApp::restorePlacement() {
  const std::optional<WindowPlacement> placement = WindowPlacement::read(m_dataFolder);
  if (!placement) {
    return;
  }
  QList<QRect> screens;
  for (const QScreen* screen : QGuiApplication::screens()) {
    screens.append(screen->availableGeometry());
  }
  const WindowPlacement::Use use = placement->useOn(screens, minimumSize);
  if (use.position) {
    m_window->setGeometry(QRect(*use.position, use.size));
  } else {
    m_window->resize(use.size);
  }
  m_startMaximized = placement->maximized;
}

QCoro::Task<void> MyApp::savePlacement() {
  if (!m_window || !m_everShown) {
    co_return;  // a run that never showed its window leaves the last place as it was
  }
  WindowPlacement placement;
  placement.normalGeometry = m_window->normalGeometry();
  placement.maximized = m_window->isMaximized();
  if (!placement.normalGeometry.isValid()) {
    co_return;
  }
  DataFile file(WindowPlacement::filePath(m_dataFolder));
  if (!co_await file.write(placement.serialize())) {
    qWarning() << "Could not save the window's place";
  }
}

void MyApp::reportShown() {
  // Once the window has been shown and has its icon, which comes with the page.
  if (m_shownReported || !m_everShown || !m_shell) {
    return;
  }
  m_shownReported = true;
  qCInfo(windowLog).noquote() << "The main window is shown, with the icon"
                              << (appIconIsFromTheme() ? "of the icon theme" : "the program draws");
}

bool MyApp::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_window && event->type() == QEvent::Show && !m_everShown) {
    m_everShown = true;
    reportShown();
  }
  return QObject::eventFilter(watched, event);
}

void MyApp::bringUp() {
  if (AppShell* page = shell()) {
    page->showWindow();
  }
}

}  // namespace corvanta
