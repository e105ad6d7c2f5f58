#pragma once
// Private window messages between threads and windows: SendMessage blocks until the target's
// thread has handled the message, PostMessage queues it and returns.
#include <QObject>
#include <cstdint>
#include <functional>

using UINT = unsigned int;
using DWORD = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using BOOL = int;
#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif

constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_COPYDATA = 0x004A;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_HOTKEY = 0x0312;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// A window (any QObject) that takes private messages derives from this too.
class CMsgTarget {
public:
    virtual ~CMsgTarget() = default;
    virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) = 0;
};

// Runs the target's WindowProc on the target's thread and returns its result. From another thread
// the caller waits; it must not hold a lock that the target's thread may want meanwhile.
// Returns 0 when the target is null or no CMsgTarget.
LRESULT SendMessage(QObject* target, UINT msg, WPARAM wParam, LPARAM lParam);

// Queues the message for the target's thread; dropped if the target is destroyed first.
bool PostMessage(QObject* target, UINT msg, WPARAM wParam, LPARAM lParam);

// Runs f on the context's thread and waits for it (at once when already there). What the caller
// wrote before is seen by f, and what f wrote is seen by the caller afterwards.
void RunOnThreadOf(QObject* context, const std::function<void()>& f);
// Queues f for the context's thread; dropped if the context is destroyed first. f sees what the
// caller wrote before.
void QueueOnThreadOf(QObject* context, std::function<void()> f);
