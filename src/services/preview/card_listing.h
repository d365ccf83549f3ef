#pragma once

#include "services/history/import_history.h"
#include "services/preview/preview_items.h"
#include "services/transfer/job_request.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace corvanta::card_preview {

// What an import of `request.source` would take, as the preview shows it.
struct CardListing {
  QList<PreviewItem> items;
  QList<PreviewDay> days;
  qint64 files = 0;
  qint64 bytes = 0;
};

// Lists the files under `request.source` that the request's filters keep (extensions, folders,
// the system-clutter rule), with their capture times (EXIF, the movie header, else the file's
// time), clips' lengths, and whether `history` (none: nothing) holds them for this card; grouped
// into shots and days. Everything blocking runs on the I/O pool, a batch of files per trip.
// Throws when the source cannot be listed.
QCoro::Task<CardListing> listCard(const JobRequest& request,
                                  const std::shared_ptr<const ImportHistory>& history);

// The files a listed batch becomes, blocking: a look at each, its capture time and length.
QList<ListedFile> describeFiles(const QString& source, const QStringList& paths);

}  // namespace corvanta::card_preview
