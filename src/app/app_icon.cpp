#include "app/app_icon.h"

#include "app/tray/tray_icon_art.h"
#include "corvanta_version.h"

#include <QPixmap>

namespace corvanta {

QIcon appIcon() {
  QIcon drawn;
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    drawn.addPixmap(QPixmap::fromImage(tray_icon::draw(size)));
  }
  return QIcon::fromTheme(QStringLiteral(CORVANTA_APP_ID), drawn);
}

}  // namespace corvanta
