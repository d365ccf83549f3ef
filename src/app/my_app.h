#pragma once

#include "app/app_shell.h"
#include "app/shell_services.h"
#include "app/startup_options.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace corvanta {

class PresetStore;
class TransferEngine;

// The application object: the theme, the shared models (one engine and one preset store, whose
// files start loading as they are created), and the main window with the shell as its page.
// Destroying the main window ends the program; the models outlive it.
class MyApp final : public QObject {
  Q_OBJECT

public:
  MyApp(const StartupOptions& options, ShellServices services, QObject* parent = nullptr);
  ~MyApp() override;

  const StartupOptions& options() const { return m_options; }
  TransferEngine& engine() const { return *m_engine; }
  PresetStore& presets() const { return *m_presets; }
  // None once the window has been destroyed (by a quit).
  QWidget* window() const { return m_window; }
  AppShell* shell() const { return m_shell; }

  // Brings the main window to its normal state with its title, then shows and focuses it, or
  // keeps it hidden when starting minimised.
  void start();
  // Brings the window up (another start of the program asked for it).
  void bringUp();

private:
  StartupOptions m_options;
  std::unique_ptr<TransferEngine> m_engine;
  std::unique_ptr<PresetStore> m_presets;
  QPointer<QWidget> m_window;
  QPointer<AppShell> m_shell;
};

}  // namespace corvanta
