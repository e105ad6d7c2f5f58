/*
 * Reads USB descriptors into interface and endpoint lists, opens a driver's pipes against them,
 * and runs bulk and interrupt transfers on a bus device. Interfaces and pipes first register with
 * the lower device, then activation matches them to the descriptor and opens the pipes; until then
 * transfers are refused. A transfer runs either asynchronously, tied to a request that is
 * completed when it ends, or synchronously with a time-out. Both ways check the same released flag
 * and the pipe's open flag.
 */
#include "driver/kit/usb.h"

#include <chrono>

bool ParseConfigDescriptor(const std::vector<std::uint8_t>& d, std::uint8_t* configValue,
                           std::vector<KUsbInterfaceInfo>* interfaces) {
    if (d.size() < 9 || d[1] != 2) return false;
    if (configValue) *configValue = d[5];
    // The walk stops at the smaller of the bytes received and the little-endian length in the
    // header: 0x29 and 0x01 declare 297 bytes, but with 64 received it stops at 64.
    std::size_t total = std::min<std::size_t>(d.size(), d[2] | (d[3] << 8));
    KUsbInterfaceInfo* current = nullptr;
    for (std::size_t i = 0; i + 2 <= total;) {
        std::uint8_t len = d[i], type = d[i + 1];
        // A length of 0 would keep the loop on one spot for ever. A descriptor that runs past the
        // end fails the whole parse, though interfaces found before it stay in the output.
        if (len < 2 || i + len > total) return false;
        if (type == 4 && len >= 9) {
            interfaces->push_back(KUsbInterfaceInfo{d[i + 2], d[i + 3], {}});
            // Later endpoints belong to this interface. The pointer is taken anew after each
            // push_back, which can move the elements.
            current = &interfaces->back();
        } else if (type == 5 && len >= 7 && current) {
            current->endpoints.push_back(
                KUsbEndpointInfo{d[i + 2], static_cast<std::uint8_t>(d[i + 3] & 3),
                                 static_cast<std::uint16_t>(d[i + 4] | (d[i + 5] << 8))});
        }
        i += len;
    }
    return true;
}

// ---- lower device ----

KUsbLowerDevice::~KUsbLowerDevice() {
    ReleaseResources();
}

AC_STATUS KUsbLowerDevice::ActivateConfiguration(std::uint8_t value, ULONG maxConfigBytes) {
    if (!m_pPdo || m_bReleased) return AC_UNEXPECTED;
    std::vector<std::uint8_t> desc;
    if (!NT_SUCCESS(m_pPdo->GetDeviceDescriptor(desc)) || desc.size() < 18)
        return AC_FAILED_TO_GET_DEVICE_DESCRIPTOR;
    desc.clear();
    std::vector<KUsbInterfaceInfo> found;
    std::uint8_t configValue = 0;
    if (!NT_SUCCESS(m_pPdo->GetConfigDescriptor(value, maxConfigBytes, desc)) ||
        !ParseConfigDescriptor(desc, &configValue, &found) || configValue != value)
        return AC_COULD_NOT_GET_CONFIG_DESCRIPTOR;

    const KUsbInterfaceInfo* info = nullptr;
    for (KUsbInterface* itf : m_interfaces) {
        if (!itf->IsInitialized()) return AC_FAILED_TO_INITIALIZE_INTERFACE_OBJECT;
        info = nullptr;
        for (const KUsbInterfaceInfo& f : found)
            if (f.number == itf->Number() && f.alternate == itf->Alternate()) info = &f;
        if (!info) return AC_COULD_NOT_LOCATE_INTERFACE;
    }
    if (m_interfaces.empty()) return AC_FAILED_TO_INITIALIZE_INTERFACE_OBJECT;
    if (!NT_SUCCESS(m_pPdo->SelectConfiguration(value, info->number, info->alternate)))
        return AC_CONFIGURATION_REQUEST_FAILED;

    // Each pipe takes its transfer type from its endpoint's descriptor.
    AC_STATUS result = AC_SUCCESS;
    for (KUsbPipe* pipe : m_pipes) {
        // Closed first, so a pipe from an earlier activation does not stay open when its endpoint
        // is gone. One missing endpoint makes the result a failure, yet the other pipes are still
        // opened and the configuration stays selected.
        pipe->m_bOpen = false;
        for (const KUsbEndpointInfo& ep : info->endpoints) {
            if (ep.address == pipe->m_nAddress &&
                (ep.type == USB_ENDPOINT_TYPE_BULK || ep.type == USB_ENDPOINT_TYPE_INTERRUPT)) {
                pipe->m_nType = ep.type;
                pipe->m_bOpen = true;
            }
        }
        if (!pipe->m_bOpen) result = AC_FAILED_TO_OPEN_PIPE_OBJECT;
    }
    return result;
}

void KUsbLowerDevice::DeActivateConfiguration() {
    if (!m_pPdo || m_bReleased) return;
    // Transfers are ended before their configuration goes away. The released flag stays clear, so
    // the device can be activated again.
    m_pPdo->CancelAll();
    m_pPdo->Unconfigure();
    for (KUsbPipe* pipe : m_pipes)
        pipe->m_bOpen = false;
}

void KUsbLowerDevice::ReleaseResources() {
    if (m_bReleased) return;
    // Set before the cancelling, so that a completion that submits again is refused. It is never
    // cleared, and a second call, such as the destructor's, does nothing.
    m_bReleased = true;
    if (m_pPdo) m_pPdo->CancelAll();
    for (KUsbPipe* pipe : m_pipes)
        pipe->m_bOpen = false;
}

