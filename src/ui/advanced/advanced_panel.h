#pragma once

#include "ui/advanced/advanced_panel_inputs.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace corvanta {

class ToggleTile;

// The settings sheet's column: launching at sign-in, starting hidden, verified copying, the card
// automation with the remembered preset, the archive check, and the way back to the welcome
// tutorial. It keeps
// nothing: every value is the shell's, handed in with setInputs on each change, and every control
// asks for its change through a signal; a switch shows the value it was given and moves when the
// shell has changed it.
class AdvancedPanel final : public QWidget {
  Q_OBJECT

public:
  static constexpr int panelWidth = 300;

  explicit AdvancedPanel(QWidget* parent = nullptr);

  void setInputs(const AdvancedPanelInputs& inputs);
  const AdvancedPanelInputs& inputs() const { return m_inputs; }

  ToggleTile* launchOnStartupTile() const { return m_launch; }
  ToggleTile* startMinimizedTile() const { return m_minimized; }
  ToggleTile* verifyCopiesTile() const { return m_verify; }
  ToggleTile* rememberSdPresetTile() const { return m_remember; }
  ToggleTile* sdAutoStartTile() const { return m_autoStart; }
  ToggleTile* sdImportFullCardTile() const { return m_fullCard; }
  QLabel* rememberedPresetLabel() const { return m_rememberedPreset; }
  QPushButton* forgetButton() const { return m_forget; }
  QPushButton* tutorialButton() const { return m_tutorial; }
  QPushButton* checkArchiveButton() const { return m_checkArchive; }
  // The operable controls, top to bottom.
  QList<QWidget*> controls() const;

Q_SIGNALS:
  // A switch was flipped: the value asked for.
  void launchOnStartupToggled(bool on);
  void startMinimizedToTrayToggled(bool on);
  void verifyCopiesToggled(bool on);
  void rememberSdPresetToggled(bool on);
  void sdAutoStartNextTimeToggled(bool on);
  void sdImportFullCardToggled(bool on);
  // "Forget SD automation" and "Show welcome tutorial".
  void forgetSdAutomationRequested();
  void showWelcomeTutorialRequested();
  // "Check archive…": a folder to pick and check against its hash lists or the import history.
  void checkArchiveRequested();

private:
  void addSection(QVBoxLayout* layout, const QString& title, bool divider);

  AdvancedPanelInputs m_inputs;
  ToggleTile* m_launch;
  ToggleTile* m_minimized;
  ToggleTile* m_verify;
  ToggleTile* m_remember;
  ToggleTile* m_autoStart;
  ToggleTile* m_fullCard;
  QLabel* m_rememberedPreset;
  QPushButton* m_forget;
  QPushButton* m_tutorial;
  QPushButton* m_checkArchive;
};

}  // namespace corvanta
