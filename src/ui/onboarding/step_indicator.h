#pragma once

#include <QWidget>

namespace corvanta {

// One mark per page in page order: the current page's is a wider sky-blue pill, the others small
// faint dots.
class StepIndicator final : public QWidget {
  Q_OBJECT

public:
  explicit StepIndicator(int count, QWidget* parent = nullptr);

  void setCurrent(int index);
  int current() const { return m_current; }
  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  int m_count;
  int m_current = 0;
};

}  // namespace corvanta
