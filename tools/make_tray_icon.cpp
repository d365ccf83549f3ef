// Draws the tray icon and writes it as an .ico file: make_tray_icon OUTPUT_FILE.
#include "app/tray/tray_icon_art.h"

#include <QFile>
#include <QList>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_tray_icon OUTPUT_FILE\n", stderr);
    return 2;
  }
  QList<QImage> images;
  for (const int size : corvanta::tray_icon::sizes()) {
    images.append(corvanta::tray_icon::draw(size));
  }
  QSaveFile file(QFile::decodeName(argv[1]));
  if (!file.open(QIODevice::WriteOnly) || file.write(corvanta::tray_icon::encodeIco(images)) < 0 ||
      !file.commit()) {
    std::fprintf(stderr, "make_tray_icon: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
