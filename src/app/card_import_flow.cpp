/*
 * Turns a detected card into an import job for the transfer engine, and ejects cards. A card
 * either starts its import at once, from the remembered preset, or opens a dialog; both ways pass
 * the job code question and the check of the backup folder before `startImportFromCard` hands the
 * engine the job. One flag keeps a second card from being handled while a card's dialog is open.
 * The steps are coroutines that the flow may not outlive, so they copy the arguments they need
 * after a wait and check a `QPointer` to the flow before using its members again. Messages for the
 * user and requests to show the window leave as signals.
 */
#include "app/card_import_flow.h"

#include "platform/eject/volume_ejector.h"
#include "platform/fs/io_pool.h"
#include "platform/fs/path_inside.h"
#include "platform/operation_error.h"
#include "platform/volumes/volume_identity.h"
#include "services/card_release/card_verdict.h"
#include "services/cards/card_roots.h"
#include "services/cards/sd_card_watcher.h"
#include "services/presets/destination_template.h"
#include "services/presets/preset_store.h"
#include "services/preview/card_listing.h"
#include "services/settings/app_settings.h"
#include "services/transfer/file_name_template.h"
#include "services/transfer/job_request.h"
#include "services/transfer/new_file_count.h"
#include "services/transfer/transfer_engine.h"
#include "ui/card_preview/card_preview_dialog.h"
#include "ui/dialogs/job_code_dialog.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>
#include <QWidget>

#include <exception>
#include <memory>

