// The history's word on the cards still mounted: the verdict on the newest import of each, and its
// "Eject".
#include "services/card_release/volume_in_use.h"
#include "services/transfer/job_request.h"
#include "ui/queue/transfer_queue_panel.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <exception>

namespace corvanta {

namespace {

// "EOS_DIGITAL" for "/media/photo/EOS_DIGITAL"; a drive root ("E:\") names itself.
QString cardNameOf(const QString& root) {
  // Cleaning drops a trailing slash, as QFileInfo gives an empty file name for a path that ends in
  // one.
  const QString name = QFileInfo(QDir::cleanPath(root)).fileName();
  return name.isEmpty() ? root : name;
}

}  // namespace

void TransferQueuePanel::setCardRelease(const CardRelease& release) {
  m_cardRelease = release;
  if (!m_cardRelease.mountedCards) {
    m_cardLines.clear();  // none: no row speaks of a card
    showHistoryRows();
  }
  lookAtCards();
}

void TransferQueuePanel::lookAtCards() {
  if (!m_cardRelease.mountedCards) {
    return;
  }
  if (m_lookingAtCards) {
    m_lookAtCardsAgain = true;
    return;
  }
  lookAtCardsNow();  // not awaited: it shows what it found itself
}

QCoro::Task<void> TransferQueuePanel::lookAtCardsNow() {
  const QPointer<TransferQueuePanel> self(this);
  m_lookingAtCards = true;
  try {
    do {
      // Cleared before the first wait, so that a request made during a co_await below is still set
      // at the loop's condition and brings another round.
      m_lookAtCardsAgain = false;
      // The copy keeps the callables alive and the same for the whole round, even when
      // setCardRelease() replaces the member during a wait.
      const CardRelease release = m_cardRelease;
      const QStringList roots = co_await release.mountedCards();
      if (!self) {
        co_return;
      }
      // A card that is no longer listed is forgotten here, so it gets a line again once it is
      // mounted anew.
      m_ejectedCards.removeIf([&roots](const QString& root) { return !roots.contains(root); });
      // The newest finished job from each mounted card (ids are creation times: text order is
      // time order).
      QList<std::shared_ptr<const TransferJob>> newestFirst = m_finished;
      std::stable_sort(newestFirst.begin(), newestFirst.end(),
                       [](const auto& a, const auto& b) { return a->id > b->id; });
      QHash<QString, CardLine> lines;
      QSet<QString> taken;
      for (const auto& job : std::as_const(newestFirst)) {
        const QString root = card_release::rootHolding(job->request.source, roots);
        // The first job to name a root takes it: with jobs 3 and 2 from card A and job 1 from card
        // B, jobs 3 and 1 get a line.
        if (root.isEmpty() || taken.contains(root) || m_ejectedCards.contains(root)) {
          continue;
        }
        taken.insert(root);
        CardLine line{root, cardNameOf(root), std::nullopt, QString()};
        // The whole table is replaced below, so an earlier eject failure is carried over. An
        // unknown job gives an empty root, which cannot equal the one found here.
        const CardLine before = m_cardLines.value(job->id);
        if (before.root == root) {
          line.ejectFailure = before.ejectFailure;
        }
        if (release.check) {
          // A failed check costs this card its verdict alone: its line is still shown, and the
          // other cards are still looked at.
          try {
            line.verdict = co_await release.check(root, job_request::requiredCopies(job->request));
          } catch (const std::exception& error) {
            qWarning().noquote() << "Could not tell whether" << root
                                 << "is safe to format:" << error.what();
          }
          if (!self) {
            co_return;
          }
        }
        lines.insert(job->id, line);
      }
      m_cardLines = std::move(lines);
      showHistoryRows();
    } while (m_lookAtCardsAgain);
  } catch (const std::exception& error) {
    qCritical().noquote() << "Unhandled error while looking at the mounted cards:" << error.what();
  }
  if (self) {
    m_lookingAtCards = false;
  }
}

QCoro::Task<void> TransferQueuePanel::ejectCard(const QString& jobIdArg) {
  // A coroutine keeps a reference parameter as a reference, and the caller's string may be gone
  // after the first wait.
  const QString jobId = jobIdArg;
  const QPointer<TransferQueuePanel> self(this);
  const auto line = m_cardLines.constFind(jobId);
  if (line == m_cardLines.cend() || !m_cardRelease.eject || m_ejecting) {
    co_return;
  }
  // Copied out of the table, which a look at the cards may replace during the wait.
  const QString root = line->root;
  const QString name = line->name;
  const CardRelease release = m_cardRelease;
  m_ejecting = true;
  m_cardLines[jobId].ejectFailure.clear();
  showHistoryRows();
  QString said;
  QString failure;
  try {
    said = co_await release.eject(root, name);
  } catch (const std::exception& error) {
    failure = QString::fromUtf8(error.what());
  }
  if (!self) {
    co_return;
  }
  m_ejecting = false;
  if (!failure.isEmpty()) {
    // The line may have gone during the wait, and operator[] would add an empty one for the job.
    if (m_cardLines.contains(jobId)) {
      m_cardLines[jobId].ejectFailure = failure;
    }
    showHistoryRows();
    co_return;
  }
  m_ejectedCards.insert(root);
  // Removed by root, not by job: a look during the wait may have given the card to a newer job.
  m_cardLines.removeIf([&root](const auto& entry) { return entry.value().root == root; });
  showHistoryRows();
  Q_EMIT messageRequested(said);
}

}  // namespace corvanta
