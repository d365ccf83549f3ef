/*
 * Pairs a job's source files into groups and works out a target name for every file that does not
 * lie in a clip folder. Files are known throughout by their index in one list, so `files`, the
 * `Order` made from it and `given` must all follow the same sequence. `order` runs first; its
 * groups are what `numbersNeeded` counts per day and what `names` walks. `names` reserves the clip
 * files' names and the given ones before it renders any new name, and each name it settles is
 * reserved for the groups after it.
 */
#include "services/transfer/copy_names.h"

#include "platform/paths.h"
#include "services/transfer/capture_dates.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <algorithm>

namespace corvanta::copy_names {

namespace {

using capture_dates::MediaKind;

bool leads(const QString& path) {
  const MediaKind kind = capture_dates::mediaKind(path);
  return kind == MediaKind::photo || kind == MediaKind::video;
}

// What follows the group's name in a member's name: its extension, or the lead's whole name's
// (".CR3.xmp" of "IMG_1.CR3.xmp").
QString suffixOf(const QString& name, const QString& groupName) {
  // The name must be longer than the group's, so a file called exactly like the group falls
  // through to its plain extension instead of getting an empty suffix.
  if (name.size() > groupName.size() && name.startsWith(groupName, Qt::CaseInsensitive)) {
    return name.mid(groupName.size());
  }
  return extension(name, PathStyle::posix);
}

}  // namespace

// Looks at the folders only, in upper case and at any depth, so "card/private/avchd/x.mts" matches
// while a file itself named "XDROOT" does not. PRIVATE counts only when AVCHD or M4ROOT comes
// directly below it.
bool inClipFolder(const QString& relativePath) {
  static const QRegularExpression clips(QStringLiteral("^CLIPS\\d{3}$"),
                                        QRegularExpression::CaseInsensitiveOption);
  QStringList folders = relativePath.toUpper().split(u'/', Qt::SkipEmptyParts);
  if (!folders.isEmpty()) {
    folders.removeLast();
  }
  for (qsizetype i = 0; i < folders.size(); ++i) {
    const QString& folder = folders[i];
    if (folder == u"XDROOT" || clips.match(folder).hasMatch()) {
      return true;
    }
    if (folder == u"PRIVATE" && i + 1 < folders.size() &&
        (folders[i + 1] == u"AVCHD" || folders[i + 1] == u"M4ROOT")) {
      return true;
    }
  }
  return false;
}

// Clip files are set aside before pairing, so they never join a group or use up a number. A group
// is created together with its first member, which is why `members.first()` can be read without a
// check.
Order order(const QList<Source>& files) {
  Order result;
  QHash<QString, qsizetype> byKey;  // pairing key → group index
  for (qsizetype i = 0; i < files.size(); ++i) {
    if (inClipFolder(files[i].relativePath)) {
      result.inClipFolders.append(i);
      continue;
    }
    const QString key = capture_dates::pairingKey(files[i].relativePath);
    const auto found = byKey.constFind(key);
    if (found == byKey.cend()) {
      // The size before the append is the new group's index. Indexes stay right while the list
      // grows, but not after the final sort, when `byKey` is no longer used.
      byKey.insert(key, result.groups.size());
      result.groups.append(Group{{i}, {}});
    } else {
      result.groups[*found].members.append(i);
    }
  }
  for (Group& group : result.groups) {
    // The lead: the photo or clip first taken (by name when at once); a sidecar alone leads
    // itself.
    const auto before = [&files](qsizetype a, qsizetype b) {
      const bool leadA = leads(files[a].path);
      const bool leadB = leads(files[b].path);
      if (leadA != leadB) {
        return leadA;
      }
      // A valid time goes before an invalid one, and the path settles a tie: with equal times,
      // "IMG_1.CR3" leads "IMG_1.JPG".
      if (files[a].time != files[b].time) {
        return files[a].time.isValid() &&
               (!files[b].time.isValid() || files[a].time < files[b].time);
      }
      return files[a].relativePath < files[b].relativePath;
    };
    std::stable_sort(group.members.begin(), group.members.end(), before);
    // Only after the sort is the first member the lead, so the time cannot be taken earlier.
    group.time = files[group.members.first()].time;
  }
  const auto earlier = [&files](const Group& a, const Group& b) {
    if (a.time != b.time) {
      return a.time.isValid() && (!b.time.isValid() || a.time < b.time);
    }
    const QString& nameA = basename(files[a.members.first()].relativePath, PathStyle::posix);
    const QString& nameB = basename(files[b.members.first()].relativePath, PathStyle::posix);
    const int byName = nameA.compare(nameB, Qt::CaseInsensitive);
    if (byName != 0) {
      return byName < 0;
    }
    return files[a.members.first()].relativePath < files[b.members.first()].relativePath;
  };
  std::stable_sort(result.groups.begin(), result.groups.end(), earlier);
  return result;
}

namespace {

// The member of `group` with a given name; -1 when none has one.
qsizetype givenMember(const Group& group, const QStringList& given) {
  for (const qsizetype member : group.members) {
    // `value` gives an empty text past the list's end, so `given` may be shorter than the job's
    // list, or empty.
    if (!given.value(member).isEmpty()) {
      return member;
    }
  }
  return -1;
}

}  // namespace

// Counts a number for each unnamed group, whether or not the template uses a sequence. Groups
// without a valid time are counted together under the invalid date.
QMap<QDate, qint64> numbersNeeded(const Order& order, const QStringList& given) {
  QMap<QDate, qint64> needed;
  for (const Group& group : order.groups) {
    if (givenMember(group, given) < 0) {
      ++needed[group.time.date()];
    }
  }
  return needed;
}

QStringList names(const file_name_template::Template& parsed, const QList<Source>& files,
                  const Order& order, const QStringList& given,
                  const QMap<QDate, qint64>& firstNumbers, const JobFacts& facts,
                  const std::function<QString(qsizetype, const QString&)>& folderOf) {
  QStringList result(files.size());
  QSet<QString> taken;  // folder + "/" + name, in lower case
  // The folder is asked for with each candidate name, since it may depend on the name. Lower case
  // makes "A.JPG" and "a.jpg" in one folder the same key.
  const auto keyOf = [&folderOf](qsizetype index, const QString& name) {
    return (folderOf(index, name) + u'/' + name).toLower();
  };
  for (const qsizetype index : order.inClipFolders) {
    taken.insert(keyOf(index, basename(files[index].path)));
  }
  // The names given first: no new name may take one.
  QList<const Group*> fresh;
  for (const Group& group : order.groups) {
    const qsizetype named = givenMember(group, given);
    if (named < 0) {
      // Kept in the order of `order.groups`, which is the order the numbers are handed out in
      // below.
      fresh.append(&group);
      continue;
    }
    const QString groupName = basenameWithoutExt(basename(files[group.members.first()].path));
    const QString namedSuffix = suffixOf(basename(files[named].path), groupName);
    // Taking off the whole suffix matters for sidecars: with the lead "IMG_1.CR3", a given
    // "Trip_5.CR3.xmp" loses ".CR3.xmp" and leaves "Trip_5", so the lead becomes "Trip_5.CR3".
    // Removing just the last extension would make it "Trip_5.CR3.CR3".
    const QString base = given[named].endsWith(namedSuffix, Qt::CaseInsensitive)
                             ? given[named].chopped(namedSuffix.size())
                             : basenameWithoutExt(given[named]);
    for (const qsizetype member : group.members) {
      const QString name = given.value(member).isEmpty()
                               ? base + suffixOf(basename(files[member].path), groupName)
                               : given[member];
      taken.insert(keyOf(member, name));
      result[member] = name;
    }
  }
  QMap<QDate, qint64> next = firstNumbers;
  for (const Group* freshGroup : std::as_const(fresh)) {
    const Group& group = *freshGroup;
    const Source& lead = files[group.members.first()];
    const QString leadName = basename(lead.path);
    file_name_template::Facts rendering;
    rendering.sourceName = leadName;
    rendering.time = group.time;
    rendering.camera = lead.camera;
    rendering.cardName = facts.cardName;
    rendering.jobCode = facts.jobCode;
    if (parsed.uses(file_name_template::Piece::Kind::sequence)) {
      // One number per group, however many members it has: a day starting at 7 gives its first two
      // new groups 7 and 8. A name that is taken gets a marker, not another number.
      const auto start = next.constFind(group.time.date());
      const qint64 number = start == next.cend() ? 1 : *start;
      rendering.sequence = number;
      next.insert(group.time.date(), number + 1);
    }
    // The rendered name has to end with the lead's extension, because as many characters are cut
    // off here before each member's own suffix is added.
    const QString leadExtension = extension(leadName);
    const QString base =
        file_name_template::render(parsed, rendering).chopped(leadExtension.size());
    const QString groupName = basenameWithoutExt(leadName);
    // The members' names with " (n)" before their extensions, from n = 0 (none) on, until every
    // member's is free.
    QStringList chosen;
    for (int n = 0;; ++n) {
      // The marker is shared by the whole group: if only "Trip_5.xmp" is taken, the raw file moves
      // to "Trip_5 (1).CR3" along with its sidecar, so the two still pair by name.
      const QString marker = n == 0 ? QString() : QStringLiteral(" (%1)").arg(n);
      chosen.clear();
      QSet<QString> mine;
      bool free = true;
      for (const qsizetype member : group.members) {
        const QString suffix = suffixOf(basename(files[member].path), groupName);
        chosen.append(file_name_template::shortened(base, marker + suffix));
        const QString key = keyOf(member, chosen.last());
        free = free && !taken.contains(key) && !mine.contains(key);
        mine.insert(key);
      }
      if (free) {
        break;
      }
    }
    for (qsizetype k = 0; k < group.members.size(); ++k) {
      // Reserved only once the whole group is settled, so names from rejected rounds stay free for
      // later groups.
      taken.insert(keyOf(group.members[k], chosen[k]));
      result[group.members[k]] = chosen[k];
    }
  }
  return result;
}

}  // namespace corvanta::copy_names
