// The file grid's thumbnails against a naive grid that decodes every photo scaled, on a generated
// card: PHOTOS JPEGs of about MIB MiB of noise each carrying a 240 × 160 EXIF thumbnail, and
// CLIPS clips with a .THM sidecar. With the page cache dropped before each turn (as root), it
// opens the real dialog offscreen and times the first screenful of thumbnails and all of them,
// the largest event-loop stall, and the bytes read per photo (median, one photo at a time); then
// the baseline's time and bytes for the same photos; then the memory a grid of GRID files holds
// above the idle process. Not part of the tests.
// Usage: corvanta-preview-bench [PHOTOS] [MIB] [CLIPS] [GRID]  (default 1000 15 20 5000)
#include "services/preview/card_listing.h"
#include "ui/card_preview/card_preview_dialog.h"
#include "ui/card_preview/thumbnail_cache.h"
#include "ui/card_preview/thumbnail_grid.h"
#include "ui/card_preview/thumbnail_loader.h"
#include "ui/theme.h"

#include <QApplication>
#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <exiv2/exiv2.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace corvanta;

qint64 processCounter(const char* file, const std::string& name) {
  std::ifstream in(file);
  std::string key;
  qint64 value = -1;
  while (in >> key >> value) {
    if (key == name) {
      return value;
    }
  }
  return -1;
}
qint64 bytesRead() {
  return processCounter("/proc/self/io", "rchar:");
}
qint64 residentBytes() {
  std::ifstream statm("/proc/self/statm");
  qint64 size = 0;
  qint64 resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

bool dropPageCache() {
  ::sync();
  std::ofstream drop("/proc/sys/vm/drop_caches");
  drop << "3\n";
  return bool(drop.flush());
}

QByteArray jpegOf(const QImage& image, int quality) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", quality);
  return bytes;
}

// Noise of about `mib` MiB as a JPEG, with an EXIF thumbnail and a capture date.
QByteArray cameraPhoto(double mib, int seed) {
  // Noise at quality 95 takes about 1.2 bytes a pixel.
  const int side = int(std::sqrt(mib * 1024 * 1024 / 1.2 / 1.5));
  QImage image(side * 3 / 2, side, QImage::Format_RGB32);
  quint32 state = quint32(seed) * 2654435761u + 1;
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      state = state * 1664525u + 1013904223u;
      line[x] = 0xFF000000u | (state >> 8);
    }
  }
  const QByteArray photo = jpegOf(image, 95);
  QImage small(240, 160, QImage::Format_RGB32);
  small.fill(QColor::fromHsv(seed % 360, 120, 200));
  const QByteArray thumbnail = jpegOf(small, 80);
  auto exivImage = Exiv2::ImageFactory::open(
      reinterpret_cast<const Exiv2::byte*>(photo.constData()), long(photo.size()));
  Exiv2::ExifData exif;
  exif["Exif.Photo.DateTimeOriginal"] = "2024:03:07 14:05:09";
  Exiv2::ExifThumb(exif).setJpegThumbnail(
      reinterpret_cast<const Exiv2::byte*>(thumbnail.constData()), long(thumbnail.size()));
  exivImage->setExifData(exif);
  exivImage->writeMetadata();
  Exiv2::BasicIo& io = exivImage->io();
  io.seek(0, Exiv2::BasicIo::beg);
  const Exiv2::DataBuf written = io.read(long(io.size()));
  return QByteArray(reinterpret_cast<const char*>(written.pData_), written.size_);
}

void writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  file.open(QIODevice::WriteOnly);
  file.write(bytes);
}

