// Draws the application icon into an icon theme folder: make_app_icons OUTPUT_FOLDER APP_ID writes
// OUTPUT_FOLDER/hicolor/NxN/apps/APP_ID.png at each size the desktops ask for, and
// OUTPUT_FOLDER/hicolor/scalable/apps/APP_ID.svg.
#include "app/tray/tray_icon_art.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

namespace {

// Creates the folder first, since QSaveFile puts its temporary file beside the target. Only
// commit() replaces the file at path, so a failed or short write leaves an earlier one as it was.
bool writeFile(const QString& path, const QByteArray& bytes) {
  if (!QDir().mkpath(QFileInfo(path).path())) {
    return false;
  }
  QSaveFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: make_app_icons OUTPUT_FOLDER APP_ID\n", stderr);
    return 2;
  }
  const QString hicolor = QFile::decodeName(argv[1]) + QStringLiteral("/hicolor/");
  const QString name = QString::fromUtf8(argv[2]);
  // Size 48 goes to hicolor/48x48/apps/, as arg() fills in both %1 marks. The first size that
  // fails ends the run with 1, and the sizes written before it stay.
  for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
    const QString path =
        hicolor + QStringLiteral("%1x%1/apps/").arg(size) + name + QStringLiteral(".png");
    QSaveFile file(path);
    if (!QDir().mkpath(QFileInfo(path).path()) || !file.open(QIODevice::WriteOnly) ||
        !corvanta::tray_icon::draw(size).save(&file, "PNG") || !file.commit()) {
      std::fprintf(stderr, "make_app_icons: cannot write %s\n", qPrintable(path));
      return 1;
    }
  }
  // Written last, so it is reached only when every PNG has been committed.
  const QString svg = hicolor + QStringLiteral("scalable/apps/") + name + QStringLiteral(".svg");
  if (!writeFile(svg, corvanta::tray_icon::drawSvg())) {
    std::fprintf(stderr, "make_app_icons: cannot write %s\n", qPrintable(svg));
    return 1;
  }
  return 0;
}
