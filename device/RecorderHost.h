#pragma once
// What the device link needs of the main dialog: its window for the link's messages, the
// foundation services, and the state and handlers that belong to the transport, the capture and
// the debug dialog. The main dialog implements it; tests give a fake window.
//
// Calls marked "any thread" come from the control-poll thread too: an implementation that
// touches widgets must hand the work to the main thread.
#include "platform/winmsg.h"

#include <QString>

class CRecorderHost {
public:
    virtual ~CRecorderHost() = default;

    // The main dialog (a CMsgTarget): receives WM_DEVICE_STATE, WM_DEVICE_LOST, WM_CALLER_NUMBER,
    // WM_PHONE_RECORD_REQUEST and WM_FIRMWARE_VERSION with SendMessage.
    virtual QObject* HostWindow() = 0;

    // Foundation services (any thread).
    virtual void LogIfEnabled(const QString& text) = 0;
    virtual int GetRegInt(const QString& name, int def) = 0;
    virtual QString GetRegString(const QString& name, const QString& def) = 0;
    virtual void SetRegString(const QString& name, const QString& value) = 0;
    // The application's message text of a "#:" key.
    virtual QString AppText(const QString& key) = 0;
    // The program's message box (main thread).
    virtual int ShowMessage(int type, const QString& caption, const QString& text) = 0;
    // A modal warning box without owner, OK only (any thread; the caller waits until it is closed).
    virtual void ShowSystemWarning(const QString& caption, const QString& text) = 0;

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
    virtual void HandleLoopTestEcho(const unsigned char*) {}
    virtual void HandleBulkLoopTestReply(const unsigned char*) {}

    // The status bar shows the link's state text again (main thread).
    virtual void UpdateStatusBar() {}
};
