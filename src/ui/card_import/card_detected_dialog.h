#pragma once

#include "models/transfer_preset.h"
#include "services/card_release/card_verdict.h"
#include "services/transfer/new_file_count.h"
#include "ui/dialogs/modal_dialog.h"

#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace corvanta {

// "SD card detected": asks which preset to import a newly inserted camera card with, and whether
// to remember it. Dismissible: a click outside or Escape closes it like "Ignore". The choices live
// in the dialog until "Import now" hands them up (`importRequested`), once; from then on nothing
// dismisses it (the job is being added) until the owner closes it with importDone().
class CardDetectedDialog final : public ModalDialog {
  Q_OBJECT

public:
  static constexpr int contentWidth = 560;
  static constexpr QRgb warningOrange = 0xFFFF9800;

  // What "Import now" hands over.
  struct Choice {
    TransferPreset preset;
    bool remember = false;
    bool autoStartNextTime = false;
    bool fullCard = false;
    // The files checked in "Review…", relative to the import root; empty: every file.
    QStringList selectedFiles{};
  };

  struct Inputs {
    QString cardLabel;  // "Card detected on {drive}"
    QString cardRoot;   // as the watcher reported it
    // The card's name (its label, or its folder's) and the size of its volume, for the title line;
    // without a name the root names it.
    QString cardName;
    std::optional<qint64> cardBytes;
    QString importRoot;
    QList<TransferPreset> presets;  // in stored order
    std::optional<QString> selectedPresetId;
    bool remember = false;
    bool autoStartNextTime = false;
    bool fullCard = false;
    // Counts the card's files that the preset would import as new and those imported before;
    // none: the dialog does not show the counts.
    std::function<QCoro::Task<NewFileCount>(const TransferPreset&)> countNewFiles;
    // Whether the card is safe to format, by what the preset asks for (its requiredCopies); none:
    // the dialog shows no verdict.
    std::function<QCoro::Task<card_release::CardVerdict>(const TransferPreset&)> checkCard;
    // Ejects the card and gives what the user reads then ("EOS_DIGITAL can be removed"); throws
    // with the reason when the card stays. None: the dialog has no "Eject".
    std::function<QCoro::Task<QString>()> eject;
  };

  CardDetectedDialog(Inputs inputs, QWidget* page);

  // The preset shown as selected; none when there are no presets.
  std::optional<TransferPreset> selectedPreset() const;
  // Closes the dialog once the owner has dealt with "Import now".
  void importDone() { finish(); }
  // The owner added no job after all (its job code was not given): the choices are open again.
  void importCancelled();
  // "Import selected" in the review the dialog asked for: as "Import now", for those files alone.
  void importReviewed(const QStringList& files);
  // Counts the card's files again for the selected preset: what the card holds or what the
  // import history knows of it changed (an import of the card ended).
  void recount();
  // "1 new file, 2 imported before", "12 new files, 0 imported before".
  static QString countText(const NewFileCount& count);
  // "EOS_DIGITAL · 64 GB": the card's name and size, what a photographer knows it by.
  static QString titleLine(const Inputs& inputs);

  QComboBox* presetList() const { return m_presetList; }
  QCheckBox* rememberBox() const { return m_remember; }
  QCheckBox* autoStartBox() const { return m_autoStart; }
  QPushButton* reviewButton() const { return m_review; }
  QPushButton* ignoreButton() const { return m_ignore; }
  QPushButton* importButton() const { return m_import; }
  QLabel* warning() const { return m_warning; }
  QLabel* newFilesLine() const { return m_newFiles; }
  QLabel* verdictLine() const { return m_verdict; }
  // "Show the files" beside a verdict of not safe, and the list it opens: the card's files without
  // a verified copy, then those changed since they were imported.
  QPushButton* unsafeFilesButton() const { return m_unsafeButton; }
  QListWidget* unsafeFilesList() const { return m_unsafeList; }
  QPushButton* ejectButton() const { return m_eject; }
  // Why the last "Eject" left the card where it is; hidden when nothing failed.
  QLabel* ejectFailure() const { return m_ejectFailure; }

  // Whether a card can be imported with the preset: it has a base destination.
  static bool isUsable(const TransferPreset& preset);
  // The warning for a preset without a base destination.
  static QString noDestinationWarning(const QString& presetName);

Q_SIGNALS:
  // "Import now" with a usable preset, at most once per dialog.
  void importRequested(const CardDetectedDialog::Choice& choice);
  // "Review…": the owner shows the files the preset would import, to pick from.
  void reviewRequested(const TransferPreset& preset);
  // The card was ejected: `text` says that it can be removed. The dialog closes.
  void ejected(const QString& text);

protected:
  void dismiss() override;

private:
  void selectIndex(int index);
  void importNow(const QStringList& selectedFiles = {});
  void refresh();
  // Shows the counts for the selected preset, counted anew when the selection (or what it
  // filters) changed; a later count wins over one still running.
  QCoro::Task<void> countFor(const TransferPreset& preset);
  // The same for the verdict, checked for the preset's required drives.
  QCoro::Task<void> checkFor(const TransferPreset& preset);
  // The files the verdict counts as not safe, for the list; the button shows with any.
  void showUnsafeFiles(const card_release::CardVerdict& verdict);
  void toggleUnsafeFiles();
  QCoro::Task<void> ejectCard();

  Inputs m_inputs;
  std::optional<QString> m_selectedId;
  bool m_rememberValue;
  bool m_autoStartValue;
  bool m_importing = false;

  QComboBox* m_presetList;
  QLabel* m_warning;
  QLabel* m_newFiles;
  std::optional<TransferPreset> m_countedPreset;
  int m_countGeneration = 0;
  QLabel* m_verdict;
  int m_verdictGeneration = 0;
  QPushButton* m_unsafeButton = nullptr;
  QListWidget* m_unsafeList = nullptr;
  bool m_ejecting = false;
  QLabel* m_ejectFailure;
  QPushButton* m_eject;
  QCheckBox* m_remember;
  QCheckBox* m_autoStart;
  QPushButton* m_review;
  QPushButton* m_ignore;
  QPushButton* m_import;
};

}  // namespace corvanta
