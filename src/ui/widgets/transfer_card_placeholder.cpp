/*
 * Builds a small card header: the app's name with an "Advanced" button beside it, a muted subtitle
 * and a status line under them. The constructor makes the widgets once; setInputs then stores the
 * callback that the button runs and fills or hides the status line.
 */
#include "ui/widgets/transfer_card_placeholder.h"

#include "corvanta_version.h"
#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/widgets/status_line.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanta {

TransferCardPlaceholder::TransferCardPlaceholder(QWidget* parent)
    : QWidget(parent), m_advanced(new QToolButton(this)), m_statusLine(new StatusLine(this)) {
  setObjectName(QStringLiteral("transferCard"));
  auto* title = new QLabel(QStringLiteral(CORVANTA_APP_NAME), this);
  title->setObjectName(QStringLiteral("cardTitle"));
  QFont titleFont = title->font();
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
  titleFont.setWeight(QFont::DemiBold);
  title->setFont(titleFont);

  m_advanced->setObjectName(QStringLiteral("advancedButton"));
  m_advanced->setIcon(icons::sliders());
  m_advanced->setIconSize(QSize(20, 20));
  m_advanced->setAutoRaise(true);
  m_advanced->setToolTip(tr("Advanced"));
  m_advanced->setAccessibleName(tr("Advanced"));
  // The callback is looked up in m_inputs at the time of the click, so a later setInputs takes
  // effect without a new connection, and an unset callback makes the click do nothing.
  connect(m_advanced, &QToolButton::clicked, this, [this] {
    if (m_inputs.onOpenAdvanced) {
      m_inputs.onOpenAdvanced();
    }
  });

  auto* subtitle = new QLabel(tr("Choose a source and destination to start transferring."), this);
  subtitle->setObjectName(QStringLiteral("cardSubtitle"));
  subtitle->setWordWrap(true);
  QPalette muted = subtitle->palette();
  muted.setColor(QPalette::WindowText, theme::white(theme::secondaryTextOpacity));
  subtitle->setPalette(muted);

  m_statusLine->setObjectName(QStringLiteral("sdStatusLine"));
  m_statusLine->hide();

  auto* header = new QHBoxLayout;
  // The stretch of 1 gives the title the spare width and so keeps the button at the far end of the
  // row.
  header->addWidget(title, 1);
  header->addWidget(m_advanced);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  layout->addLayout(header);
  layout->addWidget(subtitle);
  layout->addWidget(m_statusLine);
}

void TransferCardPlaceholder::setInputs(const TransferCardInputs& inputs) {
  m_inputs = inputs;
  // An absent line and one of spaces alone both count as no line; a line that has text is shown
  // untrimmed.
  const bool hasLine = inputs.sdStatusLine && !inputs.sdStatusLine->trimmed().isEmpty();
  m_statusLine->setText(hasLine ? *inputs.sdStatusLine : QString());
  m_statusLine->setVisible(hasLine);
}

}  // namespace corvanta
