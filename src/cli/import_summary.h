#pragma once

#include "models/transfer_job.h"
#include "models/transfer_run_report.h"

#include <QByteArray>

namespace corvanta::cli {

// What an import did, for standard output at its end: the phase and the destination, the files
// done (the numbers of the last progress line), how each was done, the bytes written in this run
// and their speed; for a run that stopped early, the files left partly written and how to go on.
QByteArray importSummary(const TransferJob& job, const TransferRunReport& report, double seconds);

}  // namespace corvanta::cli
