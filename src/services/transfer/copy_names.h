#pragma once

#include "services/transfer/file_name_template.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>

// The names a file name template gives a job's copies, decided at the job's start for all of its
// files at once:
// - a photo or clip and the files that share its name in its folder (a raw file's JPEG, its
//   ".XMP", ".THM", ".WAV") are one group: one rendered name, one sequence number;
// - groups are numbered in the order they were taken, by name when two were taken at once, each
//   day of capture counting on from its own first number;
// - two files of the job never get one name: a group whose name another took gets the free name
//   " (1)", " (2)" ... before its extensions, as a copy under a taken name does;
// - files in the folders a camera's software reads as they are (clips) keep their names.
namespace corvanta::copy_names {

// Whether a file, by its path relative to the job's source, lies in a clip folder whose files a
// camera's software finds by their names: under PRIVATE/AVCHD, PRIVATE/M4ROOT, XDROOT or a
// CLIPS001-style folder.
bool inClipFolder(const QString& relativePath);

// One source file, as the naming sees it.
struct Source {
  QString path;          // as listed
  QString relativePath;  // to the job's source, "/" between folders
  QDateTime time;        // when it was taken, else its file time; invalid when neither is known
  QString camera;        // the camera's model; empty when not known
};

// A group of files named as one, by their indexes in the job's list.
struct Group {
  QList<qsizetype> members;  // the lead (a photo or clip, when the group has one) first
  QDateTime time;            // the lead's time
};

// The job's groups in the order they are numbered, and how many files keep their names in clip
// folders (not grouped).
struct Order {
  QList<Group> groups;
  QList<qsizetype> inClipFolders;
};
Order order(const QList<Source>& files);

// How many sequence numbers each day of capture needs: one per group that has no name `given` yet.
QMap<QDate, qint64> numbersNeeded(const Order& order, const QStringList& given);

// What the template's job-wide tokens give.
struct JobFacts {
  QString cardName;
  QString jobCode;
};

// The name of each file's copy (an empty text for one that keeps its name), the groups of each day
// numbered on from `firstNumbers` (1 for a day it lacks). A file with a `given` name (an earlier
// import's) keeps it, and the other files of its group take the same name before their extensions;
// such groups take no number. `folderOf` tells the folder the layout
// puts a file's copy in under a name; names are told apart in one folder regardless of letter
// case, as FAT, exFAT and NTFS do.
QStringList names(const file_name_template::Template& parsed, const QList<Source>& files,
                  const Order& order, const QStringList& given,
                  const QMap<QDate, qint64>& firstNumbers, const JobFacts& facts,
                  const std::function<QString(qsizetype, const QString&)>& folderOf);

}  // namespace corvanta::copy_names