NTSTATUS KUsbLowerDevice::SubmitUrb(KIrp I, KUrb* urb, Completion completion, void* context) {
    auto finish = [I, urb, completion, context](NTSTATUS status, ULONG transferred) mutable {
        I.ClearCancelRoutine();
        urb->status = status;
        // A cancelled transfer still reports what it moved, say 512 of 4096 bytes; other failures
        // report 0.
        urb->transferBufferLength = NT_SUCCESS(status) || status == STATUS_CANCELLED ? transferred : 0;
        I.Status() = status;
        NTSTATUS r = completion ? completion(I, context) : STATUS_SUCCESS;
        if (r != STATUS_MORE_PROCESSING_REQUIRED) I.Complete(status);
    };
    KUsbPipe* pipe = urb ? urb->pipe : nullptr;
    NTSTATUS status = STATUS_DEVICE_NOT_CONNECTED;
    std::shared_ptr<KUsbTransfer> t;
    // A closed pipe gives STATUS_INVALID_DEVICE_REQUEST, even after a release, because releasing
    // closes the pipes. The synchronous KUsbPipe::SubmitUrb checks the device first and reports
    // STATUS_DEVICE_NOT_CONNECTED then.
    if (pipe && pipe->IsOpen() && m_pPdo && !m_bReleased)
        t = m_pPdo->Submit(pipe->EndpointAddress(), pipe->Type(), urb->buffer, urb->length, finish, &status);
    else if (pipe && !pipe->IsOpen())
        status = STATUS_INVALID_DEVICE_REQUEST;
    if (!t) {
        // A transfer that cannot start takes the same path as one that ended: the completion runs
        // and the request is completed before this returns.
        finish(status, 0);
        return status;
    }
    I.MarkPending();
    // The cancel routine holds the transfer weakly, so it does not prolong its life and does
    // nothing once it is gone.
    std::weak_ptr<KUsbTransfer> w = t;
    if (!I.SetCancelRoutine([w] {
            if (auto p = w.lock()) p->Cancel();
        }))
        t->Cancel();
    return STATUS_PENDING;
}

// ---- interface and pipes ----

void KUsbInterface::Initialize(KUsbLowerDevice& lower, std::uint8_t number, std::uint8_t configValue,
                               std::uint8_t alternate) {
    m_pLower = &lower;
    m_nNumber = number;
    m_nConfig = configValue;
    m_nAlternate = alternate;
    lower.m_interfaces.push_back(this);
}

void KUsbPipe::Initialize(KUsbLowerDevice& lower, std::uint8_t endpointAddress, ULONG maxTransferSize) {
    m_pLower = &lower;
    m_nAddress = endpointAddress;
    m_nMaxTransfer = maxTransferSize;
    // Only a plain pointer is kept, and ReleaseResources writes through it, so the pipe must live
    // until the lower device has been released.
    lower.m_pipes.push_back(this);
}

KUrb* KUsbPipe::BuildBulkTransfer(ULONG length, void* buffer, bool in, bool shortOk) {
    if (!KitAllocate()) return nullptr;
    auto* u = new KUrb;
    u->pipe = this;
    // The buffer is not copied; it must stay valid until the transfer has ended.
    u->buffer = static_cast<std::uint8_t*>(buffer);
    u->length = length;
    u->flags = (in ? USBD_TRANSFER_DIRECTION_IN : 0) | (shortOk ? USBD_SHORT_TRANSFER_OK : 0);
    return u;
}

NTSTATUS KUsbPipe::SubmitUrb(KUrb* urb, ULONG timeoutMs) {
    if (!urb) return STATUS_INVALID_PARAMETER;
    if (!m_pLower || !m_pLower->m_pPdo || m_pLower->m_bReleased)
        return urb->status = STATUS_DEVICE_NOT_CONNECTED;
    if (!m_bOpen) return urb->status = STATUS_INVALID_DEVICE_REQUEST;

    struct Wait {
        std::mutex lock;
        std::condition_variable cv;
        bool done = false;
        NTSTATUS status = STATUS_PENDING;
        ULONG transferred = 0;
    };
    // Shared with the callback, which may still be notifying after this call has seen done and
    // returned.
    auto w = std::make_shared<Wait>();
    NTSTATUS status = STATUS_UNSUCCESSFUL;
    std::shared_ptr<KUsbTransfer> t = m_pLower->m_pPdo->Submit(
        m_nAddress, m_nType, urb->buffer, urb->length,
        [w](NTSTATUS s, ULONG n) {
            std::lock_guard g(w->lock);
            w->done = true;
            w->status = s;
            w->transferred = n;
            w->cv.notify_all();
        },
        &status);
    if (!t) {
        urb->transferBufferLength = 0;
        return urb->status = status;
    }
    std::unique_lock g(w->lock);
    bool inTime = w->cv.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return w->done; });
    if (!inTime) {
        // Time is up: cancel and wait until the bus has let go of the buffer.
        g.unlock();
        // The lock is free here because the callback takes it and may run inside Cancel.
        t->Cancel();
        g.lock();
        w->cv.wait(g, [&] { return w->done; });
        urb->transferBufferLength = w->transferred;
        // This stays a time-out even if the transfer succeeded just before the cancel; the byte
        // count still tells what moved.
        urb->status = STATUS_TIMEOUT;
        return STATUS_TIMEOUT;
    }
    urb->transferBufferLength = NT_SUCCESS(w->status) ? w->transferred : 0;
    return urb->status = w->status;
}
