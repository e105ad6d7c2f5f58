#pragma once
// Device interfaces between a driver and programs in one process.
//
// A driver registers each of its device objects under an interface class (a GUID) and enables
// the registration while the device is started. A program enumerates the present members of a
// class, opens one by its path and talks to it with control codes and stream reads. The calls
// keep the results and failures of the system calls they stand for (SetupDi enumeration,
// CreateFile, DeviceIoControl, ReadFile, WriteFile, CloseHandle), with the error of a failure in
// GetLastError().
//
// Every request reaches the device object as a CDevifRequest on the caller's thread; the device
// completes it once, then or later from any thread, and the caller waits for that completion.
// Closing a handle cancels the requests still running on it and releases the device only after
// they have ended, so a close never pulls a handle from under another thread's transfer; a stale
// handle value fails with ERROR_INVALID_HANDLE (values are never reused).
#include "platform/winmsg.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using HANDLE = void*;
using ULONG = std::uint32_t;
using NTSTATUS = std::int32_t;
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1)))

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
    bool operator==(const GUID&) const = default;
};
// "{7D756CCC-2144-47C4-8462-4ADB28D4ECD5}"
std::string GuidToString(const GUID& g);

// Statuses of requests (the kernel's values).
constexpr NTSTATUS STATUS_SUCCESS = 0;
constexpr NTSTATUS STATUS_TIMEOUT = 0x102;
constexpr NTSTATUS STATUS_PENDING = 0x103;
constexpr NTSTATUS STATUS_UNSUCCESSFUL = static_cast<NTSTATUS>(0xC0000001);
constexpr NTSTATUS STATUS_INVALID_PARAMETER = static_cast<NTSTATUS>(0xC000000D);
constexpr NTSTATUS STATUS_NO_SUCH_DEVICE = static_cast<NTSTATUS>(0xC000000E);
constexpr NTSTATUS STATUS_INVALID_DEVICE_REQUEST = static_cast<NTSTATUS>(0xC0000010);
constexpr NTSTATUS STATUS_DELETE_PENDING = static_cast<NTSTATUS>(0xC0000056);
constexpr NTSTATUS STATUS_INSUFFICIENT_RESOURCES = static_cast<NTSTATUS>(0xC000009A);
constexpr NTSTATUS STATUS_DEVICE_NOT_CONNECTED = static_cast<NTSTATUS>(0xC000009D);
constexpr NTSTATUS STATUS_CANCELLED = static_cast<NTSTATUS>(0xC0000120);
constexpr NTSTATUS STATUS_DEVICE_DATA_ERROR = static_cast<NTSTATUS>(0xC000009C);
inline bool NT_SUCCESS(NTSTATUS s) {
    return s >= 0;
}

// Win32 errors given by GetLastError().
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_INVALID_FUNCTION = 1;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr DWORD ERROR_OPERATION_ABORTED = 995;
constexpr DWORD ERROR_NO_SYSTEM_RESOURCES = 1450;
constexpr DWORD ERROR_DEVICE_NOT_CONNECTED = 1167;
constexpr DWORD ERROR_CRC = 23;
DWORD GetLastError();
void SetLastError(DWORD error);
// The error a failing status gives the caller.
DWORD ErrorFromStatus(NTSTATUS status);

// Request major functions.
constexpr std::uint8_t IRP_MJ_CREATE = 0x00;
constexpr std::uint8_t IRP_MJ_CLOSE = 0x02;
constexpr std::uint8_t IRP_MJ_READ = 0x03;
constexpr std::uint8_t IRP_MJ_WRITE = 0x04;
constexpr std::uint8_t IRP_MJ_FLUSH_BUFFERS = 0x09;
constexpr std::uint8_t IRP_MJ_DEVICE_CONTROL = 0x0E;
constexpr std::uint8_t IRP_MJ_CLEANUP = 0x12;
constexpr std::uint8_t IRP_MJ_POWER = 0x16;
constexpr std::uint8_t IRP_MJ_SYSTEM_CONTROL = 0x17;
constexpr std::uint8_t IRP_MJ_PNP = 0x1B;

constexpr DWORD FILE_DEVICE_UNKNOWN = 0x22;
constexpr DWORD METHOD_BUFFERED = 0;
constexpr DWORD FILE_ANY_ACCESS = 0;
constexpr DWORD FILE_READ_ACCESS = 1;
constexpr DWORD FILE_WRITE_ACCESS = 2;
constexpr DWORD CTL_CODE(DWORD type, DWORD function, DWORD method, DWORD access) {
    return (type << 16) | (access << 14) | (function << 2) | method;
}

