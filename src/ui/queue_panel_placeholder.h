#pragma once

#include <QWidget>

#include <functional>

class QLabel;

namespace corvanta {

class TransferEngine;

// The transfer queue panel's place below the transfer card, until the panel itself fills it: the
// active section's heading with the number of active jobs, kept current from the engine. It takes
// the panel's one input, the callback that reports the history section opening and closing.
class QueuePanelPlaceholder final : public QWidget {
  Q_OBJECT

public:
  QueuePanelPlaceholder(TransferEngine& engine, std::function<void(bool)> onHistoryToggled,
                        QWidget* parent = nullptr);

private:
  void refresh();

  TransferEngine& m_engine;
  std::function<void(bool)> m_onHistoryToggled;
  QLabel* m_count;
};

}  // namespace corvanta
