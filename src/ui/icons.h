#pragma once

#include <QColor>
#include <QIcon>

namespace corvanta::icons {

// Small line icons drawn in code, in white, for icon-only buttons and labels.
QIcon cross();                   // close
QIcon sliders();                 // advanced settings
QIcon sdCard();                  // a memory card
QIcon gear();                    // preset management
QIcon folder();                  // a destination folder
QIcon chevronRight();            // a tile that opens a picker
QIcon sparkle();                 // a quick preset with its own filter
QIcon bolt();                    // a quick preset
QIcon pencil();                  // edit
QIcon bin(const QColor& color);  // delete
// A selection mark: a filled circle with a tick, or an empty ring.
QIcon checkCircle(const QColor& color);
QIcon circle();

}  // namespace corvanta::icons
