#include "app/app_icon.h"

#include "app/tray/tray_icon_art.h"
#include "corvanta_version.h"

#include <QPixmap>
#include <QStandardPaths>

namespace corvanta {

namespace {

// The desktop's platform theme tells Qt which icon theme is in use and where icon themes lie;
// without one (a minimal desktop, the offscreen platform) Qt would look nowhere. The installed
// icon is then found in hicolor, the theme every desktop falls back to, in the XDG data folders.
void lookInTheInstalledIconThemes() {
  if (!QIcon::themeName().isEmpty()) {
    return;
  }
  QIcon::setThemeName(QStringLiteral("hicolor"));
  QStringList paths = QIcon::themeSearchPaths();
  const QStringList dataFolders =
      QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
  for (const QString& folder : dataFolders) {
    const QString icons = folder + QStringLiteral("/icons");
    if (!paths.contains(icons)) {
      paths.append(icons);
    }
  }
  QIcon::setThemeSearchPaths(paths);
}

}  // namespace

QIcon appIcon() {
  lookInTheInstalledIconThemes();
  if (QIcon::hasThemeIcon(QStringLiteral(CORVANTA_APP_ID))) {
    return QIcon::fromTheme(QStringLiteral(CORVANTA_APP_ID));
  }
  // Up to the largest size a window's own icon is shown at; the desktop's larger views use the
  // installed icon.
  QIcon drawn;
  for (const int size : {16, 24, 32, 48, 64}) {
    drawn.addPixmap(QPixmap::fromImage(tray_icon::draw(size)));
  }
  return drawn;
}

bool appIconIsFromTheme() {
  return QIcon::hasThemeIcon(QStringLiteral(CORVANTA_APP_ID));
}

}  // namespace corvanta
