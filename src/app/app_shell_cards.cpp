// The shell's card import flow: a detected camera card becomes a job, with the remembered preset
// or through the "SD card detected" dialog.
#include "app/app_shell.h"

#include "platform/fs/async_fs.h"
#include "services/cards/sd_card_watcher.h"
#include "services/presets/destination_template.h"
#include "services/presets/preset_store.h"
#include "services/transfer/transfer_engine.h"
#include "ui/card_import/card_detected_dialog.h"

#include <QDebug>
#include <QRegularExpression>

#include <exception>

namespace corvanta {

// A POSIX path is only trimmed. In the other style the separators are converted first, then a bare
// drive letter gets its backslash: " E: " becomes "E:\", while "E:\" stays as it is. Windows reads
// "E:" alone as the current directory of that drive, not as its root.
QString AppShell::normalizeRoot(const QString& path, PathStyle style) {
  if (style == PathStyle::posix) {
    return path.trimmed();  // a mount point is used as it is
  }
  QString root = toStyleSeparators(path, style).trimmed();
  static const QRegularExpression bareDrive(QStringLiteral("^[A-Za-z]:$"));
  if (!root.endsWith(u'\\') && bareDrive.match(root).hasMatch()) {
    root += u'\\';
  }
  return root;
}

// Tries the watcher's camera folder names in their given order and stops at the first that exists
// under the root, so a card holding two of them is imported from the earlier one only. With none
// found, the result is the normalized root.
QCoro::Task<QString> AppShell::bestImportRoot(const QString& path, PathStyle style) {
  const QString root = normalizeRoot(path, style);
  for (const QString& name : SdCardWatcher::cameraFolderNames()) {
    const QString candidate = joinPath(root, name, style);
    try {
      if (co_await asyncfs::dirExists(candidate)) {
        co_return candidate;
      }
    } catch (const std::exception&) {
      // A folder whose existence cannot be determined counts as missing.
    }
  }
  co_return root;
}

QCoro::Task<QString> AppShell::importRootFor(const QString& cardRoot, bool fullCard) const {
  if (fullCard) {
    co_return normalizeRoot(cardRoot);
  }
  co_return co_await bestImportRoot(cardRoot);
}

// Empty both when no preset is remembered and when the remembered id matches nothing in the store;
// either way the card goes to the dialog instead of being imported at once.
std::optional<TransferPreset> AppShell::preferredSdPreset() const {
  const std::optional<QString>& id = m_settings->values().sdPreferredPresetId;
  if (!id) {
    return std::nullopt;
  }
  for (const TransferPreset& preset : m_presets.presets()) {
    if (preset.id() == *id) {
      return preset;
    }
  }
  return std::nullopt;
}

// The card is copied first, because the caller's reference may no longer be valid once the
// coroutine has suspended. The automatic path needs both switches, a preset that is still in the
// store and one the dialog class calls usable; if one is missing, the dialog asks.
QCoro::Task<void> AppShell::onCardDetected(const DetectedCard& cardArg) {
  const DetectedCard card = cardArg;
  const QPointer<AppShell> self(this);
  if (m_cardDialogOpen) {
    co_return;  // nothing is shown, queued or remembered for it
  }
  // Copies, not references: the choice of path and the folder lookup work on one state of the
  // settings and the preset, even if either changes during the wait.
  const AppSettings::Values values = m_settings->values();
  const std::optional<TransferPreset> preferred = preferredSdPreset();
  try {
    if (values.rememberSdPreset && values.sdAutoStartNextTime && preferred &&
        CardDetectedDialog::isUsable(*preferred)) {
      const QString importRoot = co_await importRootFor(card.rootPath, values.sdImportFullCard);
      // The shell can be destroyed while the disk is being asked, so no member may be touched
      // after a wait until this has been checked.
      if (!self) {
        co_return;
      }
      startImportFromCard(importRoot, *preferred);
      showWindow();
      co_return;
    }
    // Decided before anything else can run, so that the other cards of the same poll are dropped.
    m_cardDialogOpen = true;
    showWindow();
    co_await showCardDetectedDialog(card);
  } catch (const std::exception& error) {
    qCritical().noquote() << "Unhandled error while importing a card:" << error.what();
  }
  // Reached when the dialog has closed and also after an exception; a flag left set would drop
  // every later card.
  if (self) {
    m_cardDialogOpen = false;
  }
}

QCoro::Task<void> AppShell::showCardDetectedDialog(const DetectedCard& cardArg) {
  const DetectedCard card = cardArg;
  const QPointer<AppShell> self(this);
  const QString importRoot =
      co_await importRootFor(card.rootPath, m_settings->values().sdImportFullCard);
  if (!self) {
    co_return;
  }
  // Read after the wait, so the dialog opens with the settings as they are now.
  const AppSettings::Values& values = m_settings->values();
  CardDetectedDialog::Inputs inputs;
  inputs.cardLabel = card.label;
  inputs.cardRoot = card.rootPath;
  inputs.importRoot = importRoot;
  inputs.presets = m_presets.presets();
  // The remembered preset is preselected even if it could not be used for an automatic import.
  if (const std::optional<TransferPreset> preferred = preferredSdPreset()) {
    inputs.selectedPresetId = preferred->id();
  } else if (const std::optional<TransferPreset> selected = m_presets.selectedPreset()) {
    inputs.selectedPresetId = selected->id();  // the store's selection, else its first preset
  }
  inputs.remember = values.rememberSdPreset;
  inputs.autoStartNextTime = values.sdAutoStartNextTime;
  inputs.fullCard = values.sdImportFullCard;
  // The task is not awaited here: the import runs on by itself and reports back to the dialog at
  // its end.
  inputs.onImport = [self, card](const CardDetectedDialog::Choice& choice) {
    if (self) {
      self->importFromCardDialog(card, choice.preset, choice.remember, choice.autoStartNextTime,
                                 choice.fullCard);
    }
  };
  auto* dialog = new CardDetectedDialog(std::move(inputs), this);
  m_cardDialog = dialog;
  dialog->open();
  co_await dialog->whenFinished();
}

QCoro::Task<void> AppShell::importFromCardDialog(const DetectedCard& cardArg,
                                                 const TransferPreset& presetArg, bool remember,
                                                 bool autoStartNextTime, bool fullCard) {
  const DetectedCard card = cardArg;
  const TransferPreset preset = presetArg;
  const QPointer<AppShell> self(this);
  try {
    // Looked up again, since the user may have changed the full card choice after the dialog was
    // given its root.
    const QString importRoot = co_await importRootFor(card.rootPath, fullCard);
    if (!self) {
      co_return;
    }
    AppSettings::Values values = m_settings->values();
    values.sdImportFullCard = fullCard;
    values.rememberSdPreset = remember;
    // Automatic start is stored only together with a remembered preset: remember off with
    // automatic start on is saved as off, and the preset id below is cleared.
    values.sdAutoStartNextTime = remember && autoStartNextTime;
    values.sdPreferredPresetId =
        remember ? std::optional<QString>(preset.id()) : std::optional<QString>();
    m_settings->setValues(values);  // refreshes through `changed`
    // Before the settings file has been read, the choice stays in memory only, so that the file is
    // not overwritten with values that never came from it.
    if (m_settingsLoaded) {
      co_await writeSettings();  // a failure is ignored: the import still starts
    }
    if (!self) {
      co_return;
    }
    startImportFromCard(importRoot, preset);
  } catch (const std::exception& error) {
    qCritical().noquote() << "Unhandled error while importing a card:" << error.what();
  }
  // Also reached after a caught exception, so that the dialog is told of the end whether or not a
  // job was added.
  if (self && m_cardDialog) {
    m_cardDialog->importDone();
  }
}

void AppShell::startImportFromCard(const QString& importRoot, const TransferPreset& preset) {
  const std::optional<QString> destination =
      destination_template::buildDestinationForPreset(preset, importRoot);
  // A destination of spaces only counts as none: the user gets the message and no job is added.
  if (!destination || destination->trimmed().isEmpty()) {
    showSdPresetNeedsDestinationMessage(preset);
    return;
  }
  JobRequest request = JobRequest::fromPreset(preset, importRoot, *destination);
  request.verifyCopies = m_verifyCopies;
  m_engine.addJob(request, preset.autoStart());
}

void AppShell::showSdPresetNeedsDestinationMessage(const TransferPreset& preset) {
  const QString name = preset.name().trimmed().isEmpty() ? tr("Selected preset") : preset.name();
  showToast(tr("%1 does not have a saved destination yet. Open Manage Presets and set a base "
               "destination before using SD import.")
                .arg(name));
}

}  // namespace corvanta
