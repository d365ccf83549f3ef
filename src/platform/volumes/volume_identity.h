#pragma once

#include <QString>

namespace corvanta {

// Which volume a file lives on, told apart from every other volume across insertions: a card
// keeps its identity wherever and whenever it is mounted.
struct VolumeIdentity {
  // "uuid:<file system UUID>" or "serial:<volume serial number>"; for a volume that has neither,
  // "label:<label>:<size in bytes>", or "mount:<root>:<size in bytes>" without a label either.
  QString id;
  QString root;   // the volume's mount point (drive root on Windows)
  QString label;  // the file system's label; empty when it has none
  // The path the identity was taken of, as given, and its place on the volume ("DCIM"; empty for
  // the root): the files under it are named relative to the root from these.
  QString base;
  QString baseOnVolume;
};

namespace volumes {

// The volume that holds `path` (an existing file or folder). Blocking: it may ask the device for
// its size, so it runs on the I/O pool.
VolumeIdentity identityOf(const QString& path);

// A card's name, as a folder name: the label of the volume that holds `path`, or the name of its
// mount folder when it has none ("" for a file-system root without a label). Reads only the
// system's mount table, never the device.
QString volumeName(const QString& path);

// Whether the volume mounted at `root` is on a drive the system counts as removable: on Windows a
// drive of the kind it calls removable (a card reader's slot, a stick); on Linux a
// disk whose medium is removable, or one on USB, FireWire or a card slot (mmcblk, mspblk), as the
// desktop's disk service counts them. A root that is no mount point of a device, an internal disk
// and a loop or network volume are not. Blocking: it reads the mount table and /sys.
bool isOnRemovableDrive(const QString& root);

#ifndef Q_OS_WIN
// The test behind isOnRemovableDrive, for a device node ("/dev/sdb1", or a link to it) and the
// folder where sysfs is mounted.
bool isRemovableBlockDevice(const QString& device, const QString& sysfs = QStringLiteral("/sys"));
#endif

// `path`, a path at or under the identity's base (as given to identityOf, or below it), relative to
// the volume's root, with "/" separators.
QString pathOnVolume(const VolumeIdentity& volume, const QString& path);

// The identity of a volume without a UUID or serial number: its label, else its root, with its
// size (blocking: asks the device).
QString idWithoutSerial(const QString& root, const QString& label);

// Where an absolute path is under a volume's root ("DCIM/100CANON"; empty for the root itself).
QString placeOnVolume(const QString& root, const QString& absolutePath);

}  // namespace volumes
}  // namespace corvanta
