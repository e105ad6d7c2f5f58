#pragma once
// Private window messages between threads and windows: SendMessage blocks until the target's
// thread has handled the message, PostMessage queues it and returns.
#include <QObject>
#include <cstdint>
#include <functional>
#include <thread>
#include <type_traits>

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

// The one way work is handed to another object's thread (the main thread, as a rule); sent and
// posted messages are built on it, so calls and messages run in the order they were handed over.
//
// Runs f on the context's thread and waits for it (at once when already there). What the caller
// wrote before is seen by f, and what f wrote is seen by the caller afterwards. If the context is
// destroyed before f ran, f does not run and the caller goes on.
void RunOnThreadOf(QObject* context, const std::function<void()>& f);
// The same for an f with a result; a default value when f did not run.
template <typename F, typename R = std::invoke_result_t<F&>>
requires(!std::is_void_v<R>) R RunOnThreadOf(QObject* context, F f) {
    R result{};
    RunOnThreadOf(context, std::function<void()>([&] { result = f(); }));
    return result;
}
// Queues f for the context's thread; dropped if the context is destroyed first. f sees what the
// caller wrote before.
void QueueOnThreadOf(QObject* context, std::function<void()> f);
// What a thread does while it waits for a worker: only the calls other threads wait for on it
// (sent messages, RunOnThreadOf; no posted message, no input, no timer), or all its events, so
// that the window stays painted and answers while it waits.
enum class EWhileJoining { WaitedCalls, AllEvents };
// Joins the worker, serving meanwhile this thread's calls as told, in their order, so a worker that
// waits for this thread can end. A nested wait for the same worker, from one of those calls,
// returns at once.
void JoinServingCalls(std::thread& worker, EWhileJoining serve = EWhileJoining::WaitedCalls);
