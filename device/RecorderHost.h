#pragma once
// What the device link needs of the main window: its thread and message target, and the state and
// handlers that belong to the transport, the capture and the debug dialog. The services (settings,
// log, texts) come from the foundation and boxes from the user notice the link is given. The main
// window implements it; tests give a fake window.
//
// Calls marked "any thread" come from the control-poll thread too: an implementation that
// touches widgets must hand the work to the main thread.
#include "platform/winmsg.h"

#include <QString>

class CRecorderHost {
public:
    virtual ~CRecorderHost() = default;

    // The main window (a CMsgTarget): receives WM_DEVICE_STATE, WM_DEVICE_LOST, WM_CALLER_NUMBER,
    // WM_PHONE_RECORD_REQUEST and WM_FIRMWARE_VERSION with SendMessage. Boxes the link's threads
    // ask for are shown on its thread.
    virtual QObject* HostWindow() = 0;
    // The window ends (main thread): a box that comes due now is dropped, or the end would wait
    // for someone to click it.
    virtual bool IsEnding() { return false; }

    // Transport (any thread).
    virtual bool IsPlaying() = 0;
    virtual void HideNoticeBox() {}
    virtual void SetVolumeSlider(int) {}

    // Debug dialog (any thread).
    virtual bool IsDebugWindowShown() { return false; }
    virtual void AppendDebugTrace(const QString&) {}
    virtual void SetDebugReceivedPacket(const QString&) {}

    // Capture and loop tests: handlers of their replies and events (control-poll thread).
    virtual QString HandleRecordStartReply(const unsigned char* packet) {
        return packet[3] ? " ACK" : " NAK";
    }
    virtual void HandleRecordStopReply(const unsigned char*) {}
    virtual void HandlePhoneRecordStop(const unsigned char*) {}
    virtual void FinishCapture() {}
    // The record-start time-out of the transport is no longer needed (any thread).
    virtual void KillRecordStartTimeout() {}
    virtual void HandleLoopTestEcho(const unsigned char*) {}
    virtual void HandleBulkLoopTestReply(const unsigned char*) {}

    // The status bar shows the link's state text again (main thread).
    virtual void UpdateStatusBar() {}
};
