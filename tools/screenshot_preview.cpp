#include "screenshot_preview.h"

#include "services/preview/card_listing.h"
#include "ui/card_preview/card_preview_dialog.h"
#include "ui/card_preview/thumbnail_grid.h"
#include "ui/card_preview/thumbnail_loader.h"

#include "support/avi_clip.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QtEndian>

namespace corvanta::screenshots {

namespace {

void waitUntil(const std::function<bool()>& condition, int milliseconds) {
  const QDeadlineTimer deadline(milliseconds);
  while (!condition() && !deadline.hasExpired()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
}

QByteArray bigEndian32(quint32 value) {
  QByteArray bytes(4, '\0');
  qToBigEndian(value, bytes.data());
  return bytes;
}

QByteArray box(const char* type, const QByteArray& payload) {
  return bigEndian32(quint32(8 + payload.size())) + QByteArray(type, 4) + payload;
}

// An MP4 whose movie header says it plays `seconds`.
QByteArray clip(quint32 seconds) {
  const QByteArray header = QByteArray(4, '\0') + bigEndian32(0) + bigEndian32(0) +
                            bigEndian32(600) + bigEndian32(600 * seconds) + QByteArray(80, '\0');
  return box("ftyp", QByteArray("isom\0\0\2\0isomiso2mp41", 20)) +
         box("moov", box("mvhd", header)) + box("mdat", QByteArray(4096, '\x5a'));
}

// A photo-like picture: a sky, a hill and a sun, in colours of its own.
QByteArray photo(int seed) {
  QImage image(360, 240, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor sky = QColor::fromHsv((seed * 37) % 360, 90, 230);
  QLinearGradient gradient(0, 0, 0, 240);
  gradient.setColorAt(0, sky);
  gradient.setColorAt(1, sky.darker(170));
  painter.fillRect(image.rect(), gradient);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromHsv((seed * 53 + 120) % 360, 160, 120));
  painter.drawEllipse(QPoint(60 + (seed * 29) % 240, 260), 220, 110);
  painter.setBrush(QColor(255, 236, 170));
  painter.drawEllipse(QPoint(40 + (seed * 71) % 280, 40 + (seed * 13) % 60), 22, 22);
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", 85);
  return bytes;
}

void write(const QString& path, const QByteArray& bytes, const QDateTime& time) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) {
    file.write(bytes);
    file.flush();  // written before the time is set, or the close would set it anew
    file.setFileTime(time, QFileDevice::FileModificationTime);
  }
}

// 1,000 files over three days: photos every 40 s, a raw file beside every fourth, a clip every
// fiftieth shot, and one whose frames decode every hundredth; made once.
QString cardFolder() {
  static QTemporaryDir folder;
  static bool made = false;
  const QString root = folder.filePath(QStringLiteral("EOS_DIGITAL/DCIM/100CANON"));
  if (made) {
    return root;
  }
  made = true;
  const QDateTime start(QDate(2024, 3, 7), QTime(9, 12, 4));
  int files = 0;
  for (int shot = 1; files < 1000; ++shot) {
    const QDateTime taken = start.addDays(shot / 300).addSecs(qint64(shot % 300) * 40);
    const QString name = QStringLiteral("%1/IMG_%2").arg(root).arg(shot, 4, 10, QLatin1Char('0'));
    if (shot % 100 == 30) {
      // A clip whose frames can be decoded: its tile shows one.
      const QList<QImage> frames(10, QImage::fromData(photo(shot)));
      write(QStringLiteral("%1/MVI_%2.AVI").arg(root).arg(shot, 4, 10, QLatin1Char('0')),
            test::mjpegAvi(frames, 10), taken);
      ++files;
      continue;
    }
    if (shot % 50 == 0) {
      // Only a movie header: its tile shows the placeholder with the length.
      write(QStringLiteral("%1/MVI_%2.MP4").arg(root).arg(shot, 4, 10, QLatin1Char('0')),
            clip(quint32(12 + shot % 170)), taken);
      ++files;
      continue;
    }
    write(name + QStringLiteral(".JPG"), photo(shot), taken);
    ++files;
    if (shot % 4 == 0 && files < 1000) {
      write(name + QStringLiteral(".CR3"), QByteArray(200'000 + shot * 11, '\x42'), taken);
      ++files;
    }
  }
  return root;
}

}  // namespace

void showCardPreview(QWidget& page, PreviewScene scene) {
  card_preview::CardPreviewDialog::Inputs inputs;
  if (scene == PreviewScene::empty) {
    static QTemporaryDir empty;
    inputs.request.source = empty.path();
  } else {
    inputs.request.source = cardFolder();
  }
  // The first day's first 120 shots come out as imported before, as a history would have them.
  inputs.list = [](const JobRequest& request) -> QCoro::Task<card_preview::CardListing> {
    card_preview::CardListing listing = co_await card_preview::listCard(request, nullptr);
    for (qsizetype i = 0; i < std::min<qsizetype>(120, listing.items.size()); ++i) {
      for (card_preview::ListedFile& file : listing.items[i].members) {
        file.importedBefore = true;
      }
    }
    co_return listing;
  };
  auto* dialog = new card_preview::CardPreviewDialog(inputs, &page);
  dialog->start();
  waitUntil([dialog] { return dialog->isListed(); }, 20000);
  card_preview::ThumbnailGrid* grid = dialog->grid();
  if (scene == PreviewScene::scrolled) {
    // Down to where the imported-before shots end, with one unchecked by hand.
    grid->setCurrentItem(130);
    grid->setChecked(124, false);
  }
  waitUntil(
      [dialog, grid] {
        card_preview::ThumbnailLoader* loader = dialog->loader();
        if (loader == nullptr) {
          return true;
        }
        for (const qsizetype item : grid->visibleItems()) {
          if (loader->thumbnail(item) == nullptr && !loader->hasNone(item)) {
            return false;
          }
        }
        return true;
      },
      20000);
}

}  // namespace corvanta::screenshots