namespace corvanta {

namespace {

// What the dialog counts: the files under the import root that the preset would import, by
// whether the import history holds them.
QCoro::Task<NewFileCount> countCardFiles(const std::shared_ptr<const ImportHistory>& history,
                                         const QString& importRoot, const TransferPreset& preset) {
  return countNewFiles(history, job_request::fromPreset(preset, importRoot));
}

// Whether `path` is the card's root or lies below it (by their names: no disk access).
bool onCard(const QString& path, const QString& cardRoot) {
  // Both paths get forward slashes and no trailing one, then the root gets one slash for the
  // prefix test. With the root "/media/CARD1" the prefix is "/media/CARD1/", so
  // "/media/CARD10/DCIM" does not match. A root like "E:/" keeps its slash when cleaned and must
  // not get a second.
  const QString root = QDir::cleanPath(QDir::fromNativeSeparators(cardRoot));
  const QString cleaned = QDir::cleanPath(QDir::fromNativeSeparators(path));
  return cleaned == root || cleaned.startsWith(root.endsWith(u'/') ? root : root + u'/');
}

// Only the source counts here, unlike in `importUsesCard`: a job that writes to the card is no
// import of it.
bool importsFromCard(const TransferJob& job, const QString& cardRoot) {
  return onCard(job.request.source, cardRoot);
}

// The verdict on the whole card, by the preset's required drives.
QCoro::Task<card_release::CardVerdict> checkWholeCard(
    const std::shared_ptr<const ImportHistory>& history, const QString& cardRoot,
    const TransferPreset& preset) {
  card_release::CheckOptions options;
  options.requiredCopies = preset.requiredCopies();
  return card_release::checkCard(history, cardRoot, options);
}

}  // namespace

// The page is the `QObject` parent, so the flow is deleted with it, possibly while one of its
// coroutines waits.
CardImportFlow::CardImportFlow(const Context& context)
    : QObject(context.page),
      m_settings(context.settings),
      m_presets(context.presets),
      m_engine(context.engine),
      m_page(context.page),
      m_ejector(context.ejector) {}

// The full card is taken from its normalized root without a search; otherwise `bestImportRoot`
// chooses the folder, which may take a wait.
QCoro::Task<QString> CardImportFlow::importRootFor(const QString& cardRoot, bool fullCard) const {
  if (fullCard) {
    co_return card_roots::normalizeRoot(cardRoot);
  }
  co_return co_await card_roots::bestImportRoot(cardRoot);
}

// Empty when no preset has been remembered, else the store's answer for the remembered id, which
// callers must check before use.
std::optional<TransferPreset> CardImportFlow::preferredSdPreset() const {
  const std::optional<QString>& id = m_settings.values().sdPreferredPresetId;
  if (!id) {
    return std::nullopt;
  }
  return m_presets.presetWithId(*id);
}

QCoro::Task<void> CardImportFlow::onCardDetected(const DetectedCard& cardArg) {
  const DetectedCard card = cardArg;
  const QPointer<CardImportFlow> self(this);
  if (m_dialogOpen || m_closed) {
    co_return;  // nothing is shown, queued or remembered for it
  }
  // Copied, with the preset, before the first wait, so that the whole unattended start goes by the
  // settings as they were when the card appeared.
  const AppSettings::Values values = m_settings.values();
  const std::optional<TransferPreset> preferred = preferredSdPreset();
  try {
    // An unattended start needs all four: the preset remembered, the automatic start chosen, the
    // preset found in the store, and the preset usable. If one is missing, the dialog opens
    // instead.
    if (values.rememberSdPreset && values.sdAutoStartNextTime && preferred &&
        CardDetectedDialog::isUsable(*preferred)) {
      // `m_dialogOpen` is not set on this way, so it does not make the flow drop other cards.
      const QString importRoot = co_await importRootFor(card.rootPath, values.sdImportFullCard);
      if (!self || m_closed) {
        co_return;
      }
      // A refusal also stands for a flow deleted during the check, so past this block the flow
      // still exists and may emit.
      if (co_await refusedForBackupOnCard(card.rootPath, importRoot, *preferred)) {
        if (self) {
          Q_EMIT windowWanted();  // where the message shows
        }
        co_return;
      }
      Q_EMIT windowWanted();  // where a question for the job code shows
      // No value means the question was cancelled and ends the import; an empty code means that
      // the preset uses none, and the import goes on.
      const std::optional<QString> code = co_await jobCodeFor(*preferred);
      if (!self || m_closed || !code) {
        co_return;
      }
      startImportFromCard(importRoot, *preferred, {}, *code);
      co_return;
    }
    // Decided before anything else can run, so that the other cards of the same poll are dropped.
    m_dialogOpen = true;
    Q_EMIT windowWanted();
    co_await showCardDetectedDialog(card);
  } catch (const std::exception& error) {
    qCritical().noquote() << "Unhandled error while importing a card:" << error.what();
  }
  // Reached when the dialog has closed or after an exception. Cards are accepted again from here
  // on.
  if (self) {
    m_dialogOpen = false;
  }
}

// Completes only when the dialog has closed, which is what keeps `m_dialogOpen` set in
// `onCardDetected` meanwhile.
QCoro::Task<void> CardImportFlow::showCardDetectedDialog(const DetectedCard& cardArg) {
  const DetectedCard card = cardArg;
  const QPointer<CardImportFlow> self(this);
  const QString importRoot =
      co_await importRootFor(card.rootPath, m_settings.values().sdImportFullCard);
  if (!self || m_closed) {
    co_return;
  }
  // The card's name and size (the size asks the device).
  auto look = [root = card.rootPath] {
    // The root of a drive has no file name, so the volume's name stands in for it. An invalid
    // volume counts as 0 bytes, which leaves the dialog's size unset below.
    const QString name = QFileInfo(root).fileName();
    const QStorageInfo volume(root);
    const qint64 bytes = volume.isValid() ? volume.bytesTotal() : 0;
    return std::pair(name.isEmpty() ? volumes::volumeName(root) : name, bytes);
  };
  const auto [cardName, cardBytes] = co_await onIoPool(look);
  if (!self || m_closed) {
    co_return;
  }
  // Taken after the waits, so the dialog opens with the settings as they are now, and last used
  // before the next wait.
  const AppSettings::Values& values = m_settings.values();
  CardDetectedDialog::Inputs inputs;
  inputs.cardLabel = card.label;
  inputs.cardRoot = card.rootPath;
  inputs.cardName = cardName;
  if (cardBytes > 0) {
    inputs.cardBytes = cardBytes;
  }
  inputs.importRoot = importRoot;
  inputs.presets = m_presets.presets();
  if (const std::optional<TransferPreset> preferred = preferredSdPreset()) {
    inputs.selectedPresetId = preferred->id();
  } else if (const std::optional<TransferPreset> selected = m_presets.selectedPreset()) {
    inputs.selectedPresetId = selected->id();  // the store's selection, else its first preset
  }
  inputs.remember = values.rememberSdPreset;
  inputs.autoStartNextTime = values.sdAutoStartNextTime;
  inputs.fullCard = values.sdImportFullCard;
  // With the history off, both functions stay unset. Otherwise each holds its own share of the
  // history, which therefore lives as long as the dialog may call them. The count covers the
  // folder to import, the verdict the whole card.
  if (const std::shared_ptr<const ImportHistory> history = m_engine.history()) {
    inputs.countNewFiles = [history, importRoot](const TransferPreset& preset) {
      return countCardFiles(history, importRoot, preset);
    };
    inputs.checkCard = [history, root = card.rootPath](const TransferPreset& preset) {
      return checkWholeCard(history, root, preset);
    };
  }
  if (m_ejector) {
    const QString name = cardName.isEmpty() ? card.rootPath : cardName;
    inputs.eject = [this, root = card.rootPath, name] { return ejectCard(root, name); };
  }
  auto* dialog = new CardDetectedDialog(inputs, m_page);
  connect(dialog, &CardDetectedDialog::ejected, this, &CardImportFlow::messageRequested);
  recountWhenAnImportOfTheCardEnds(dialog, card.rootPath);
  connect(dialog, &CardDetectedDialog::importRequested, this,
          [this, card](const CardDetectedDialog::Choice& choice) {
            importFromCardDialog(card, choice);  // not awaited: the queue, by the job it adds
          });
  connect(dialog, &CardDetectedDialog::reviewRequested, this,
          [this, importRoot](const TransferPreset& preset) { reviewCard(importRoot, preset); });
  // Set before the dialog opens, since `importFromCardDialog` and `reviewCard` answer the dialog
  // through it.
  m_dialog = dialog;
  dialog->open();
  co_await dialog->whenFinished();
}

// A finished import may have changed which files are new, so the dialog counts again. The dialog
// is the connection's context, which ends the connection when it is deleted.
void CardImportFlow::recountWhenAnImportOfTheCardEnds(CardDetectedDialog* dialog,
                                                      const QString& cardRoot) {
  connect(&m_engine, &TransferEngine::jobFinished, dialog,
          [this, dialog, cardRoot](const QString& jobId) {
            const auto job = m_engine.jobWithId(jobId);
            // The engine may no longer hold the job, and jobs with another source do not concern
            // this card.
            if (job && importsFromCard(*job, cardRoot)) {
              dialog->recount();
            }
          });
}

// Goes through the job code, the import root, the settings and the backup check, in that order,
// and then adds the job. The choice is recorded before the check, so it is remembered even when
// the import is refused.
QCoro::Task<void> CardImportFlow::importFromCardDialog(
    const DetectedCard& cardArg, const CardDetectedDialog::Choice& choiceArg) {
  const DetectedCard card = cardArg;
  const CardDetectedDialog::Choice choice = choiceArg;
  const QPointer<CardImportFlow> self(this);
  try {
    // Asked over the card's dialog; cancelled, the card's dialog takes its choices again.
    const std::optional<QString> code = co_await askJobCode(choice.preset);
    if (!self) {
      co_return;
    }
    if (!code) {
      if (m_dialog) {
        m_dialog->importCancelled();
      }
      co_return;
    }
    // Worked out again from the dialog's choice: the root found before it opened followed the
    // stored setting, which the user may have changed there.
    const QString importRoot = co_await importRootFor(card.rootPath, choice.fullCard);
    if (!self) {
      co_return;
    }
    // Read only now, after the waits, so that settings changed while the question was up are not
    // overwritten with older values.
    AppSettings::Values values = m_settings.values();
    values.recordCardChoice(choice.preset.id(), choice.remember, choice.autoStartNextTime,
                            choice.fullCard);
    values.recordJobCode(*code);
    m_settings.setValues(values);  // the shell refreshes through `changed`
    try {
      // Nothing is written before the file has been read; a failure is ignored: the import
      // still starts.
      co_await m_settings.save();
    } catch (const std::exception& error) {
      qWarning().noquote() << "Could not save the settings:" << error.what();
    }
    if (!self) {
      co_return;
    }
    const bool refused = co_await refusedForBackupOnCard(card.rootPath, importRoot, choice.preset);
    if (!refused) {
      startImportFromCard(importRoot, choice.preset, choice.selectedFiles, *code);
    }
  } catch (const std::exception& error) {
    qCritical().noquote() << "Unhandled error while importing a card:" << error.what();
  }
  // Reached after a start, a refusal and an error alike, so the dialog hears the end in each case.
  // A cancelled job code has returned earlier, through `importCancelled`.
  if (self && m_dialog) {
    m_dialog->importDone();
  }
}

// Completes with true when the import must not start, after emitting the message that says why. A
// preset without a backup folder completes with false and no wait.
QCoro::Task<bool> CardImportFlow::refusedForBackupOnCard(const QString& cardRootArg,
                                                         const QString& importRootArg,
                                                         const TransferPreset& presetArg) {
  const QString cardRoot = cardRootArg;
  const QString importRoot = importRootArg;
  const TransferPreset preset = presetArg;
  const QPointer<CardImportFlow> self(this);
  const std::optional<QString> backup =
      destination_template::buildBackupDestinationForPreset(preset, importRoot);
  if (!backup) {
    co_return false;
  }
  // The whole card, not only the folder imported: a second copy anywhere on it is lost with it.
  auto look = [backup = *backup, cardRoot, importRoot] {
    return file_ops::isSameOrInside(backup, cardRoot) ||
           file_ops::isSameOrInside(backup, importRoot);
  };
  const bool onCard = co_await onIoPool(look);
  if (!self) {
    // Callers go on only after false, so true keeps them from using a deleted flow.
    co_return true;
  }
  if (onCard) {
    const QString name = preset.name().trimmed().isEmpty() ? tr("Selected preset") : preset.name();
    Q_EMIT messageRequested(tr("The backup folder of %1 is on the card: a second copy there would "
                               "be lost with it. Open Manage Presets and choose a backup folder "
                               "on another drive.")
                                .arg(name));
  }
  co_return onCard;
}

// The review adds no job itself: the files it reports go back to the card's dialog, if that is
// still there.
void CardImportFlow::reviewCard(const QString& importRoot, const TransferPreset& preset) {
  card_preview::CardPreviewDialog::Inputs inputs;
  inputs.request = job_request::fromPreset(preset, importRoot);
  inputs.list = [history = m_engine.history()](const JobRequest& request) {
    return card_preview::listCard(request, history);
  };
  auto* review = new card_preview::CardPreviewDialog(inputs, m_page);
  connect(review, &card_preview::CardPreviewDialog::importRequested, this,
          [this](const QStringList& files) {
            if (m_dialog) {
              m_dialog->importReviewed(files);
            }
          });
  review->start();
}

// Three outcomes: an empty string when the preset's file name template uses no job code, the code
// given, or no value when the question was cancelled.
QCoro::Task<std::optional<QString>> CardImportFlow::askJobCode(const TransferPreset& presetArg) {
  const TransferPreset preset = presetArg;
  if (!file_name_template::usesJobCode(preset.fileNameTemplate())) {
    co_return QString();
  }
  co_return co_await JobCodeDialog::ask(m_page, m_settings.values().recentJobCodes);
}

// For the unattended start: also records the code in the settings, which `importFromCardDialog`
// does itself together with the card's choice.
QCoro::Task<std::optional<QString>> CardImportFlow::jobCodeFor(const TransferPreset& presetArg) {
  const TransferPreset preset = presetArg;
  const QPointer<CardImportFlow> self(this);
  const std::optional<QString> code = co_await askJobCode(preset);
  // Without a code there is nothing to record, and without the flow there are no settings to
  // reach.
  if (!self || !code || code->isEmpty()) {
    co_return code;
  }
  AppSettings::Values values = m_settings.values();
  values.recordJobCode(*code);
  m_settings.setValues(values);
  // A failed save is only logged: the code is already known, and the import goes on with it.
  try {
    co_await m_settings.save();
  } catch (const std::exception& error) {
    qWarning().noquote() << "Could not save the settings:" << error.what();
  }
  co_return code;
}

void CardImportFlow::startImportFromCard(const QString& importRoot, const TransferPreset& preset,
                                         const QStringList& selectedFiles, const QString& jobCode) {
  JobRequest request = job_request::fromPreset(preset, importRoot);
  request.jobCode = jobCode;
  // A destination of spaces alone counts as none. The job is not added, and the message says which
  // preset to complete.
  if (request.destination.trimmed().isEmpty()) {
    showSdPresetNeedsDestinationMessage(preset);
    return;
  }
  request.verifyCopies = m_verifyCopies;
  if (!selectedFiles.isEmpty()) {
    request.selectedFiles = selectedFiles;
    request.onlyNewFiles = false;  // the review's checks already say what is new
  }
  // Files picked in the review start at once even if the preset does not start by itself: with
  // `autoStart` off, 12 picked files pass true and none pass false.
  m_engine.addJob(request, preset.autoStart() || !selectedFiles.isEmpty());
}

// A running or paused job holds the card if it reads from it or writes to it, the backup included.
// A paused one counts because it still needs the card when it resumes. For example, a paused copy
// from a disk to "/media/CARD1/out" holds "/media/CARD1" by its destination.
bool CardImportFlow::importUsesCard(const QString& cardRoot) const {
  const QList<std::shared_ptr<const TransferJob>> jobs = m_engine.jobs();
  return std::any_of(jobs.begin(), jobs.end(), [&cardRoot](const auto& job) {
    const bool underWay =
        job->status == TransferStatus::running || job->status == TransferStatus::paused;
    return underWay &&
           (onCard(job->request.source, cardRoot) || onCard(job->request.destination, cardRoot) ||
            (!job->request.backupDestination.isEmpty() &&
             onCard(job->request.backupDestination, cardRoot)));
  });
}

// Completes with the sentence to show on success and throws on failure with a text meant for the
// user, which `ejectFromTray` shows as it is.
QCoro::Task<QString> CardImportFlow::ejectCard(const QString& cardRootArg, const QString& nameArg) {
  const QString cardRoot = cardRootArg;
  const QString name = nameArg;
  // The local share keeps the ejector alive through the wait. No member is used after it, so the
  // flow need not be checked again.
  const std::shared_ptr<VolumeEjector> ejector = m_ejector;
  if (!ejector) {
    throw OperationError(tr("%1 cannot be ejected from here").arg(name));
  }
  // Asked before the ejector is called, so a card in use is refused without touching the volume.
  if (importUsesCard(cardRoot)) {
    throw OperationError(eject_messages::inUse(name));
  }
  const EjectResult result = co_await ejector->eject(cardRoot, name);
  const QString removable = eject_messages::removable(name);
  // A note from the ejector follows the success text as a second sentence, joined by ". "; without
  // one the text stands alone.
  co_return result.note.isEmpty() ? removable : removable + QStringLiteral(". ") + result.note;
}

void CardImportFlow::showSdPresetNeedsDestinationMessage(const TransferPreset& preset) {
  const QString name = preset.name().trimmed().isEmpty() ? tr("Selected preset") : preset.name();
  Q_EMIT messageRequested(tr("%1 does not have a saved destination yet. Open Manage Presets and "
                             "set a base destination before using SD import.")
                              .arg(name));
}

}  // namespace corvanta
