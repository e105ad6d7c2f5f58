#pragma once
// The program's side of the recorder link: one process-wide handle to the driver's device
// interface and the three transfers on it (a 64-byte command, a 64-byte reply or event, an audio
// block).
#include "driver/UsbDrvIoctl.h"
#include "platform/devif.h"

#include <QString>
#include <atomic>

// The one handle of the process; INVALID_HANDLE_VALUE while closed.
extern std::atomic<HANDLE> g_hRecorderDevice;

// Opens member n of an interface class; the error is 0 or the failing step's error.
HANDLE OpenDeviceInterface(const GUID* guid, DWORD member, DWORD& error);

// The device-information list of one open attempt.
class CInterfaceSet {
public:
    CInterfaceSet(const GUID* guid, DWORD& error);
    ~CInterfaceSet() { Destroy(); }
    void Destroy();
    HDEVINFO m_hDevInfo = INVALID_HANDLE_VALUE;
    GUID m_Guid;
};

// One member of the list and its device path.
class CInterfaceEntry {
public:
    CInterfaceEntry(CInterfaceSet* set, DWORD member, DWORD& error);
    ~CInterfaceEntry() { Free(); }
    const char* DevicePath() const { return m_pDetail ? m_pDetail->DevicePath : nullptr; }
    void Free();
    CInterfaceSet* m_pSet;
    SP_DEVICE_INTERFACE_DATA m_Data;
    SP_DEVICE_INTERFACE_DETAIL_DATA_A* m_pDetail = nullptr;
};

class CRecorderDevice {
public:
    CRecorderDevice() = default;
    virtual ~CRecorderDevice() = default;

    // 0 (also when already open) or -1.
    int Open();
    // Always 0. Requests running on the handle on other threads end first (a pending stream read
    // is cancelled).
    int Close();
    // Bytes the driver returned, or -1 (closed, or the request failed).
    int WriteCommand(const unsigned char* packet);
    // Bytes (0 when the module had nothing), or -1; on failure the buffer is left as it was.
    int ReadCommand(unsigned char* buffer);
    // Bytes of one audio block; 0 when the read failed; -1 for a null buffer or a closed handle.
    int ReadStream(unsigned char* buffer);
    int ReadStream2(unsigned char* buffer) { return ReadStream(buffer); }

    static bool IsOpen() { return g_hRecorderDevice.load() != INVALID_HANDLE_VALUE; }

private:
    QString m_strUnused = "";
};
