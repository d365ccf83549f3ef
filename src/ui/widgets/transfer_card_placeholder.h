#pragma once

#include "ui/widgets/transfer_card_inputs.h"

#include <QWidget>

class QToolButton;

namespace corvanta {

class StatusLine;

// The transfer card's place in the home screen's centred block, until the card itself fills it:
// the card's header with its "Advanced" button, its subtitle and the card-automation status line.
class TransferCardPlaceholder final : public QWidget {
  Q_OBJECT

public:
  explicit TransferCardPlaceholder(QWidget* parent = nullptr);

  void setInputs(const TransferCardInputs& inputs);
  QToolButton* advancedButton() const { return m_advanced; }
  StatusLine* statusLine() const { return m_statusLine; }

private:
  TransferCardInputs m_inputs;
  QToolButton* m_advanced;
  StatusLine* m_statusLine;
};

}  // namespace corvanta
