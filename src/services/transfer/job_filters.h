#pragma once

#include "models/transfer_job.h"

#include <QString>
#include <QStringList>

// A job's filters: the extensions it keeps and the folders it skips. One rule cleans the lists,
// wherever they are typed or read (the engine's new jobs, the preset editor), and one matches a
// file against them.
namespace corvanta::job_filters {

// The entries as jobs keep them: trimmed, in lower case, without empty entries or repeats (the
// first of each kept), in their order. Extensions also get a leading dot when they have none, so
// that " JPG", ".jpg" and "jpg" are one entry ".jpg".
QStringList normalizeExtensions(const QStringList& extensions);
QStringList normalizeFolders(const QStringList& folders);

// Whether a listed file of the job passes its filters: its extension is among the kept ones (when
// the job keeps only some), and no folder between the job's source and the file is a skipped one
// (any letter case, at any depth).
bool passes(const TransferJob& job, const QString& file);

}  // namespace corvanta::job_filters
