/*
 * Turns a transfer's data into one HTML string, lays it out with QTextDocument and prints that to
 * an A4 PDF. write() first claims a free file name, then calls html() for the content, and every
 * failure it detects leaves as a FileError. html() builds the summary with row(), adds the two
 * problem tables and ends with one line per file. Values stay plain text until they are put into a
 * cell, where they are escaped once, so callers must not escape them beforehand.
 */
#include "report/pdf_report.h"

#include "models/amount_text.h"
#include "platform/fs/file_error.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>

namespace corvanta::pdf_report {

namespace {

QString escaped(const QString& text) {
  return text.toHtmlEscaped();
}

QString row(const QString& label, const QString& value) {
  // Both values go into one arg() call, which replaces the markers in a single pass. With chained
  // calls, a file name containing "%2" would be taken for a marker itself.
  return QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>")
      .arg(escaped(label), escaped(value));
}

QString shortDigest(const QString& sha256) {
  // The limit of 16 keeps the two halves from overlapping. A 64-character digest shows its first
  // and last 8 characters, an empty one a dash.
  return sha256.size() < 16 ? QStringLiteral("-")
                            : sha256.left(8) + QStringLiteral("…") + sha256.right(8);
}

QString timeText(const QDateTime& time) {
  return time.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" UTC");
}

QString durationText(qint64 seconds) {
  // Works in whole units and drops the seconds from an hour on: 3725 gives "1 h 2 min" (125 left
  // over, 125 / 60 = 2), 125 gives "2 min 5 s". Expects no negative value.
  return seconds >= 3600
             ? QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg(seconds % 3600 / 60)
         : seconds >= 60 ? QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60)
                         : QStringLiteral("%1 s").arg(seconds);
}

QString problems(const QString& title, const QList<TransferReportData::Problem>& list) {
  if (list.isEmpty()) {
    return QString();
  }
  // The title goes in unescaped, so it must be fixed text, unlike the rows below.
  QString out = QStringLiteral("<h3>%1</h3><table cellspacing=\"0\" cellpadding=\"2\">").arg(title);
  for (const TransferReportData::Problem& problem : list) {
    out += row(problem.file, problem.reason);
  }
  return out + QStringLiteral("</table>");
}

}  // namespace

QString html(const TransferReportData& data) {
  const QString card = data.cardLabel.isEmpty() ? QStringLiteral("(no label)") : data.cardLabel;
  QString out = QStringLiteral(
      "<h2>Corvanta transfer report</h2><table cellspacing=\"0\" "
      "cellpadding=\"2\">");
  out += row(QStringLiteral("Outcome"), data.outcome);
  out += row(QStringLiteral("Card"), card);
  out += row(QStringLiteral("Volume"),
             data.volumeId.isEmpty() ? QStringLiteral("not known") : data.volumeId);
  out += row(QStringLiteral("Source"), data.source);
  out +=
      row(QStringLiteral("Preset"), data.preset.isEmpty() ? QStringLiteral("none") : data.preset);
  out += row(QStringLiteral("Started"), timeText(data.started));
  out += row(QStringLiteral("Ended"), timeText(data.ended));
  // An end before the start, as after the clock was set back, counts as 0 s.
  out += row(QStringLiteral("Duration"),
             durationText(std::max<qint64>(0, data.started.secsTo(data.ended))));
  // The order of the list matters: the first entry is the main destination, those after it are
  // backups.
  for (qsizetype i = 0; i < data.destinations.size(); ++i) {
    out += row(i == 0 ? QStringLiteral("Destination") : QStringLiteral("Backup destination"),
               data.destinations[i]);
  }
  out += row(QStringLiteral("Copied"), QStringLiteral("%1 files").arg(data.copiedFiles));
  out += row(QStringLiteral("Skipped"), QStringLiteral("%1 files").arg(data.skippedFiles));
  out += row(QStringLiteral("Already imported"),
             QStringLiteral("%1 files").arg(data.alreadyImportedFiles));
  out += row(QStringLiteral("Failed"), QStringLiteral("%1 files").arg(data.failedFiles));
  out += row(QStringLiteral("Bytes"),
             QStringLiteral("%1 done, %2 written")
                 .arg(amount_text::size(data.copiedBytes), amount_text::size(data.writtenBytes)));
  out += row(QStringLiteral("Verification"), data.verified
                                                 ? QStringLiteral("read back from the device")
                                                 : QStringLiteral("not verified"));
  out += QStringLiteral("</table>");
  out += problems(QStringLiteral("Failed files"), data.failed);
  out += problems(QStringLiteral("Skipped files"), data.skipped);
  out += QStringLiteral(
      "<h3>Files</h3><table cellspacing=\"0\" cellpadding=\"1\">"
      "<tr><th align=\"left\">File</th><th align=\"right\">Size</th>"
      "<th align=\"left\">SHA-256</th></tr>");
  for (const TransferReportData::File& file : data.files) {
    out += QStringLiteral("<tr><td>%1</td><td align=\"right\">%2</td><td>%3</td></tr>")
               .arg(escaped(file.path), escaped(amount_text::size(file.size)),
                    escaped(shortDigest(file.sha256)));
  }
  return out + QStringLiteral("</table>");
}

QString write(const TransferReportData& data, const QString& folder, const QDateTime& now) {
  const QString stamp = now.toUTC().toString(QStringLiteral("yyyy-MM-dd_HHmmss"));
  // Tries the plain name, then "-2", "-3" and so on up to "-100", for reports that share a second.
  for (int n = 1;; ++n) {
    const QString suffix = n == 1 ? QString() : QStringLiteral("-%1").arg(n);
    QFile file(QDir(folder).absolutePath() + QStringLiteral("/Corvanta-report-") + stamp + suffix +
               QStringLiteral(".pdf"));
    // NewOnly makes the open itself fail on an existing file, so no other writer can slip in
    // between a check and the creation. Only a taken name leads to another try; a missing folder,
    // for one, throws at once.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
      if (file.exists() && n < 100) {
        continue;
      }
      throw FileError(QStringLiteral("Write report"), file.fileName(), file.errorString());
    }
    {
      // The inner block destroys the writer before the file is checked, so nothing of the PDF is
      // written after the check.
      QPdfWriter writer(&file);
      writer.setPageSize(QPageSize(QPageSize::A4));
      writer.setTitle(QStringLiteral("Corvanta transfer report"));
      writer.setCreator(QStringLiteral("Corvanta"));
      QTextDocument document;
      document.setDefaultFont(QFont(QStringLiteral("Sans Serif"), 8));
      document.setHtml(html(data));
      document.print(&writer);
    }
    // Printing reports no write error by itself. The file keeps it, and flush() brings out one
    // still waiting in the buffer, such as a full disk.
    if (file.error() != QFileDevice::NoError || !file.flush()) {
      throw FileError(QStringLiteral("Write report"), file.fileName(), file.errorString());
    }
    file.close();
    return file.fileName();
  }
}

}  // namespace corvanta::pdf_report