// A few photos of noise, written again with a byte of their own so that no two files are the
// same (a file system that shares blocks would read them once).
QStringList makeCard(const QString& root, int photos, double mib, int clips) {
  QStringList paths;
  std::vector<QByteArray> templates;
  for (int i = 0; i < 4; ++i) {
    templates.push_back(cameraPhoto(mib, i + 1));
  }
  for (int i = 0; i < photos; ++i) {
    QByteArray bytes = templates[size_t(i % 4)];
    bytes.append(QByteArray::number(i));  // after the end of the image
    const QString path =
        QStringLiteral("%1/DCIM/100CANON/IMG_%2.JPG").arg(root).arg(i, 4, 10, QChar(u'0'));
    writeFile(path, bytes);
    paths.append(path);
  }
  const QByteArray sidecar = jpegOf(QImage(160, 120, QImage::Format_RGB32), 80);
  for (int i = 0; i < clips; ++i) {
    const QString stem =
        QStringLiteral("%1/DCIM/100CANON/MVI_%2").arg(root).arg(i, 4, 10, QChar(u'0'));
    writeFile(stem + QStringLiteral(".MP4"), QByteArray(1 << 20, '\x5a'));
    writeFile(stem + QStringLiteral(".THM"), sidecar);
  }
  return paths;
}

void runEventsUntil(const std::function<bool()>& condition, int milliseconds) {
  const QDeadlineTimer deadline(milliseconds);
  while (!condition() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QThread::usleep(200);
  }
}

struct GridRun {
  qint64 firstScreenMs = -1;
  qint64 allMs = -1;
  qint64 largestStallMs = 0;  // from the start, the dialog's first layout and paint included
  qint64 largestStallScrollingMs = 0;  // after the first screenful, scrolling while they arrive
  qint64 bytes = 0;
  qint64 residentAbove = 0;
};

// The real dialog over the card, in a window of 1920 × 1040.
GridRun openGrid(const QString& source) {
  QWidget page;
  page.resize(1920, 1040);
  page.show();
  GridRun run;
  QElapsedTimer sinceTick;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  bool scrolling = false;
  QObject::connect(&probe, &QTimer::timeout, &probe, [&] {
    const qint64 gap = sinceTick.restart();
    run.largestStallMs = std::max(run.largestStallMs, gap);
    if (scrolling) {
      run.largestStallScrollingMs = std::max(run.largestStallScrollingMs, gap);
    }
  });
  const qint64 residentBefore = residentBytes();
  const qint64 before = bytesRead();
  card_preview::CardPreviewDialog::Inputs inputs;
  inputs.request.source = source;
  inputs.list = [](const JobRequest& request) { return card_preview::listCard(request, nullptr); };
  auto* dialog = new card_preview::CardPreviewDialog(inputs, &page);
  QElapsedTimer elapsed;
  elapsed.start();
  sinceTick.start();
  probe.start(5);
  dialog->start();
  auto screenful = [dialog] {
    card_preview::ThumbnailLoader* loader = dialog->loader();
    if (loader == nullptr) {
      return false;
    }
    for (const qsizetype item : dialog->grid()->visibleItems()) {
      if (loader->thumbnail(item) == nullptr && !loader->hasNone(item)) {
        return false;
      }
    }
    return true;
  };
  runEventsUntil(screenful, 120000);
  run.firstScreenMs = elapsed.elapsed();
  // Down the grid and back, a step every 16 ms, while the rest arrives.
  QTimer scroller;
  int direction = 1;
  QObject::connect(&scroller, &QTimer::timeout, &scroller, [&] {
    QScrollBar* bar = dialog->grid()->verticalScrollBar();
    if (bar->value() >= bar->maximum() || (bar->value() <= 0 && direction < 0)) {
      direction = -direction;
    }
    bar->setValue(bar->value() + direction * 60);
  });
  scrolling = true;
  scroller.start(16);
  runEventsUntil([dialog] { return dialog->loader() != nullptr && dialog->loader()->isDone(); },
                 600000);
  run.allMs = elapsed.elapsed();
  scroller.stop();
  probe.stop();
  run.bytes = bytesRead() - before;
  run.residentAbove = residentBytes() - residentBefore;
  delete dialog;
  return run;
}

