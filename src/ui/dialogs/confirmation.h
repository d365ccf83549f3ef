#pragma once

#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

class QWidget;

namespace corvanta {

// A question put to the user with two answers ("Clear history?"). The application shows a modal
// message box; tests answer in its place.
class Confirmation {
public:
  struct Request {
    QString title;
    QString text;
    QString confirmLabel;
    QString cancelLabel;
    bool destructive = false;  // the confirming action destroys something
  };

  virtual ~Confirmation() = default;

  // True when the user confirmed; a cancel, Escape, a click outside or the parent's going away
  // gives false.
  virtual QCoro::Task<bool> confirm(QWidget* parent, const Request& request) = 0;

  // A window-modal message box, shown without a nested event loop.
  static std::shared_ptr<Confirmation> createMessageBox();
};

}  // namespace corvanta
