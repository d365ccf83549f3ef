#pragma once

#include "models/transfer_preset.h"
#include "ui/card_import/card_detected_dialog.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QWidget;

namespace corvanta {

class AppSettings;
class PresetStore;
class TransferEngine;
class VolumeEjector;
struct DetectedCard;

// A detected camera card becomes a job: at once with the remembered preset when auto-start is on
// and the preset has a destination, else through the "SD card detected" dialog over the page.
// The dialog's choice is recorded in the settings (and saved) before the job is added. One card is
// dealt with at a time: a card reported while the dialog is open is dropped.
class CardImportFlow final : public QObject {
  Q_OBJECT

public:
  // The models the flow reads and changes, and the page its dialog opens over (also its parent).
  struct Context {
    AppSettings& settings;
    PresetStore& presets;
    TransferEngine& engine;
    QWidget* page;
    // Lets a card go; none: the dialog has no "Eject".
    std::shared_ptr<VolumeEjector> ejector = nullptr;
  };

  explicit CardImportFlow(const Context& context);

  // Whether the jobs it adds verify their copies (the shell's switch, held in memory).
  void setVerifyCopies(bool on) { m_verifyCopies = on; }
  // From now on every reported card is dropped (the application is ending).
  void close() { m_closed = true; }

  // Imports the card with the remembered preset, or asks in the dialog; completes when the card
  // has been dealt with.
  QCoro::Task<void> onCardDetected(const DetectedCard& card);
  // Shows the "SD card detected" dialog for the card; completes when it has closed.
  QCoro::Task<void> showCardDetectedDialog(const DetectedCard& card);
  // Adds the card's job with the preset's settings, or says that the preset has no destination.
  // With `selectedFiles` (checked in "Review…"), a job for those files alone that starts now;
  // `jobCode` is what the file names' {JOB} gives.
  void startImportFromCard(const QString& importRoot, const TransferPreset& preset,
                           const QStringList& selectedFiles = {}, const QString& jobCode = {});
  void showSdPresetNeedsDestinationMessage(const TransferPreset& preset);
  // Ejects the card mounted at `cardRoot`, named `name` in the messages; refused while an import
  // of the card is running or paused ("EOS_DIGITAL is in use by an import"). Gives "EOS_DIGITAL
  // can be removed"; throws with the reason when the card stays.
  QCoro::Task<QString> ejectCard(const QString& cardRoot, const QString& name);
  // Whether a job being executed (or held in the middle) reads or writes the card.
  bool importUsesCard(const QString& cardRoot) const;

  // Decided when a card is taken: the other cards of the same poll are dropped.
  bool dialogOpen() const { return m_dialogOpen; }
  // The open "SD card detected" dialog, if any.
  CardDetectedDialog* dialog() const { return m_dialog; }

Q_SIGNALS:
  // The main window should come up (a card is being imported or asked about).
  void windowWanted();
  // A transient message for the user.
  void messageRequested(const QString& text);

private:
  std::optional<TransferPreset> preferredSdPreset() const;
  // The job code the preset's file names need, asked over the page: empty when they hold no
  // {JOB}, none when the question was cancelled (then no job is added).
  QCoro::Task<std::optional<QString>> askJobCode(const TransferPreset& preset);
  // As askJobCode, the code typed then recorded among the recent ones and saved.
  QCoro::Task<std::optional<QString>> jobCodeFor(const TransferPreset& preset);
  QCoro::Task<QString> importRootFor(const QString& cardRoot, bool fullCard) const;
  // Whether the preset's backup destination for the card lies on the card (its root or below):
  // then the user is told, and nothing is imported. True also when the flow has gone.
  QCoro::Task<bool> refusedForBackupOnCard(const QString& cardRoot, const QString& importRoot,
                                           const TransferPreset& preset);
  // The dialog's counts are taken again whenever an import from the card ends.
  void recountWhenAnImportOfTheCardEnds(CardDetectedDialog* dialog, const QString& cardRoot);
  QCoro::Task<void> importFromCardDialog(const DetectedCard& card,
                                         const CardDetectedDialog::Choice& choice);
  // "Review…" of the dialog: the grid of the files the preset would import from `importRoot`.
  void reviewCard(const QString& importRoot, const TransferPreset& preset);

  AppSettings& m_settings;
  PresetStore& m_presets;
  TransferEngine& m_engine;
  QWidget* m_page;
  std::shared_ptr<VolumeEjector> m_ejector;
  QPointer<CardDetectedDialog> m_dialog;
  bool m_dialogOpen = false;
  bool m_verifyCopies = false;
  bool m_closed = false;
};

}  // namespace corvanta
