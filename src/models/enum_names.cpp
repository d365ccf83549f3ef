/*
 * Turns a camel-case stored name into display text in one pass.
 */
#include "models/enum_names.h"

namespace corvanta {

QString labelFromStoredName(const QString& storedName) {
  QString label;
  label.reserve(storedName.size() + 4);
  for (qsizetype i = 0; i < storedName.size(); ++i) {
    const QChar c = storedName.at(i);
    if (i == 0) {
      label += c.toUpper();
    } else {
      // Each capital gets its own blank, so "aBC" becomes "A B C".
      if (c.isUpper()) {
        label += u' ';
      }
      label += c;
    }
  }
  return label;
}

}  // namespace corvanta