qint64 median(std::vector<qint64> values) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir scratch;
  // The thumbnails go to a cache of the benchmark's own, empty at the start.
  qputenv("XDG_CACHE_HOME", scratch.filePath(QStringLiteral("cache")).toUtf8());
  QApplication app(argc, argv);
  theme::applyDarkTheme(app);
  const int photos = argc > 1 ? std::atoi(argv[1]) : 1000;
  const double mib = argc > 2 ? std::atof(argv[2]) : 15.0;
  const int clips = argc > 3 ? std::atoi(argv[3]) : 20;
  const int gridFiles = argc > 4 ? std::atoi(argv[4]) : 5000;

  const QString card = scratch.filePath(QStringLiteral("card"));
  std::printf("making %d photos of about %.0f MiB and %d clips...\n", photos, mib, clips);
  std::fflush(stdout);
  const QStringList paths = makeCard(card, photos, mib, clips);
  const qint64 photoBytes = QFileInfo(paths.first()).size();
  const bool cold = dropPageCache();
  std::printf("page cache %s\n", cold ? "dropped before each turn" : "NOT dropped (not root)");

  const GridRun grid = openGrid(card + QStringLiteral("/DCIM/100CANON"));
  std::printf(
      "grid: first screenful %lld ms, all %d shots %lld ms, largest event-loop stall "
      "%lld ms (%lld ms while scrolling as the rest arrived), %.1f KiB read per shot on "
      "average\n",
      static_cast<long long>(grid.firstScreenMs), photos + clips,
      static_cast<long long>(grid.allMs), static_cast<long long>(grid.largestStallMs),
      static_cast<long long>(grid.largestStallScrollingMs),
      double(grid.bytes) / (photos + clips) / 1024.0);

  // One photo at a time, for the median of what a thumbnail reads (the cache emptied first).
  QDir(card_preview::thumbnailCacheFolder()).removeRecursively();
  dropPageCache();
  std::vector<qint64> perPhoto;
  QElapsedTimer ours;
  ours.start();
  for (const QString& path : paths) {
    const card_preview::PreviewItem item =
        card_preview::groupIntoItems(card_preview::describeFiles(card, {path})).first();
    const qint64 before = bytesRead();
    card_preview::loadThumbnail(item);
    perPhoto.push_back(bytesRead() - before);
  }
  const qint64 oursMs = ours.elapsed();

  // The baseline: every photo decoded, scaled to the same size.
  dropPageCache();
  std::vector<qint64> naivePerPhoto;
  QElapsedTimer naive;
  naive.start();
  for (const QString& path : paths) {
    const qint64 before = bytesRead();
    QImageReader reader(path);
    reader.setScaledSize(reader.size().scaled(256, 256, Qt::KeepAspectRatio));
    reader.read();
    naivePerPhoto.push_back(bytesRead() - before);
  }
  const qint64 naiveMs = naive.elapsed();
  std::printf(
      "one at a time, %d photos of %.1f MiB: embedded previews %lld ms, median %.1f KiB "
      "read; naive decode %lld ms, median %.1f KiB read; time ratio %.1f, bytes ratio "
      "%.0f\n",
      photos, double(photoBytes) / 1048576.0, static_cast<long long>(oursMs),
      double(median(perPhoto)) / 1024.0, static_cast<long long>(naiveMs),
      double(median(naivePerPhoto)) / 1024.0, double(naiveMs) / std::max<qint64>(1, oursMs),
      double(median(naivePerPhoto)) / std::max<qint64>(1, median(perPhoto)));

  // Memory: a grid of many small photos open, all their thumbnails looked at once.
  const QString many = scratch.filePath(QStringLiteral("many"));
  const QByteArray small = cameraPhoto(0.05, 9);
  for (int i = 0; i < gridFiles; ++i) {
    writeFile(QStringLiteral("%1/IMG_%2.JPG").arg(many).arg(i, 5, 10, QChar(u'0')), small);
  }
  const GridRun large = openGrid(many);
  std::printf(
      "grid of %d files: %.1f MiB resident above the process before it opened, largest "
      "stall %lld ms\n",
      gridFiles, double(large.residentAbove) / 1048576.0,
      static_cast<long long>(large.largestStallMs));
  return 0;
}
