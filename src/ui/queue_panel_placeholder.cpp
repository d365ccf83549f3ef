/*
 * Shows a heading and, beside it, the number of active jobs. The engine's change signal leads
 * straight to refresh(), which counts again over the whole job list instead of adjusting the last
 * number, so the label cannot drift from the engine's state.
 */
#include "ui/queue_panel_placeholder.h"

#include "services/transfer_engine.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace corvanta {

QueuePanelPlaceholder::QueuePanelPlaceholder(TransferEngine& engine,
                                             std::function<void(bool)> onHistoryToggled,
                                             QWidget* parent)
    : QWidget(parent),
      m_engine(engine),
      m_onHistoryToggled(std::move(onHistoryToggled)),
      m_count(new QLabel(this)) {
  setObjectName(QStringLiteral("transferQueue"));
  auto* heading = new QLabel(tr("Active transfers"), this);
  QFont bold = heading->font();
  bold.setWeight(QFont::DemiBold);
  heading->setFont(bold);
  m_count->setObjectName(QStringLiteral("activeCount"));
  auto* row = new QHBoxLayout;
  row->addWidget(heading);
  row->addWidget(m_count);
  row->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addLayout(row);
  layout->addStretch(1);
  // With this widget as the receiver, Qt drops the connection when the widget is destroyed.
  connect(&m_engine, &TransferEngine::changed, this, &QueuePanelPlaceholder::refresh);
  // The signal tells only of later changes, so the first count is made here; without it the label
  // would stay empty until a job changed.
  refresh();
}

void QueuePanelPlaceholder::refresh() {
  const auto jobs = m_engine.jobs();
  const auto active = std::count_if(jobs.cbegin(), jobs.cend(),
                                    [](const auto& job) { return isActive(job->status); });
  m_count->setText(QString::number(active));
}

}  // namespace corvanta