// One request to a device object. The device completes it exactly once.
class CDevifRequest {
public:
    std::uint8_t m_nMajor = 0;
    std::uint8_t m_nMinor = 0;
    std::uint64_t m_nFileId = 0; // the open it belongs to (0: none)
    DWORD m_dwIoControlCode = 0;
    // Control codes are buffered: one system buffer holds the input and receives the output.
    std::uint8_t* m_pSystemBuffer = nullptr;
    ULONG m_nInputLength = 0;
    ULONG m_nOutputLength = 0;
    // Reads and writes go straight to the caller's buffer.
    std::uint8_t* m_pUserBuffer = nullptr;
    ULONG m_nLength = 0;

    // Completion: status and byte count; later calls are ignored.
    void Complete(NTSTATUS status, ULONG information);
    bool IsCompleted() const;
    NTSTATUS WaitForCompletion(ULONG* information);

    // Cancellation: whoever keeps the request waiting installs a routine that makes it end early.
    // Returns false when the request was cancelled already; the holder ends it at once then.
    bool SetCancelRoutine(std::function<void()> routine);
    void ClearCancelRoutine();
    void Cancel();
    bool IsCancelled() const;

private:
    mutable std::mutex m_lock;
    std::condition_variable m_done;
    bool m_bCompleted = false;
    bool m_bCancelled = false;
    NTSTATUS m_status = STATUS_PENDING;
    ULONG m_nInformation = 0;
    std::function<void()> m_cancelRoutine;
};

// A device object as the driver offers it to programs.
class CDevifDevice {
public:
    virtual ~CDevifDevice() = default;
    // Takes one request; it must be completed now or later (Complete). Called on the caller's thread.
    virtual void DispatchRequest(CDevifRequest& request) = 0;
};

// Driver side. Returns the path of the new member (what the program opens), "" on bad arguments.
std::string DevifRegisterInterface(const GUID& interfaceClass, std::shared_ptr<CDevifDevice> device,
                                   const std::string& instance);
// A disabled member is not present: enumeration skips it and CreateFile on it fails.
void DevifSetInterfaceState(const std::string& path, bool enable);
// Removes the member; handles already open keep their device object until they are closed.
void DevifUnregisterInterface(const std::string& path);
// How many present-member lists were made so far (for tests that count enumerations).
std::uint64_t DevifEnumerationCount();

// Program side: enumeration.
using HDEVINFO = void*;
constexpr DWORD DIGCF_PRESENT = 0x02;
constexpr DWORD DIGCF_DEVICEINTERFACE = 0x10;
struct SP_DEVICE_INTERFACE_DATA {
    DWORD cbSize;
    GUID InterfaceClassGuid;
    DWORD Flags;
    std::uintptr_t Reserved;
};
struct SP_DEVICE_INTERFACE_DETAIL_DATA_A {
    DWORD cbSize; // offsetof(DevicePath) + 1
    char DevicePath[1];
};
constexpr DWORD kDetailDataHeadSize = offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + 1;

HDEVINFO SetupDiGetClassDevs(const GUID* interfaceClass, const char* enumerator, void* parent, DWORD flags);
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, void* deviceInfo, const GUID* interfaceClass, DWORD index,
                                 SP_DEVICE_INTERFACE_DATA* data);
BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD detailSize,
                                      DWORD* requiredSize, void* deviceInfo);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set);

// Program side: handles.
constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD FILE_SHARE_READ = 1;
constexpr DWORD FILE_SHARE_WRITE = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

HANDLE CreateFileA(const char* path, DWORD access, DWORD share, void* security, DWORD disposition,
                   DWORD flags, HANDLE templateFile);
BOOL DeviceIoControl(HANDLE h, DWORD code, void* inBuffer, DWORD inSize, void* outBuffer, DWORD outSize,
                     DWORD* bytesReturned, void* overlapped);
BOOL ReadFile(HANDLE h, void* buffer, DWORD size, DWORD* bytesRead, void* overlapped);
BOOL WriteFile(HANDLE h, const void* buffer, DWORD size, DWORD* bytesWritten, void* overlapped);
BOOL FlushFileBuffers(HANDLE h);
BOOL CloseHandle(HANDLE h);
