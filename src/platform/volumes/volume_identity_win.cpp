/*
 * Names the Windows volume behind a path: factsOf asks the system for root, label and serial, from
 * which identityOf builds the id and volumeName takes the label, while isOnRemovableDrive asks
 * only for the drive type.
 */
#include "platform/volumes/volume_identity.h"

#include <QDir>

#include <windows.h>

#include <optional>

namespace corvanta::volumes {
namespace {

struct VolumeFacts {
  QString root;
  QString label;
  // Empty when the volume information cannot be read, which sends identityOf to idWithoutSerial; a
  // serial of 0 still counts as one.
  std::optional<DWORD> serial;
};

VolumeFacts factsOf(const QString& path) {
  VolumeFacts facts;
  const std::wstring native = QDir::toNativeSeparators(QDir(path).absolutePath()).toStdWString();
  wchar_t root[MAX_PATH + 1] = {};
  if (!::GetVolumePathNameW(native.c_str(), root, MAX_PATH)) {
    // When the system gives no volume root, the path's first three characters serve:
    // D:\DCIM\100CANON gives D:\.
    facts.root = QDir::toNativeSeparators(QDir(path).absolutePath()).left(3);
    return facts;
  }
  facts.root = QString::fromWCharArray(root);
  wchar_t label[MAX_PATH + 1] = {};
  DWORD serial = 0;
  if (::GetVolumeInformationW(root, label, MAX_PATH, &serial, nullptr, nullptr, nullptr, 0)) {
    facts.label = QString::fromWCharArray(label);
    facts.serial = serial;
  }
  return facts;
}

}  // namespace

VolumeIdentity identityOf(const QString& path) {
  const VolumeFacts facts = factsOf(path);
  VolumeIdentity identity{
      {}, facts.root, facts.label, path, placeOnVolume(facts.root, QDir(path).absolutePath())};
  if (facts.serial) {
    // Zero-padded to eight hex digits, and only the digits are upper-cased: 0x1a2b3c gives
    // serial:001A2B3C.
    identity.id = QStringLiteral("serial:") +
                  QStringLiteral("%1").arg(*facts.serial, 8, 16, QLatin1Char('0')).toUpper();
    return identity;
  }
  identity.id = idWithoutSerial(identity.root, identity.label);
  return identity;
}

QString volumeName(const QString& path) {
  const VolumeFacts facts = factsOf(path);
  return facts.label;
}

bool isOnRemovableDrive(const QString& root) {
  const QString native = QDir::toNativeSeparators(root);
  return ::GetDriveTypeW(reinterpret_cast<const wchar_t*>(native.utf16())) == DRIVE_REMOVABLE;
}

}  // namespace corvanta::volumes
