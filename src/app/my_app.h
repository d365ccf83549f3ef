#pragma once

#include "app/app_shell.h"
#include "app/shell_services.h"
#include "app/startup_options.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace corvanta {

class PresetStore;
class TransferEngine;

// The application object: the theme, the shared models (one engine and one preset store, whose
// files start loading as they are created), and the main window with the shell as its page. The
// window is shown before its page is built: the page follows on the event loop's next turn, or at
// once when something asks for it before.
// A quit runs the ordered shutdown, which ends by destroying the main window: that ends the
// program. The models outlive the window.
class MyApp final : public QObject {
  Q_OBJECT

public:
  MyApp(const StartupOptions& options, ShellServices services, QObject* parent = nullptr);
  // Releases only; the application has ended through shutdown() before.
  ~MyApp() override;

  const StartupOptions& options() const { return m_options; }
  TransferEngine& engine() const { return *m_engine; }
  PresetStore& presets() const { return *m_presets; }
  // None once the window has been destroyed (by a quit).
  QWidget* window() const { return m_window; }
  // The window's page, built now if it has not been yet; none once the window has gone.
  AppShell* shell();

  // The window's size at its first start on a screen whose free area is `available`: roomy
  // enough for the whole transfer card above the queue.
  static QSize firstWindowSize(QSize available);

  // Brings the main window to its normal state with its title, then shows and focuses it, or
  // keeps it hidden when starting minimized.
  void start();
  // Brings the window up (another start of the program asked for it).
  void bringUp();

  // The ordered end of the application: the shell's shutdown (the engine's state, the settings'
  // and presets' saves, the card watcher, the tray), the window's place written for the next
  // start (once it has been shown), then the window goes. Run by a quit; a second call awaits the
  // first.
  QCoro::Task<void> shutdown();
  bool isShutDown() const { return m_shutDown; }

Q_SIGNALS:
  void shutdownFinished();

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // The window's size and place from the last run, where the screens still show it.
  void restorePlacement();
  void buildShell();
  void reportShown();
  QCoro::Task<void> savePlacement();

  StartupOptions m_options;
  std::unique_ptr<TransferEngine> m_engine;
  std::unique_ptr<PresetStore> m_presets;
  QPointer<QWidget> m_window;
  QPointer<AppShell> m_shell;
  QString m_dataFolder;
  // What the page is built with, until it is.
  std::optional<ShellServices> m_services;
  bool m_startMaximized = false;
  bool m_everShown = false;
  bool m_shownReported = false;
  bool m_shuttingDown = false;
  bool m_shutDown = false;
};

}  // namespace corvanta
