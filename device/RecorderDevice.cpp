/*
 * Finds the driver's device interface, opens it and runs the command, reply and audio transfers on
 * it. Opening goes through a list of the present interfaces and one entry of that list, whose path
 * is handed to CreateFileA. The resulting handle is shared by every CRecorderDevice: open and
 * close change it under a lock, while a transfer loads it once from the atomic and returns -1 if
 * it is closed.
 */
#include "device/RecorderDevice.h"

#include <cstdlib>
#include <mutex>
#include <new>

std::atomic<HANDLE> g_hRecorderDevice{INVALID_HANDLE_VALUE};

namespace {
// Open and close replace the handle one at a time.
std::mutex g_openLock;
} // namespace

CInterfaceSet::CInterfaceSet(const GUID* guid, DWORD& error) : m_Guid(*guid) {
    // Stays in force if the call below throws, so the caller sees a failure and not a stale 0.
    error = ERROR_INVALID_PARAMETER;
    try {
        m_hDevInfo = SetupDiGetClassDevs(&m_Guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        error = m_hDevInfo == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    } catch (...) {
        m_hDevInfo = INVALID_HANDLE_VALUE;
    }
}

void CInterfaceSet::Destroy() {
    if (m_hDevInfo != INVALID_HANDLE_VALUE) SetupDiDestroyDeviceInfoList(m_hDevInfo);
    m_hDevInfo = INVALID_HANDLE_VALUE;
}

CInterfaceEntry::CInterfaceEntry(CInterfaceSet* set, DWORD member, DWORD& error) : m_pSet(set), m_Data{} {
    m_Data.cbSize = sizeof(SP_DEVICE_INTERFACE_DATA);
    error = ERROR_INVALID_PARAMETER;
    if (!SetupDiEnumDeviceInterfaces(set->m_hDevInfo, nullptr, &set->m_Guid, member, &m_Data)) {
        error = GetLastError();
        return;
    }
    DWORD size = 0;
    // Without a buffer this call is expected to fail with ERROR_INSUFFICIENT_BUFFER and to report
    // the size to allocate; any other error ends the attempt.
    SetupDiGetDeviceInterfaceDetailA(set->m_hDevInfo, &m_Data, nullptr, 0, &size, nullptr);
    error = GetLastError();
    if (error != ERROR_INSUFFICIENT_BUFFER) return;
    m_pDetail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(std::malloc(size));
    if (!m_pDetail) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        return;
    }
    // SetupAPI wants the size of the fixed structure head here, not the size of the allocation.
    m_pDetail->cbSize = kDetailDataHeadSize;
    if (!SetupDiGetDeviceInterfaceDetailA(set->m_hDevInfo, &m_Data, m_pDetail, size, nullptr, nullptr)) {
        error = GetLastError();
        Free();
        return;
    }
    error = 0;
}

// Clearing the pointer lets the destructor run after an explicit Free without freeing twice.
void CInterfaceEntry::Free() {
    std::free(m_pDetail);
    m_pDetail = nullptr;
}

HANDLE OpenDeviceInterface(const GUID* guid, DWORD member, DWORD& error) {
    CInterfaceSet set(guid, error);
    if (error != 0) {
        set.Destroy();
        return INVALID_HANDLE_VALUE;
    }
    CInterfaceEntry entry(&set, member, error);
    if (error != 0) {
        entry.Free();
        set.Destroy();
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h =
        CreateFileA(entry.DevicePath(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Read before the clean-up below, whose calls can replace the thread's last error.
    if (h == INVALID_HANDLE_VALUE) error = GetLastError();
    entry.Free();
    set.Destroy();
    return h;
}

int CRecorderDevice::Open() {
    std::lock_guard g(g_openLock);
    // Tested under the lock, so two callers can't both open the device and lose one of the
    // handles.
    if (IsOpen()) return 0;
    DWORD error = 0;
    HANDLE h = OpenDeviceInterface(&USBDRV_INTERFACE_GUID, 0, error);
    g_hRecorderDevice = h;
    return h == INVALID_HANDLE_VALUE ? -1 : 0;
}

int CRecorderDevice::Close() {
    std::lock_guard g(g_openLock);
    // The link is marked closed before the handle goes, so a transfer that loads it from here on
    // gets -1.
    HANDLE h = g_hRecorderDevice.exchange(INVALID_HANDLE_VALUE);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return 0;
}

// The packet must hold 64 bytes. What the driver sends back lands in scratch and is dropped; only
// its length is returned.
int CRecorderDevice::WriteCommand(const unsigned char* packet) {
    HANDLE h = g_hRecorderDevice.load();
    if (h == INVALID_HANDLE_VALUE) return -1;
    unsigned char in[64], scratch[64] = {};
    std::copy(packet, packet + 64, in);
    DWORD n = 0;
    if (!DeviceIoControl(h, USBDRV_IOCTL_WRITE_COMMAND, in, 64, scratch, 64, &n, nullptr)) return -1;
    return static_cast<int>(n);
}

int CRecorderDevice::ReadCommand(unsigned char* buffer) {
    HANDLE h = g_hRecorderDevice.load();
    if (h == INVALID_HANDLE_VALUE) return -1;
    unsigned char in[64] = {};
    DWORD n = 0;
    if (!DeviceIoControl(h, USBDRV_IOCTL_READ_COMMAND, in, 64, buffer, 64, &n, nullptr)) return -1;
    return static_cast<int>(n);
}

int CRecorderDevice::ReadStream(unsigned char* buffer) {
    HANDLE h = g_hRecorderDevice.load();
    if (!buffer || h == INVALID_HANDLE_VALUE) return -1;
    DWORD n = 0;
    if (!ReadFile(h, buffer, 64, &n, nullptr) && GetLastError() == ERROR_INVALID_HANDLE) {
        // The handle was closed by another thread as this read began: the same as closed.
        return -1;
    }
    return static_cast<int>(n);
}
