#pragma once

#include "models/job_request.h"

#include <QString>
#include <QStringList>

// A job's filters: the extensions it keeps and the folders it skips. One rule cleans the lists,
// wherever they are typed or read (the engine's new jobs, the preset editor, a count of new
// files), and one matches a file against them.
namespace corvanta::job_filters {

// The entries as jobs keep them: trimmed, in lower case, without empty entries or repeats (the
// first of each kept), in their order. Extensions also get a leading dot when they have none, so
// that " JPG", ".jpg" and "jpg" are one entry ".jpg".
QStringList normalizeExtensions(const QStringList& extensions);
QStringList normalizeFolders(const QStringList& folders);
// The request with both of its lists cleaned so: the filters of a job made from it.
JobRequest normalized(JobRequest request);

// Whether a listed file passes the filters of a request whose lists are cleaned: its extension is
// among the kept ones (when it keeps only some), no folder between the source and the file is a
// skipped one (any letter case, at any depth), and, when it skips system files, it is none of
// them.
bool passes(const JobRequest& request, const QString& file);

// What operating systems leave on a card and nobody imports: the folders of deleted files and
// of indexes (".Trashes", ".Trash-1000", ".Spotlight-V100", ".fseventsd", ".TemporaryItems",
// "System Volume Information", "$RECYCLE.BIN"), and the files ".DS_Store", "Thumbs.db",
// "desktop.ini" and AppleDouble companions ("._" and a name). Any letter case.
bool isSystemFolder(const QString& name);
bool isSystemFile(const QString& name);

}  // namespace corvanta::job_filters
