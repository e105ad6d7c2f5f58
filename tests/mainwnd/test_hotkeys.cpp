// Hot keys: the stored defaults, the dispatch of each action, and real key presses under Xvfb.
#include "tests/mainwnd/transportfixture.h"

#include "app/MainApp.h"
#include "device/DeviceLink.h"
#include "tests/support/xserver.h"

TEST_F(TransportTest, HotKeyDefaultsAreStoredAndEachSlotHasItsAtom) {
    CTestDlg* d = Open();
    const struct {
        const char* key;
        const char* def;
    } defaults[] = {{"KEY_REC", "CTRL+R"},
                    {"KEY_STOP", "CTRL+S"},
                    {"KEY_F.FORWARD", "ALT+F"},
                    {"KEY_DISKINFO", "CTRL+D"},
                    {"KEY_LIST", "ALT+L"}};
    for (const auto& k : defaults)
        EXPECT_EQ(Setting(k.key, QString()), k.def) << k.key;
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(d->m_HotKeyAtoms[i], GlobalAddAtom("test" + QString::number(i))) << i;
    EXPECT_EQ(d->m_HotKeyAtoms[15], 0);
}

TEST_F(TransportTest, HotKeyDispatchFollowsTheButtons) {
    CTestDlg* d = Open();
    auto press = [d](int slot) { d->OnHotKey(d->m_HotKeyAtoms[slot], 0); };
    // STOP while nothing runs and RESUME while nothing is held do nothing.
    press(2);
    press(3);
    EXPECT_EQ(d->m_strStatus, "Ready");
    EXPECT_FALSE(d->m_pLink->m_setRecMod.load());
    // PAUSE while idle holds and shows CONTINUE; RESUME brings HOLD back.
    press(4);
    EXPECT_EQ(d->m_bHold, 1);
    EXPECT_TRUE(d->m_btnContinue->isVisible());
    press(3);
    EXPECT_EQ(d->m_bHold, 0);
    EXPECT_TRUE(d->m_btnHold->isVisible());
    // REWIND and F.FORWARD move only after a playback, within the slider's range.
    d->m_sldPosition->setRange(0, 100);
    d->m_sldPosition->setValue(25);
    press(5);
    EXPECT_EQ(d->m_sldPosition->value(), 25) << "no playback yet";
    d->m_bPlayMode = 1;
    press(5);
    EXPECT_EQ(d->m_sldPosition->value(), 0);
    d->m_sldPosition->setValue(90);
    press(6);
    EXPECT_EQ(d->m_sldPosition->value(), 100);
    // VOLUMEUP steps the volume.
    d->m_sldVolume->setValue(100);
    press(7);
    EXPECT_EQ(d->m_sldVolume->value(), 75);
    // REC records once; a second REC while recording does nothing.
    d->m_bPlayMode = 0;
    press(0);
    EXPECT_EQ(d->m_bRecording, 1);
    press(0);
    EXPECT_EQ(d->m_bRecording, 1);
    press(2);
    EXPECT_EQ(d->m_bRecording, 0);
}

// Real key presses on a private X server reach the window as hot keys.
TEST_F(TransportTest, HotKeysUnderXvfb) {
    if (!CXServer::Found()) GTEST_SKIP() << "Xvfb or xdotool is not available";
    CXServer x;
    ASSERT_TRUE(x.Start(true));
    HotKeyShutdown();
    CTestDlg* d = Open();
    ASSERT_TRUE(x.PressKeys("ctrl+r"));
    EXPECT_TRUE(WaitFor([d] { return d->m_bRecording == 1; }, 5000));
    ASSERT_TRUE(x.PressKeys("ctrl+s"));
    EXPECT_TRUE(WaitFor([d] { return d->m_bRecording == 0; }, 5000));
    ASSERT_TRUE(x.PressKeys("ctrl+h"));
    EXPECT_TRUE(WaitFor([d] { return d->m_bHold == 1; }, 5000));
    dlg.reset();
    HotKeyShutdown();
}
