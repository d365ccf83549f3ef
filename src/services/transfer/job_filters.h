#pragma once

#include "models/job_request.h"

#include <QSet>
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
// The request with both of its lists, and its chosen files, cleaned so: the filters of a job made
// from it.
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

// A selection as jobs keep it: "/" between folders, without a leading "./" or "/", without empty
// entries or repeats (the first of each kept), in its order.
QStringList normalizeSelection(const QStringList& files);

// The files a job chose (JobRequest::selectedFiles), met one by one in the listing of its source:
// a job without a selection keeps every file, one with a selection only those it names; what it
// names and the listing never met is missing.
class Selection {
public:
  explicit Selection(const JobRequest& request);

  // Whether the listed file is one to keep (before the other filters); notes it as met.
  bool keeps(const QString& file);
  // The chosen files not met so far, in the selection's order.
  QStringList missing() const;

private:
  QString m_source;
  QStringList m_files;
  QSet<QString> m_chosen;
  QSet<QString> m_met;
};

}  // namespace corvanta::job_filters
