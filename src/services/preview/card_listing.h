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
// the system-clutter rule), with their sizes and times, and whether `history` (none: nothing)
// holds them for this card; grouped into shots and into days by the files' times. No file is
// opened: the headers (capture times, clips' lengths) are read later, shot by shot
// (`readHeaders`), so that a card of thousands of files shows at once. Everything blocking runs
// on the I/O pool, a batch of files per trip. Throws when the source cannot be listed.
QCoro::Task<CardListing> listCard(const JobRequest& request,
                                  const std::shared_ptr<const ImportHistory>& history);

// Blocking: the file's capture time (EXIF, the movie header, else the file's time) and a clip's
// length, from its header.
void readHeaders(ListedFile& file);

// The files a listed batch becomes, blocking: a look at each, its headers read.
QList<ListedFile> describeFiles(const QString& source, const QStringList& paths);

// The files as shots in time order under their days, counted.
CardListing arrangeListing(const QList<ListedFile>& files);

}  // namespace corvanta::card_preview
