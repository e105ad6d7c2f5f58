// Global hot keys under a private X server: synthetic key presses reach the registered window as
// WM_HOTKEY; taken combinations and a missing display make registration fail.
#include "platform/hotkey.h"

#include "tests/support/testutil.h"
#include "tests/support/xserver.h"

#include <QObject>
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <vector>

namespace {

// Keeps the id and the lParam of each WM_HOTKEY in order of arrival. It has to be a CMsgTarget as
// well as a QObject, since registration refuses a plain QObject.
class CHotKeyWindow : public QObject, public CMsgTarget {
public:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
        if (msg == WM_HOTKEY) m_got.push_back({int(wParam), lParam});
        return 0;
    }
    std::vector<std::pair<int, LPARAM>> m_got;
};

// One X server serves the whole suite, while the hot keys are shut down after each test so that no
// registration reaches the next one.
class HotKeyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!CXServer::Found(false)) return;
        s_x = new CXServer;
        // If the start fails, s_x goes back to null, and SetUp then skips each test instead of
        // using a dead server.
        if (!s_x->Start()) {
            delete s_x;
            s_x = nullptr;
        }
    }
    static void TearDownTestSuite() {
        // Comes before the delete, while the server still runs.
        HotKeyShutdown();
        delete s_x;
        s_x = nullptr;
    }
    void SetUp() override {
        if (!s_x) GTEST_SKIP() << "Xvfb is not available";
        s_x->UseDisplay();
    }
    void TearDown() override { HotKeyShutdown(); }

    // A failed ASSERT_TRUE leaves only this helper, not the test that called it; the test goes on
    // to its next wait.
    static void Press(const QString& keys) {
        QString error;
        ASSERT_TRUE(s_x->PressKeys(keys, &error)) << error.toStdString();
    }

    static inline CXServer* s_x = nullptr;
};

// Names are matched without regard to case, the atoms of names start at 0xC000, and an empty name
// gives 0.
TEST(HotKeyAtoms, SameNameSameAtom) {
    const ATOM a = GlobalAddAtom("test0");
    EXPECT_GE(a, 0xC000);
    EXPECT_EQ(GlobalAddAtom("test0"), a);
    EXPECT_EQ(GlobalAddAtom("TEST0"), a);
    EXPECT_NE(GlobalAddAtom("test1"), a);
    EXPECT_EQ(GlobalAddAtom(""), 0);
}

TEST_F(HotKeyTest, KeyPressReachesTheWindowUntilUnregistered) {
    CHotKeyWindow w;
    const ATOM rec = GlobalAddAtom("test0");
    const ATOM stop = GlobalAddAtom("test2");
    const ATOM fwd = GlobalAddAtom("test6");
    ASSERT_TRUE(RegisterHotKey(&w, rec, MOD_CONTROL, 'R'));
    ASSERT_TRUE(RegisterHotKey(&w, stop, MOD_CONTROL, 'S'));
    ASSERT_TRUE(RegisterHotKey(&w, fwd, MOD_ALT, 'F'));

    Press("ctrl+r");
    ASSERT_TRUE(WaitFor([&] { return w.m_got.size() == 1; }));
    EXPECT_EQ(w.m_got[0].first, rec);
    // The key is in the high word and the modifiers in the low word: 'R' is 0x52 and MOD_CONTROL
    // is 2, which gives 0x520002.
    EXPECT_EQ(w.m_got[0].second, LPARAM('R') << 16 | MOD_CONTROL);
    Press("alt+f");
    Press("ctrl+s");
    ASSERT_TRUE(WaitFor([&] { return w.m_got.size() == 3; }));
    EXPECT_EQ(w.m_got[1].first, fwd);
    EXPECT_EQ(w.m_got[2].first, stop);

    // After unregistering, Ctrl+R no longer arrives: the next hot key is the first thing seen.
    w.m_got.clear();
    EXPECT_TRUE(UnregisterHotKey(&w, rec));
    // The first call removed the registration, so the second finds nothing.
    EXPECT_FALSE(UnregisterHotKey(&w, rec));
    Press("ctrl+r");
    Press("r");
    // Key presses arrive in order, so a Ctrl+R that was still grabbed would be in the list before
    // this one.
    Press("ctrl+s");
    ASSERT_TRUE(WaitFor([&] { return !w.m_got.empty(); }));
    // Leaves time for a surplus message to show up before the count is checked.
    ProcessEventsFor(50);
    ASSERT_EQ(w.m_got.size(), 1u);
    EXPECT_EQ(w.m_got[0].first, stop);
}

TEST_F(HotKeyTest, TakenCombinationsAndBadKeysAreRefused) {
    CHotKeyWindow w;
    // Another program holds Alt+B.
    xcb_connection_t* other = xcb_connect(s_x->Display().toUtf8().constData(), nullptr);
    // xcb_connect returns an object even when it fails, so the error has to be asked for.
    ASSERT_FALSE(xcb_connection_has_error(other));
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
    xcb_key_symbols_t* syms = xcb_key_symbols_alloc(other);
    // The list is allocated by the library and has to be freed here; it is null if no key gives
    // this symbol.
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, 'b');
    ASSERT_NE(codes, nullptr);
    // The checked request waits for the server's answer, so the grab is certain to stand before
    // RegisterHotKey tries the same combination. X grants a key combination on a window to one
    // client only.
    xcb_generic_error_t* err =
        xcb_request_check(other, xcb_grab_key_checked(other, 1, root, XCB_MOD_MASK_1, codes[0],
                                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    EXPECT_EQ(err, nullptr);
    free(codes);
    xcb_key_symbols_free(syms);

    EXPECT_FALSE(RegisterHotKey(&w, 1, MOD_ALT, 'B'));
    EXPECT_TRUE(RegisterHotKey(&w, 2, MOD_CONTROL, 'D'));
    EXPECT_FALSE(RegisterHotKey(&w, 3, MOD_CONTROL, 'D')); // already ours under another id
    EXPECT_FALSE(RegisterHotKey(&w, 4, MOD_CONTROL, 0));   // no key
    QObject plain;
    EXPECT_FALSE(RegisterHotKey(&plain, 5, MOD_CONTROL, 'E')); // not a message target
    xcb_disconnect(other);
}

// Shuts down first, so that registration has to open the display named now. Neither an empty name
// nor a display without a server may succeed, and afterwards there is nothing to unregister.
TEST(HotKeyNoDisplay, RegistrationFails) {
    HotKeyShutdown();
    const QByteArray old = qgetenv("DISPLAY");
    CHotKeyWindow w;
    for (const char* display : {"", ":249"}) {
        qputenv("DISPLAY", display);
        EXPECT_FALSE(RegisterHotKey(&w, 1, MOD_CONTROL, 'R')) << display;
    }
    EXPECT_FALSE(UnregisterHotKey(&w, 1));
    qputenv("DISPLAY", old);
}

} // namespace
