#pragma once
// Private messages of the main dialog, with their numbers.
#include "platform/winmsg.h"

enum : UINT {
    WM_LOOKUP_CALLER = 0x406,
    WM_DB_EXECUTE = 0x40A,
    WM_DB_EXECUTE_BATCH = 0x40B,
    WM_DB_EXECUTE_DIRECT = 0x40C,
    WM_BACKUPDB_OPEN = 0x40D,
    WM_BACKUPDB_CLOSE = 0x40E,
    WM_SHOW_MESSAGE = 0x40F,
    WM_MAINDB_EXECUTE = 0x410,
    WM_RECORD_STOPPED = 0x411,
    WM_TRAY_NOTIFY = 0x437,
    WM_EXPORT_CALL_LIST = 0x453,
    WM_RECORDING_FINISHED = 0x4C7,
    WM_LEVEL_DISPLAY_START = 0x52C,
    WM_DEVICE_STATE = 0x590,
    WM_CALLER_NUMBER = 0x5C2,
    WM_SHOW_WAIT_POPUP = 0xB1B,
    WM_CLOSE_WAIT_POPUP = 0xB1C,
    WM_SHOW_NOTICE_TEXT = 0x1181,
    WM_RECORD_REFUSED = 0x1182,
    WM_DEVICE_LOST = 0x155D,
    WM_RECORD_STARTED = 0x155E,
    WM_PHONE_RECORD_REQUEST = 0x155F,
    WM_FIRMWARE_VERSION = 0x2730,
};

// Result of WM_PHONE_RECORD_REQUEST when the program cannot honour the telephone's request: the
// module is told so instead of being told the recording was accepted.
constexpr LRESULT RECORD_REQUEST_REFUSED = 1;

// Texts travel in wParam/lParam as pointers to a QString the sender owns until the send returns.
inline WPARAM TextParam(const QString* s) { return reinterpret_cast<WPARAM>(s); }
inline const QString& ParamText(std::uintptr_t p) {
    static const QString empty;
    return p ? *reinterpret_cast<const QString*>(p) : empty;
}
