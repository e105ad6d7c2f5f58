/*
 * Catches key combinations anywhere on an X11 display and posts them to windows as WM_HOTKEY, and
 * separately numbers names as atoms. Registering connects on first use, translates the virtual key
 * and modifiers to X terms, grabs the combination and records it in a list. A reader thread
 * started by the connection waits for key presses and looks each one up in that list. One mutex
 * guards the list and the connection's set-up and teardown; the atom table has its own.
 */
#include "platform/hotkey.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// ---- atoms ----

std::mutex g_atomMutex;
QHash<QString, ATOM> g_atoms;

// ---- grabs ----

struct HotKey {
    QPointer<QObject> window;
    QObject* key = nullptr; // the window's address, for look-ups after it is gone
    int id = 0;
    UINT modifiers = 0;
    UINT vk = 0;
    xcb_keycode_t keycode = 0;
    uint16_t mask = 0;
};

// Lock and NumLock must not change what a hot key is.
constexpr uint16_t kIgnored[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

// The reader uses conn and wake without the mutex. That holds because both are set before the
// thread starts and are cleared only after it has been joined; keep that order in Connect and
// DisconnectLocked.
struct Grabber {
    std::mutex mutex;
    xcb_connection_t* conn = nullptr;
    xcb_window_t root = 0;
    xcb_key_symbols_t* symbols = nullptr;
    std::thread reader;
    int wake[2] = {-1, -1};
    std::vector<HotKey> keys;

    // Under the mutex.
    bool Connect() {
        if (conn) {
            if (!xcb_connection_has_error(conn)) return true;
            DisconnectLocked();
        }
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) return false;
        int screenNo = 0;
        xcb_connection_t* c = xcb_connect(display, &screenNo);
        // A failed xcb_connect still returns an object, in an error state, and it has to be
        // disconnected to be freed.
        if (!c || xcb_connection_has_error(c)) {
            if (c) xcb_disconnect(c);
            return false;
        }
        xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; i < screenNo && it.rem; ++i)
            xcb_screen_next(&it);
        if (!it.rem || pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
            xcb_disconnect(c);
            return false;
        }
        conn = c;
        root = it.data->root;
        symbols = xcb_key_symbols_alloc(conn);
        reader = std::thread([this] { ReadEvents(); });
        return true;
    }

    // Under the mutex; the reader takes the mutex too, so it is told to stop and joined unlocked.
    void DisconnectLocked() {
        if (!conn) return;
        const char b = 1;
        [[maybe_unused]] ssize_t n = write(wake[1], &b, 1);
        std::thread t = std::move(reader);
        mutex.unlock();
        if (t.joinable()) t.join();
        mutex.lock();
        xcb_key_symbols_free(symbols);
        xcb_disconnect(conn);
        close(wake[0]);
        close(wake[1]);
        conn = nullptr;
        symbols = nullptr;
        wake[0] = wake[1] = -1;
    }

    void ReadEvents() {
        const int fd = xcb_get_file_descriptor(conn);
        for (;;) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents) return;
            // Empty the whole queue before polling again: xcb may read several events from the
            // socket at once, and poll would not wake for those already in its memory.
            while (xcb_generic_event_t* ev = xcb_poll_for_event(conn)) {
                if ((ev->response_type & 0x7F) == XCB_KEY_PRESS) {
                    auto* kp = reinterpret_cast<xcb_key_press_event_t*>(ev);
                    Dispatch(kp->detail, kp->state);
                }
                std::free(ev);
            }
            // The ended thread stays joinable; the next Connect sees the same error and cleans up
            // through DisconnectLocked.
            if (xcb_connection_has_error(conn)) return; // the display went away
        }
    }

    void Dispatch(xcb_keycode_t keycode, uint16_t state) {
        // Reduces the state to the four modifiers a hot key can have. Ctrl+Alt with NumLock on
        // arrives as 0x1C and becomes 0x0C, which equals the mask stored for Ctrl+Alt.
        const uint16_t mods = state & ~(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2) &
                              (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4);
        std::lock_guard lock(mutex);
        for (const HotKey& k : keys) {
            if (k.keycode != keycode || k.mask != mods || !k.window) continue;
            PostMessage(k.window.data(), WM_HOTKEY, WPARAM(k.id),
                        LPARAM((k.vk << 16) | (k.modifiers & 0xFFFF)));
            return;
        }
    }

    bool Grab(xcb_keycode_t keycode, uint16_t mask) {
        // X matches modifiers exactly, so each combination needs one grab per lock state: Ctrl
        // (0x04) is grabbed as 0x04, 0x06, 0x14 and 0x16. All requests go out before the first
        // check waits for an answer. If one is refused, all are released, so a hot key never works
        // only in some lock states.
        std::vector<xcb_void_cookie_t> cookies;
        for (uint16_t extra : kIgnored)
            cookies.push_back(xcb_grab_key_checked(conn, 1, root, mask | extra, keycode, XCB_GRAB_MODE_ASYNC,
                                                   XCB_GRAB_MODE_ASYNC));
        bool ok = true;
        for (xcb_void_cookie_t c : cookies) {
            if (xcb_generic_error_t* err = xcb_request_check(conn, c)) {
                ok = false;
                std::free(err);
            }
        }
        if (!ok) Ungrab(keycode, mask);
        return ok;
    }

    void Ungrab(xcb_keycode_t keycode, uint16_t mask) {
        for (uint16_t extra : kIgnored)
            xcb_ungrab_key(conn, keycode, root, mask | extra);
        // Ungrab requests wait for no answer, so without the flush they could stay in xcb's
        // buffer.
        xcb_flush(conn);
    }
};

