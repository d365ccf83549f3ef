#pragma once

#include "models/duplicate_action.h"
#include "models/transfer_job.h"
#include "platform/fs/file_ops.h"

#include <QHash>
#include <QList>
#include <QMultiHash>
#include <QSet>
#include <QString>

#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>

// The per-file decisions of a run: what is done with a source file given what its destination
// holds (copy it, continue a partial copy, take an earlier run's copy, skip it, write it under a
// free name), and what priming credits for it. Each is a function of the job, the facts of the
// file and its destination, and what the run knows (`RunContext`). They look at the file system
// themselves (blocking): they run on the I/O pool, never on the event loop.
namespace corvanta::copy_plan {

// How much later than a partial copy its source may have been changed for the copy to be
// continued: the times of two file systems, and of the source and the copy's last write, differ by
// a little.
inline constexpr qint64 resumeToleranceUs = 3'000'000;

// The folder a side's copies go under, as the job's start made or found it, and which folder that
// was: its device and inode, where the system tells them.
struct DestinationRoot {
  QString path;
  bool known = false;  // false: not looked at, nothing is checked
  quint64 device = 0;
  quint64 inode = 0;  // 0 where the system tells none: then only that a folder is there
};

// A side's destination folder that is gone, or that is another folder now, since the job's start:
// a drive unplugged or unmounted under it, the folder removed or replaced.
class MissingRoot final : public std::runtime_error {
public:
  explicit MissingRoot(const QString& folder);
  const QString& folder() const { return m_folder; }

private:
  QString m_folder;
};

// Makes the folder (and those above it) when missing and tells which folder it is. Throws
// FileError when it cannot be made or is no folder.
DestinationRoot makeRoot(const QString& folder);
// Throws MissingRoot unless the root is still the folder the job's start found (one look at it).
// A root that is gone is never made again: the copies would go wherever the path now leads (the
// system's own drive under a mount point), not to the drive the job writes to.
void checkRoot(const DestinationRoot& root);

// What a run knows about the files around it, handed to each file's decision. The sets are
// implicitly shared: the copy a decision takes costs nothing.
struct RunContext {
  // The job had copied something in an earlier run: a destination file with its source's length
  // and modification time is then its own finished copy.
  bool resumedRun = false;
  // Copies are verified: a file found complete at the destination is taken as a source's copy
  // only once a verification (or a verified record of it) says it holds the source's bytes.
  bool verifyCopies = false;
  QSet<QString> sourceIdentities;  // every listed source file (file_ops::fileIdentity)
  // Every target this run has written, or taken as a source's copy (found complete, or skipped):
  // each is one source's copy, never another's.
  QSet<QString> writtenIdentities;
  QMultiHash<qint64, qint64> sourceSignatures;  // the modification time of every source, by length
  // How finely the destination keeps modification times (file_ops::modifiedTimeGranularityUs).
  qint64 timeGranularityUs = 1;
  // The side's destination folder, checked before each file's folders and copy are made (see
  // TransferEngine::planAndCopy).
  DestinationRoot root;

