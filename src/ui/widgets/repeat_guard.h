#pragma once

#include <QElapsedTimer>

namespace corvanta {

// Tells a deliberate press of a button from the second half of a double-click: a press within
// the platform's double-click interval of the last one let through is not let through.
class RepeatGuard {
public:
  // Whether this press acts; when it does, the interval starts again from it.
  bool letThrough();

private:
  QElapsedTimer m_sinceLast;
};

}  // namespace corvanta