Grabber& G() {
    static Grabber* g = new Grabber; // the reader may run until the end of the process
    return *g;
}

// Letters map to the lower-case keysym, so 'A' (0x41) gives 0x61; F5 (0x74) gives 0xFFC2. Zero
// means the key is not supported.
xcb_keysym_t KeysymOf(UINT vk) {
    if (vk >= 'A' && vk <= 'Z') return xcb_keysym_t(vk - 'A' + 'a');
    if (vk >= '0' && vk <= '9') return xcb_keysym_t(vk);
    if (vk >= 0x70 && vk <= 0x87) return xcb_keysym_t(0xFFBE + (vk - 0x70)); // F1..F24
    switch (vk) {
    case 0x20:
        return 0x0020; // space
    case 0x0D:
        return 0xFF0D; // return
    case 0x1B:
        return 0xFF1B; // escape
    default:
        return 0;
    }
}

uint16_t MaskOf(UINT modifiers) {
    uint16_t m = 0;
    if (modifiers & MOD_ALT) m |= XCB_MOD_MASK_1;
    if (modifiers & MOD_CONTROL) m |= XCB_MOD_MASK_CONTROL;
    if (modifiers & MOD_SHIFT) m |= XCB_MOD_MASK_SHIFT;
    if (modifiers & MOD_WIN) m |= XCB_MOD_MASK_4;
    return m;
}

} // namespace

ATOM GlobalAddAtom(const QString& name) {
    if (name.isEmpty()) return 0;
    std::lock_guard lock(g_atomMutex);
    const QString key = name.toLower();
    auto it = g_atoms.find(key);
    if (it != g_atoms.end()) return *it;
    // Entries are never removed, so the size gives the next free number. The limit keeps the last
    // atom at 0xC000 + 0x3FFF = 0xFFFF, the most 16 bits hold.
    if (g_atoms.size() >= 0x4000) return 0;
    const ATOM atom = ATOM(0xC000 + g_atoms.size());
    g_atoms.insert(key, atom);
    return atom;
}

bool IsGrabbableKey(UINT vk) { return KeysymOf(vk) != 0; }

BOOL RegisterHotKey(QObject* window, int id, UINT modifiers, UINT vk) {
    if (!dynamic_cast<CMsgTarget*>(window)) return FALSE;
    Grabber& g = G();
    std::lock_guard lock(g.mutex);
    if (!g.Connect()) return FALSE;
    const xcb_keysym_t sym = KeysymOf(vk);
    xcb_keycode_t* codes = sym ? xcb_key_symbols_get_keycode(g.symbols, sym) : nullptr;
    const xcb_keycode_t keycode = codes ? codes[0] : 0;
    std::free(codes);
    if (keycode == 0) return FALSE;
    const uint16_t mask = MaskOf(modifiers);
    // The X server refuses only what another client has grabbed, so a duplicate within this
    // process must be found here.
    for (const HotKey& k : g.keys)
        if (k.keycode == keycode && k.mask == mask) return FALSE; // taken here already
    if (!g.Grab(keycode, mask)) return FALSE;                     // taken by another program
    // Recorded under the same lock as the grab: a press arriving in between waits in Dispatch and
    // then finds its entry.
    g.keys.push_back(HotKey{QPointer<QObject>(window), window, id, modifiers, vk, keycode, mask});
    return TRUE;
}

BOOL UnregisterHotKey(QObject* window, int id) {
    Grabber& g = G();
    std::lock_guard lock(g.mutex);
    for (auto it = g.keys.begin(); it != g.keys.end(); ++it) {
        if (it->key != window || it->id != id) continue;
        if (g.conn) g.Ungrab(it->keycode, it->mask);
        g.keys.erase(it);
        return TRUE;
    }
    return FALSE;
}

void HotKeyShutdown() {
    Grabber& g = G();
    std::lock_guard lock(g.mutex);
    if (g.conn)
        for (const HotKey& k : g.keys)
            g.Ungrab(k.keycode, k.mask);
    g.keys.clear();
    g.DisconnectLocked();
}