  // Whether a copy's modification time is the source's, as the destination could keep it.
  bool sameTime(qint64 copyUs, qint64 sourceUs) const {
    return std::abs(copyUs - sourceUs) < timeGranularityUs;
  }
  // Whether some source has this length and (as the destination keeps it) modification time.
  bool hasSourceSignature(qint64 size, qint64 modifiedUs) const {
    for (auto it = sourceSignatures.constFind(size);
         it != sourceSignatures.cend() && it.key() == size; ++it) {
      if (sameTime(modifiedUs, it.value())) {
        return true;
      }
    }
    return false;
  }
};

// The answer of one comparison of a destination file's first bytes with its source's, kept for
// the rest of the run.
struct PrefixVerdict {
  QString target;
  qint64 targetLength = 0;  // the bytes compared: the target's length when it was compared
  bool equal = false;
  std::exception_ptr error;  // why the comparison could not read a file; null when it could
  // A verification of the whole file rather than a comparison of bytes: the SHA-256 of both
  // (the target read back from its device), or, when `recorded`, a verified record of this very
  // copy in the import history. `sha256` is the source's digest when the two are equal.
  bool verification = false;
  bool recorded = false;
  QString sha256{};
};

// What the per-file step does with a source file.
struct FilePlan {
  enum class Action {
    skip,           // an existing destination is kept; the file counts as done
    alreadyCopied,  // the target already holds the whole file (or is the source itself)
    resumeRefused,  // a partial copy exists, but the source changed after it was written
    checkPrefix,    // the target may be a partial copy: compare its `offset` bytes, then plan again
    copy,           // copy from `offset` on
    // In a verified run: the target, `offset` bytes long, may be the source's complete copy (what
    // skip would keep, or a copy found under its name): verify it, then plan again.
    checkCopy,
    // Under skip in a verified run: the target holds another file than the source (verified);
    // it is kept as it is, and the file fails.
    keptDifferent,
  };
  Action action = Action::copy;
  QString target;
  qint64 offset = 0;
  bool renamed = false;     // the target is a free name, not the layout's own
  qint64 sourceLength = 0;  // the source's length when the plan was made (set by `planFile`)
  // For a target taken as it is (skip, alreadyCopied): which file it is (file_ops::fileIdentity),
  // set by `planFile`.
  QString targetIdentity{};
  // The target's name was free when planned: the copy makes it new (ChunkedCopy::Target::fresh).
  bool fresh = false;
};

// What priming credits for one source file: its whole length when its destination is complete,
// the destination's length when that may be a partial copy (compared before it is credited).
struct Credit {
  bool complete = false;
  qint64 bytes = 0;
  QString partialTarget;  // set when the destination's first bytes are still to be compared
  // The comparison covers the whole source: equal bytes make the file complete.
  bool completeWhenEqual = false;
};

// The plan of one source file whose layout puts it at `destination`: makes the destination's
// folder (once per folder in `readyFolders`), looks at the source again, decides the duplicate
// and refuses a partial copy that its source changed after (see `canResumePartial`). A source
// that is not a file throws with the system's reason. `verdicts` are the comparisons this run
// made for this source.
FilePlan planFile(const TransferJob& job, const QString& source, const QString& destination,
                  const RunContext& context, const QList<PrefixVerdict>& verdicts,
                  QSet<QString>& readyFolders);

// The duplicate decision for a source whose layout puts it at `destination` (`source` is what one
// look at it found, `sourceIdentity` its file_ops::fileIdentity). Throws when a compared candidate
// could not be read, and, under skip and overwrite, when an entry that is not a file has the name.
FilePlan resolveDuplicateForResume(DuplicateAction action, const QString& destination,
                                   const file_ops::FileStat& source, const QString& sourceIdentity,
                                   const RunContext& context, const QList<PrefixVerdict>& verdicts);

// In a resumed run, what an earlier run of the job left of this file under the layout's name or
// one of its free names: its finished copy (`alreadyCopied`; in a verified run `checkCopy` until
// verified, and passed over when a verification found it different), a candidate to compare
// (`checkPrefix`), a partial copy to continue, or, when nothing better is found, an empty file to
// write from the start. Nothing when no candidate is this job's.
std::optional<FilePlan> earlierRunsCopy(const QString& destination,
                                        const file_ops::FileStat& existing,
                                        const file_ops::FileStat& source, const RunContext& context,
                                        const QList<PrefixVerdict>& verdicts);

// The plan for a file shorter than its source: an empty one is written from the start, one whose
// first bytes are the source's is continued, one not yet compared is compared first. Nothing when
// the file is no partial copy of this source (not shorter, or its bytes differ).
std::optional<FilePlan> partialCopyPlan(const QString& target, const file_ops::FileStat& existing,
                                        const file_ops::FileStat& source,
                                        const QList<PrefixVerdict>& verdicts);

// The latest comparison of `target` at `length` bytes among `verdicts`; null when there is none.
const PrefixVerdict* knownVerdict(const QList<PrefixVerdict>& verdicts, const QString& target,
                                  qint64 length);
// The latest verification of `target` among `verdicts` (at `length` bytes, or at any length when
// `length` is negative); null when there is none.
const PrefixVerdict* knownVerification(const QList<PrefixVerdict>& verdicts, const QString& target,
                                       qint64 length = -1);

// Under the layout's name `destination` (which holds `existing`) or one of its free names, a
// complete copy of this very source: a file that is neither an original of the job nor one this
// run took, with the source's length and either (as finely as the destination keeps times) its
// modification time, as the copy of a finished run has, or its bytes (`checkPrefix` while not
// compared); in a verified run, one a verification found equal to the source (`checkCopy` while
// none has been made). Nothing when no name holds one.
std::optional<FilePlan> ownCompleteCopy(const QString& destination,
                                        const file_ops::FileStat& existing,
                                        const file_ops::FileStat& source, const RunContext& context,
                                        const QList<PrefixVerdict>& verdicts);

// Whether an existing file must never be written to, whatever the action: another original of the
// job, a file this run wrote, or (in a resumed run) a finished copy of another of its sources.
bool isProtectedTarget(const QString& target, const file_ops::FileStat& existing,
                       const RunContext& context);

// The first free name "{base} ({n}){ext}" beside `path`, n = 1, 2, 3, …
QString nextAvailableName(const QString& path);

// Whether a partial copy may be continued: the source was not changed after the copy was last
// written (within `resumeToleranceUs`). Refused when either file cannot be looked at.
bool canResumePartial(const QString& partial, const QString& source);

// What priming credits for one source file (`sourceInfo` is what the measuring found of it) whose
// layout puts it at `destination`. `folderExists` remembers the folders looked at, so that a
// first import looks at each destination folder once instead of at each file.
Credit creditFor(const TransferJob& job, const QString& source, const QString& destination,
                 const file_ops::FileStat& sourceInfo, const RunContext& context,
                 QHash<QString, bool>& folderExists);

}  // namespace corvanta::copy_plan
