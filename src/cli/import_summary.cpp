/*
 * Builds the text an import shows at its end as one UTF-8 byte string, from the job (request,
 * totals, status) and the run's report. The totals and counts come first, then the failures,
 * missing files and manifests where there are some. Lines tied to an option appear only when the
 * request set it. A run that was neither cancelled nor failed returns there; a stopped one goes on
 * to its partly written files and a hint on how to continue. Nothing is printed or stored here.
 */
#include "cli/import_summary.h"

#include "cli/terminal_format.h"

namespace corvanta::cli {

namespace {

QByteArray text(const QString& value) {
  return value.toUtf8();
}

// A width of -30 pads the label on the right, so the count starts in column 34: "copied" gets 24
// spaces, then one more. A label longer than 30 characters is not cut but pushes its count out of
// line.
QByteArray countLine(const char* label, qint64 count) {
  return QStringLiteral("  %1 %2\n").arg(QLatin1StringView(label), -30).arg(count).toUtf8();
}

}  // namespace

QByteArray importSummary(const TransferJob& job, const TransferRunReport& report, double seconds) {
  QByteArray out = text(job.phase) + ": " + printablePath(job.request.destination) + '\n';
  if (!job.request.backupDestination.isEmpty()) {
    out += "  backup: " + printablePath(job.request.backupDestination) + '\n';
  }
  // These totals are the job's, while the counts below are the report's. Progress is a fraction:
  // 0.426 becomes 42.6 and is shown as 43%.
  out += text(QStringLiteral("  %1 of %2 files done, %3 of %4 (%5%)\n")
                  .arg(job.copiedFiles)
                  .arg(job.totalFiles)
                  .arg(formatBytes(job.copiedBytes), formatBytes(job.totalBytes))
                  .arg(qRound(job.progress * 100)));
  // These four are printed even at zero, so that the block keeps its shape from run to run.
  out += countLine("copied", report.copiedFiles);
  out += countLine("continued from a partial copy", report.continuedFiles);
  out += countLine("already there (skipped)", report.skippedFiles);
  out += countLine("written under a new name", report.renamedFiles);
  if (!job.request.fileNameTemplate.isEmpty()) {
    out += countLine("renamed by the template", report.templateNamedFiles);
    if (report.clipFolderFiles > 0) {
      out += text(QStringLiteral("  %1 files in clip folders kept their names, as camera software "
                                 "needs them\n")
                      .arg(report.clipFolderFiles));
    }
  }
  if (job.request.onlyNewFiles) {
    out += countLine("already imported", report.alreadyImportedFiles);
  }
  if (job.request.verifyCopies) {
    out += countLine("verified", report.verifiedFiles);
    out += countLine("already verified", report.alreadyVerifiedFiles);
  }
  // The speed of what was written: files left alone take no time worth measuring.
  QString written = QStringLiteral("  %1 written in %2")
                        .arg(formatBytes(report.writtenBytes), formatDuration(seconds));
  // Without the check on seconds the division could be by zero. 3,000,000 bytes in 2 s give
  // 1,500,000, shown as "1.5 MB/s".
  if (report.writtenBytes > 0 && seconds > 0) {
    written +=
        QStringLiteral(", %1/s").arg(formatBytes(qint64(double(report.writtenBytes) / seconds)));
  }
  out += text(written) + '\n';

  if (job.status == TransferStatus::failed) {
    QByteArray message = printableText(job.errorMessage.value_or(QString()));
    // Matched by its exact wording, which escaping leaves unchanged: if the text set on the job
    // changes, the folder is no longer named here.
    if (message == "Source folder not found") {
      message += ": " + printablePath(job.request.source);
    }
    out += "  error: " + message + '\n';
  }
  for (const QString& missing : report.missingFiles) {
    out += "  Source file not found: " + printablePath(missing) + '\n';
  }
  // The copies are good all the same; a later --new-only would copy these files again.
  if (!report.historyFailure.isEmpty()) {
    out += "  not recorded in the import history: " + printableText(report.historyFailure) + '\n';
  }
  for (const QString& manifest : report.manifests) {
    out += "  manifest: " + printablePath(manifest) + '\n';
  }
  if (!report.manifestFailure.isEmpty()) {
    out += "  manifests not written: " + printableText(report.manifestFailure) + '\n';
  }
  if (job.status != TransferStatus::cancelled && job.status != TransferStatus::failed) {
    return out;
  }
  if (!report.partialFiles.isEmpty()) {
    out += "Left partly written:\n";
    for (const TransferRunReport::PartialFile& partial : report.partialFiles) {
      out += "  " + printablePath(partial.target) + ": " +
             text(QStringLiteral("%1 of %2")
                      .arg(formatBytes(partial.writtenBytes), formatBytes(partial.sourceLength))) +
             '\n';
    }
  }
  // A differing file goes first, as the general advice to use skip would not get past it. With no
  // files counted there is nothing to continue, and neither hint is given.
  if (!report.differingFile.isEmpty()) {
    // Continuing with skip would stop at it again.
    out += "Not a copy of its source, left as it is: " + printablePath(report.differingFile) +
           "\nTo import that file, move it away, or import with --duplicates rename.\n";
  } else if (job.totalFiles > 0) {
    out += job.request.backupDestination.isEmpty()
               ? "To continue, run the same import again with --duplicates skip: the finished "
                 "files are left alone and partly written ones are continued.\n"
               : "To continue, run the same import again with the same --backup and --duplicates "
                 "skip: the finished files are left alone and partly written ones are "
                 "continued.\n";
  }
  return out;
}

}  // namespace corvanta::cli
