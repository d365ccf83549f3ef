#pragma once

#include "models/duplicate_action.h"
#include "models/sort_mode.h"
#include "ui/advanced/advanced_panel_inputs.h"

#include <QImage>
#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QScrollArea;

namespace corvanta {

class AcrylicBackground;
class AdvancedPanel;
class CenteredCard;
class Confirmation;
class FolderPicker;
class HomeColumn;
class PresetStore;
class SettingsPanel;
class TransferCard;
class TransferEngine;
class TransferQueuePanel;

// The one page of the main window: over a dark gradient, the transfer card in a centred block,
// the queue panel below it and, while open, the settings sheet on the right. It lays them out,
// compact or regular by the room there is, and hands each panel its inputs. The panels' intents
// reach the shell through their own signals (the panels are exposed below), the settings sheet's
// opening and closing through `advancedToggleRequested`.
class HomeScreen final : public QWidget {
  Q_OBJECT

public:
  // The values the shell supplies on every rebuild.
  struct Inputs {
    bool showAdvanced = false;
    DuplicateAction defaultDuplicateAction = DuplicateAction::rename;
    SortMode defaultSortMode = SortMode::none;
    AdvancedPanelInputs settings;
    // The job codes typed last, newest first (the settings file's).
    QStringList recentJobCodes;
  };

  // The shared models and the dialogs' seams, handed on to the panels that use them.
  struct Context {
    TransferEngine& engine;
    PresetStore& presets;
    std::shared_ptr<FolderPicker> folderPicker;
    std::shared_ptr<Confirmation> confirmation;
  };

  static constexpr int maxContentWidth = 1200;
  static constexpr QMargins contentPadding{22, 18, 22, 18};
  static constexpr int settingsWidth = 340;
  static constexpr int settingsMargin = 22;
  static constexpr int settingsPadding = 16;
  static constexpr int queuePadding = 16;

  explicit HomeScreen(const Context& context, QWidget* parent = nullptr);
  ~HomeScreen() override;

  void setInputs(const Inputs& inputs);
  const Inputs& inputs() const { return m_inputs; }

  // Whether the queue panel's history section is open; the panel reports it through its
  // `historyToggled`, and the layout gives the history more room while it is.
  bool historyShown() const { return m_historyShown; }
  void onHistoryToggled(bool shown);

  // Compact when (W < 900 or H < 680) and W < 1050, W × H being the room inside the padding.
  static bool isCompact(QSize available);
  bool isCompactLayout() const;
  // The room for the content: centred, at most 1200 wide, inside the padding.
  QRect contentRect() const;

  // "SD automation: Auto-start • {preset} • {mode}" (or "Remember preset"); none when neither
  // remembering nor auto-start is on.
  static std::optional<QString> buildSdStatusLine(const AdvancedPanelInputs& settings);

  CenteredCard* cardBlock() const { return m_cardBlock; }
  AcrylicBackground* queueFrame() const { return m_queueFrame; }
  // The settings sheet and its panels are built when first opened or asked for.
  AcrylicBackground* settingsSheet();
  SettingsPanel* settingsPanel();
  TransferCard* transferCard() const { return m_transferCard; }
  TransferQueuePanel* queuePanel() const { return m_queuePanel; }
  AdvancedPanel* advancedPanel();

Q_SIGNALS:
  // The card's "Advanced" button or the sheet's close button: the sheet is to open or close.
  void advancedToggleRequested();
  // The transfer card added a job with this code for its file names' {JOB}.
  void jobCodeUsed(const QString& code);
  // A history row's "Open destination".
  void openFolderRequested(const QString& folder);
  // The settings panel has just been built: its intents can be connected.
  void advancedPanelBuilt(AdvancedPanel* panel);

protected:
  void paintEvent(QPaintEvent* event) override;
  // Escape closes the settings sheet, wherever on the screen the focus is.
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // Each panel's place, and what the home screen hands it on every rebuild.
  QWidget* buildTransferCard();
  QWidget* buildQueuePanel();
  void buildSettingsSheet();
  void updateTransferCard();
  void updateAdvancedPanel();
  void updateSettingsSheet();

  void layoutContent();
  // What lies behind a rectangle of this screen: the gradient and vignette.
  void paintBackground(QPainter& painter, const QRect& rect) const;
  // The centre of the card's panel, where its glow lies.
  QPointF glowCentre() const;

  Context m_context;
  Inputs m_inputs;
  bool m_historyShown = false;

  TransferCard* m_transferCard = nullptr;
  AdvancedPanel* m_advancedPanel = nullptr;
  TransferQueuePanel* m_queuePanel = nullptr;
  CenteredCard* m_cardBlock = nullptr;
  AcrylicBackground* m_queueFrame = nullptr;
  HomeColumn* m_column = nullptr;
  QScrollArea* m_scroll = nullptr;
  SettingsPanel* m_settingsPanel = nullptr;
  AcrylicBackground* m_settingsSheet = nullptr;
  QPointer<QWidget> m_focusBeforeSettings;
};

}  // namespace corvanta
