#pragma once

#include <QIcon>

namespace corvanta::icons {

// Small line icons drawn in code, in white, for icon-only buttons and labels.
QIcon cross();    // close
QIcon sliders();  // advanced settings
QIcon sdCard();   // a memory card

}  // namespace corvanta::icons
