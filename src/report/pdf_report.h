#pragma once

#include "models/transfer_report_data.h"

// The transfer report as a PDF, through Qt's own PDF writer: the job's card, times, destinations,
// counts, the verification, the files that failed or were skipped with their reasons, and a table
// of every file with its size and digest, paged. Needs a QGuiApplication; safe on a pool thread.
namespace corvanta::pdf_report {

// A TransferReportWriter: writes "Corvanta-report-<yyyy-MM-dd_HHmmss>.pdf" (UTC) into `folder`,
// never over an earlier one; returns its path. Throws FileError.
QString write(const TransferReportData& data, const QString& folder, const QDateTime& now);

// The report's content as HTML, for QTextDocument.
QString html(const TransferReportData& data);

}  // namespace corvanta::pdf_report
