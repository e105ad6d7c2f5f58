/*
 * Plays the part of the system between programs and driver objects: a registry of interface
 * members, lists taken from it, and open handles, all reached through one State behind one lock. A
 * transfer or control call builds a CDevifRequest on its own stack, looks up the OpenFile, enters
 * the request in its running set, dispatches it to the device and blocks until completion.
 * CloseHandle uses that set to cancel and wait out what is still running. Requests are dispatched
 * without the State lock held, so a driver may register or unregister members while handling one.
 */
#include "platform/devif.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

namespace {

// Kept per thread, so a failure on one thread can't overwrite the error another is about to read.
thread_local DWORD t_lastError = ERROR_SUCCESS;

struct Member {
    GUID guid;
    std::string path;
    std::shared_ptr<CDevifDevice> device;
    bool enabled = false;
};

// A copy of the matching paths at the time of the call, so indices stay steady while members come
// and go; a listed path may therefore no longer open.
struct DevInfoList {
    GUID guid;
    std::vector<std::string> paths;
};

// One open of a device object: the requests running on it are known so that a close can end them.
struct OpenFile {
    std::shared_ptr<CDevifDevice> device;
    std::uint64_t id = 0;
    std::mutex lock;
    std::condition_variable idle;
    std::set<CDevifRequest*> running;
    bool closing = false;

