// The system's safe-removal request: the volume's disk, found by its device number, and the
// device that holds it (the card reader or the USB drive) asked to be ejected, as the
// notification area's "Safely remove" does. A program holding the volume open vetoes it.

#include "platform/eject/volume_ejector.h"
#include "platform/fs/io_pool.h"
#include "platform/operation_error.h"

#include <QDir>

// clang-format off
#include <windows.h>
#include <cfgmgr32.h>
#include <initguid.h>
#include <devguid.h>
#include <setupapi.h>
#include <winioctl.h>
// clang-format on

#include <optional>
#include <vector>

namespace corvanta {

namespace {

// The volume's device number ("\\.\E:"), telling its disk from the others.
std::optional<STORAGE_DEVICE_NUMBER> deviceNumberOf(const QString& root) {
  const QString drive = QDir::toNativeSeparators(root).left(2);  // "E:"
  const std::wstring path = (QStringLiteral("\\\\.\\") + drive).toStdWString();
  HANDLE volume = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
  if (volume == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  STORAGE_DEVICE_NUMBER number{};
  DWORD returned = 0;
  const BOOL known = ::DeviceIoControl(volume, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number,
                                       sizeof(number), &returned, nullptr);
  ::CloseHandle(volume);
  if (!known) {
    return std::nullopt;
  }
  return number;
}

// The device instance of the disk with that number, among the system's disks.
std::optional<DEVINST> diskWithNumber(DWORD diskNumber) {
  HDEVINFO disks = ::SetupDiGetClassDevsW(&GUID_DEVINTERFACE_DISK, nullptr, nullptr,
                                          DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
  if (disks == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  std::optional<DEVINST> found;
  SP_DEVICE_INTERFACE_DATA interfaceData{};
  interfaceData.cbSize = sizeof(interfaceData);
  for (DWORD index = 0;
       !found && ::SetupDiEnumDeviceInterfaces(disks, nullptr, &GUID_DEVINTERFACE_DISK, index,
                                               &interfaceData);
       ++index) {
    DWORD needed = 0;
    ::SetupDiGetDeviceInterfaceDetailW(disks, &interfaceData, nullptr, 0, &needed, nullptr);
    if (needed == 0) {
      continue;
    }
    std::vector<BYTE> buffer(needed);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(buffer.data());
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    SP_DEVINFO_DATA deviceData{};
    deviceData.cbSize = sizeof(deviceData);
    if (!::SetupDiGetDeviceInterfaceDetailW(disks, &interfaceData, detail, needed, nullptr,
                                            &deviceData)) {
      continue;
    }
    HANDLE disk = ::CreateFileW(detail->DevicePath, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (disk == INVALID_HANDLE_VALUE) {
      continue;
    }
    STORAGE_DEVICE_NUMBER number{};
    DWORD returned = 0;
    if (::DeviceIoControl(disk, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number,
                          sizeof(number), &returned, nullptr) &&
        number.DeviceNumber == diskNumber) {
      found = deviceData.DevInst;
    }
    ::CloseHandle(disk);
  }
  ::SetupDiDestroyDeviceInfoList(disks);
  return found;
}

// Blocking, for the pool.
EjectResult ejectBlocking(const QString& root, const QString& name) {
  const std::optional<STORAGE_DEVICE_NUMBER> number = deviceNumberOf(root);
  const std::optional<DEVINST> disk = number ? diskWithNumber(number->DeviceNumber) : std::nullopt;
  if (!disk) {
    throw OperationError(
        QStringLiteral("%1 cannot be ejected: the system names no removable disk for it")
            .arg(name));
  }
  // The disk itself, else the device above it (the reader or the USB drive), takes the request.
  DEVINST device = *disk;
  for (int attempt = 0; attempt < 2; ++attempt) {
    PNP_VETO_TYPE veto = PNP_VetoTypeUnknown;
    wchar_t vetoName[MAX_PATH] = {};
    const CONFIGRET answer = ::CM_Request_Device_EjectW(device, &veto, vetoName, MAX_PATH, 0);
    if (answer == CR_SUCCESS && veto == PNP_VetoTypeUnknown) {
      return {};
    }
    if (veto == PNP_VetoOutstandingOpen || veto == PNP_VetoLegacyDevice ||
        veto == PNP_VetoPendingClose) {
      throw OperationError(eject_messages::busy(name));
    }
    DEVINST parent = 0;
    if (attempt == 1 || ::CM_Get_Parent(&parent, device, 0) != CR_SUCCESS) {
      throw OperationError(QStringLiteral("%1 cannot be ejected: the system refused it (%2)")
                               .arg(name, QString::fromWCharArray(vetoName)));
    }
    device = parent;
  }
  throw OperationError(QStringLiteral("%1 cannot be ejected").arg(name));
}

class SafeRemovalEjector final : public VolumeEjector {
public:
  QCoro::Task<EjectResult> eject(const QString& rootArg, const QString& nameArg) override {
    auto work = [root = rootArg, name = nameArg] { return ejectBlocking(root, name); };
    co_return co_await onIoPool(work);
  }
};

}  // namespace

std::unique_ptr<VolumeEjector> makeVolumeEjector() {
  return std::make_unique<SafeRemovalEjector>();
}

}  // namespace corvanta