    // Checks closing and enters the request under the same lock under which CloseHandle sets
    // closing and cancels. A request is thus either refused here or seen by that cancel loop.
    bool Begin(CDevifRequest* rq) {
        std::lock_guard g(lock);
        if (closing) return false;
        running.insert(rq);
        return true;
    }
    void End(CDevifRequest* rq) {
        std::lock_guard g(lock);
        running.erase(rq);
        if (running.empty()) idle.notify_all();
    }
};

struct State {
    std::mutex lock;
    std::vector<Member> members;
    std::set<DevInfoList*> lists;
    std::map<std::uintptr_t, std::shared_ptr<OpenFile>> handles;
    std::uintptr_t nextHandle = 0x1000;
    std::uint64_t nextFileId = 1;
    std::atomic<std::uint64_t> enumerations{0};
};

State& S() {
    static State s;
    return s;
}

std::shared_ptr<OpenFile> Lookup(HANDLE h) {
    State& s = S();
    std::lock_guard g(s.lock);
    auto it = s.handles.find(reinterpret_cast<std::uintptr_t>(h));
    return it == s.handles.end() ? nullptr : it->second;
}

// Runs one request on an open file and waits for its completion; false (with the error set) on failure.
BOOL Run(HANDLE h, CDevifRequest& rq, DWORD* information) {
    std::shared_ptr<OpenFile> f = Lookup(h);
    if (!f || !f->Begin(&rq)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    rq.m_nFileId = f->id;
    f->device->DispatchRequest(rq);
    ULONG info = 0;
    NTSTATUS status = rq.WaitForCompletion(&info);
    f->End(&rq);
    if (!NT_SUCCESS(status)) {
        SetLastError(ErrorFromStatus(status));
        return FALSE;
    }
    if (information) *information = info;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// Sends create, cleanup and close without an entry in the running set: CloseHandle has set closing
// by the time of the last two, and Begin would refuse them.
NTSTATUS RunPlain(CDevifDevice& device, std::uint8_t major, std::uint64_t fileId) {
    CDevifRequest rq;
    rq.m_nMajor = major;
    rq.m_nFileId = fileId;
    device.DispatchRequest(rq);
    ULONG info = 0;
    return rq.WaitForCompletion(&info);
}

// A read or write of size bytes through buffer; *done gets the bytes moved.
BOOL Transfer(HANDLE h, std::uint8_t major, std::uint8_t* buffer, DWORD size, DWORD* done, void* overlapped) {
    if (done) *done = 0;
    if (overlapped || (size && !buffer)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    CDevifRequest rq;
    rq.m_nMajor = major;
    rq.m_pUserBuffer = buffer;
    rq.m_nLength = size;
    DWORD info = 0;
    if (!Run(h, rq, &info)) return FALSE;
    if (done) *done = std::min(info, size);
    return TRUE;
}

} // namespace

std::string GuidToString(const GUID& g) {
    // The text takes 38 characters, braces and four hyphens included, plus the terminator: 39 of
    // the 40 bytes.
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                  g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return buf;
}

DWORD GetLastError() {
    return t_lastError;
}
void SetLastError(DWORD error) {
    t_lastError = error;
}

DWORD ErrorFromStatus(NTSTATUS status) {
    switch (status) {
    case STATUS_SUCCESS:
        return ERROR_SUCCESS;
    case STATUS_INVALID_PARAMETER:
        return ERROR_INVALID_PARAMETER;
    case STATUS_INVALID_DEVICE_REQUEST:
        return ERROR_INVALID_FUNCTION;
    case STATUS_DELETE_PENDING:
        return ERROR_ACCESS_DENIED;
    case STATUS_NO_SUCH_DEVICE:
        return ERROR_FILE_NOT_FOUND;
    case STATUS_INSUFFICIENT_RESOURCES:
        return ERROR_NO_SYSTEM_RESOURCES;
    case STATUS_DEVICE_NOT_CONNECTED:
        return ERROR_DEVICE_NOT_CONNECTED;
    case STATUS_CANCELLED:
        return ERROR_OPERATION_ABORTED;
    case STATUS_DEVICE_DATA_ERROR:
        return ERROR_CRC;
    default:
        return ERROR_GEN_FAILURE;
    }
}

// ---- requests ----

void CDevifRequest::Complete(NTSTATUS status, ULONG information) {
    std::lock_guard g(m_lock);
    // The first completion wins, so a cancel routine and the normal path may both call this and
    // the later one changes nothing.
    if (m_bCompleted) return;
    m_bCompleted = true;
    m_status = status;
    m_nInformation = information;
    m_cancelRoutine = nullptr;
    // Notified with the lock held: the waiter can't leave WaitForCompletion and destroy the
    // request, m_done included, until the lock is released.
    m_done.notify_all();
}

bool CDevifRequest::IsCompleted() const {
    std::lock_guard g(m_lock);
    return m_bCompleted;
}

NTSTATUS CDevifRequest::WaitForCompletion(ULONG* information) {
    std::unique_lock g(m_lock);
    m_done.wait(g, [this] { return m_bCompleted; });
    if (information) *information = m_nInformation;
    return m_status;
}

bool CDevifRequest::SetCancelRoutine(std::function<void()> routine) {
    std::lock_guard g(m_lock);
    // Cancel sets the flag and takes the routine under this lock. A cancel that came first is
    // reported here, and a later one finds the routine, so none is lost in between.
    if (m_bCancelled) return false;
    m_cancelRoutine = std::move(routine);
    return true;
}

void CDevifRequest::ClearCancelRoutine() {
    std::lock_guard g(m_lock);
    m_cancelRoutine = nullptr;
}

void CDevifRequest::Cancel() {
    std::function<void()> routine;
    {
        std::lock_guard g(m_lock);
        if (m_bCompleted || m_bCancelled) return;
        m_bCancelled = true;
        routine = std::move(m_cancelRoutine);
        m_cancelRoutine = nullptr;
    }
    // Run after the lock is released: a routine that ends the request calls Complete, which takes
    // the same non-recursive mutex and would deadlock.
    if (routine) routine();
}

bool CDevifRequest::IsCancelled() const {
    std::lock_guard g(m_lock);
    return m_bCancelled;
}

// ---- driver side ----

std::string DevifRegisterInterface(const GUID& interfaceClass, std::shared_ptr<CDevifDevice> device,
                                   const std::string& instance) {
    if (!device || instance.empty()) return "";
    std::string path = "\\\\?\\" + instance + "#" + GuidToString(interfaceClass);
    State& s = S();
    std::lock_guard g(s.lock);
    for (Member& m : s.members) {
        // Registering a known path swaps the device but keeps the enabled flag; handles already
        // open stay with the old device.
        if (m.path == path) {
            m.device = std::move(device);
            return path;
        }
    }
    // A new member starts disabled, so it can't be opened until DevifSetInterfaceState enables it.
    s.members.push_back(Member{interfaceClass, path, std::move(device), false});
    return path;
}

void DevifSetInterfaceState(const std::string& path, bool enable) {
    State& s = S();
    std::lock_guard g(s.lock);
    for (Member& m : s.members)
        if (m.path == path) m.enabled = enable;
}

void DevifUnregisterInterface(const std::string& path) {
    State& s = S();
    std::lock_guard g(s.lock);
    std::erase_if(s.members, [&](const Member& m) { return m.path == path; });
}

std::uint64_t DevifEnumerationCount() {
    return S().enumerations.load();
}

// ---- enumeration ----

HDEVINFO SetupDiGetClassDevs(const GUID* interfaceClass, const char*, void*, DWORD flags) {
    if (!interfaceClass || !(flags & DIGCF_DEVICEINTERFACE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    State& s = S();
    auto* list = new DevInfoList{*interfaceClass, {}};
    std::lock_guard g(s.lock);
    for (const Member& m : s.members)
        if (m.guid == *interfaceClass && (m.enabled || !(flags & DIGCF_PRESENT)))
            list->paths.push_back(m.path);
    s.lists.insert(list);
    s.enumerations++;
    SetLastError(ERROR_SUCCESS);
    return list;
}

// Compares the handle's value with the live lists without dereferencing it, so an unknown value
// such as INVALID_HANDLE_VALUE gives null. The caller must hold the State lock.
static DevInfoList* FindList(HDEVINFO set) {
    State& s = S();
    auto it = s.lists.find(static_cast<DevInfoList*>(set));
    return it == s.lists.end() ? nullptr : *it;
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, void*, const GUID* interfaceClass, DWORD index,
                                 SP_DEVICE_INTERFACE_DATA* data) {
    State& s = S();
    std::lock_guard g(s.lock);
    DevInfoList* list = FindList(set);
    if (!list) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!interfaceClass || !data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A class other than the list's own ends the enumeration just like an index past the last
    // path; a caller can count index up from 0 until this error.
    if (!(*interfaceClass == list->guid) || index >= list->paths.size()) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return FALSE;
    }
    data->InterfaceClassGuid = list->guid;
    data->Flags = 1; // active
    // Stored one higher than the index so that 0 can mark data that was never filled: index 0 is
    // kept as 1, and the detail call reads paths[0] from it.
    data->Reserved = index + 1;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD detailSize,
                                      DWORD* requiredSize, void*) {
    State& s = S();
    std::lock_guard g(s.lock);
    DevInfoList* list = FindList(set);
    if (!list) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!data || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) || data->Reserved == 0 ||
        data->Reserved > list->paths.size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string& path = list->paths[data->Reserved - 1];
    // Header, path and terminator: with DevicePath at offset 4, a path of 60 characters needs 65
    // bytes.
    DWORD needed =
        static_cast<DWORD>(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) + path.size() + 1);
    if (requiredSize) *requiredSize = needed;
    if (detail && detail->cbSize != kDetailDataHeadSize) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A first call without detail ends here, with the size already in requiredSize; a second call
    // can then bring a buffer of that size.
    if (!detail || detailSize < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(detail->DevicePath, path.c_str(), path.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) {
    State& s = S();
    std::lock_guard g(s.lock);
    DevInfoList* list = FindList(set);
    if (!list) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    s.lists.erase(list);
    delete list;
    return TRUE;
}

// ---- handles ----

HANDLE CreateFileA(const char* path, DWORD, DWORD, void*, DWORD disposition, DWORD, HANDLE) {
    if (!path || disposition != OPEN_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    State& s = S();
    auto f = std::make_shared<OpenFile>();
    {
        std::lock_guard g(s.lock);
        for (const Member& m : s.members)
            if (m.enabled && m.path == path) f->device = m.device;
        f->id = s.nextFileId++;
    }
    if (!f->device) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    NTSTATUS status = RunPlain(*f->device, IRP_MJ_CREATE, f->id);
    if (!NT_SUCCESS(status)) {
        SetLastError(ErrorFromStatus(status));
        return INVALID_HANDLE_VALUE;
    }
    // The handle comes into being only after the device accepted the create; a refused open gets
    // no cleanup or close request.
    std::lock_guard g(s.lock);
    std::uintptr_t value = s.nextHandle;
    s.nextHandle += 4;
    s.handles[value] = f;
    SetLastError(ERROR_SUCCESS);
    return reinterpret_cast<HANDLE>(value);
}

BOOL DeviceIoControl(HANDLE h, DWORD code, void* inBuffer, DWORD inSize, void* outBuffer, DWORD outSize,
                     DWORD* bytesReturned, void* overlapped) {
    if (overlapped || (inSize && !inBuffer) || (outSize && !outBuffer)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // One system buffer for both directions; the output is copied back only on success.
    std::vector<std::uint8_t> system(std::max(inSize, outSize));
    if (inSize) std::memcpy(system.data(), inBuffer, inSize);
    CDevifRequest rq;
    rq.m_nMajor = IRP_MJ_DEVICE_CONTROL;
    rq.m_dwIoControlCode = code;
    rq.m_pSystemBuffer = system.empty() ? nullptr : system.data();
    rq.m_nInputLength = inSize;
    rq.m_nOutputLength = outSize;
    DWORD info = 0;
    if (!Run(h, rq, &info)) return FALSE;
    // The device's count is capped at outSize, since the system buffer may be larger than the
    // caller's: 32 bytes in and 8 out copy back at most 8.
    info = std::min(info, outSize);
    if (info) std::memcpy(outBuffer, system.data(), info);
    if (bytesReturned) *bytesReturned = info;
    return TRUE;
}

BOOL ReadFile(HANDLE h, void* buffer, DWORD size, DWORD* bytesRead, void* overlapped) {
    return Transfer(h, IRP_MJ_READ, static_cast<std::uint8_t*>(buffer), size, bytesRead, overlapped);
}

BOOL WriteFile(HANDLE h, const void* buffer, DWORD size, DWORD* bytesWritten, void* overlapped) {
    // The request's buffer is only read for a write.
    return Transfer(h, IRP_MJ_WRITE, static_cast<std::uint8_t*>(const_cast<void*>(buffer)), size, bytesWritten,
                    overlapped);
}

BOOL FlushFileBuffers(HANDLE h) {
    CDevifRequest rq;
    rq.m_nMajor = IRP_MJ_FLUSH_BUFFERS;
    return Run(h, rq, nullptr);
}

BOOL CloseHandle(HANDLE h) {
    std::shared_ptr<OpenFile> f;
    {
        State& s = S();
        std::lock_guard g(s.lock);
        auto it = s.handles.find(reinterpret_cast<std::uintptr_t>(h));
        if (it != s.handles.end()) {
            f = it->second;
            // Taken out of the table first, so a second close of the same value fails and new
            // calls can't find the file; f keeps it alive for the rest.
            s.handles.erase(it);
        }
    }
    if (!f) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        // No new request may start; the running ones are asked to end.
        std::lock_guard g(f->lock);
        f->closing = true;
        // The lock is held over the whole loop because End needs it too: no request can leave the
        // set and vanish from its caller's stack while it is being cancelled.
        for (CDevifRequest* rq : f->running)
            rq->Cancel();
    }
    // Sent before the wait so that the device gets a chance to end requests it still holds; the
    // wait has no time-out, so one left uncompleted blocks the close.
    RunPlain(*f->device, IRP_MJ_CLEANUP, f->id);
    {
        std::unique_lock g(f->lock);
        f->idle.wait(g, [&] { return f->running.empty(); });
    }
    RunPlain(*f->device, IRP_MJ_CLOSE, f->id);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}
