// Recording and playback transport, timers, filing and the free-space text.
#include "tests/mainwnd/transportfixture.h"
#include "tests/support/smalldisk.h"

#include "app/MainApp.h"
#include "device/CallCapture.h"
#include "device/DeviceLink.h"
#include "mainwnd/SpectrumBars.h"
#include "mainwnd/WaitProgressDlg.h"
#include "platform/sound.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <functional>
#include <sndfile.h>

namespace {
int WaveFormatOf(const QString& path, int* frames = nullptr) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.toUtf8().constData(), SFM_READ, &info);
    if (!f) return 0;
    sf_close(f);
    if (frames) *frames = int(info.frames);
    return info.format;
}

bool HasBox(const std::vector<ShownBox>& boxes, const QString& text) {
    for (const auto& b : boxes)
        if (b.text == text) return true;
    return false;
}
} // namespace

TEST(DiskSpaceText, SizesAndWarningThreshold) {
    const qint64 MB = 1024 * 1024;
    const struct {
        qint64 total, free;
        QString text;
        int percent;
    } cases[] = {
        {100000 * MB, 5000 * MB, "Free Space: 4.88 GB ", 95},
        {100000 * MB, 5100 * MB, "Free Space: 4.98 GB ", 94}, // 94.9 % is truncated
        {100000 * MB, 1025 * MB, "Free Space: 1.00 GB ", 98},
        {100000 * MB, 1024 * MB, "Free Space: 1024 MB ", 98},
        {0, 0, "Free Space: 0 MB ", 0},
    };
    for (const auto& c : cases) {
        int p = -1;
        EXPECT_EQ(CMainDlg::FormatDiskSpace(c.total, c.free, &p), c.text) << c.free / MB;
        EXPECT_EQ(p, c.percent) << c.free / MB;
    }
}

TEST_F(TransportTest, StartMakesTheFoldersAndRecordRefusesWhenOneIsMissing) {
    SetSetting("WAVEDIR", dir() + "/Calls/Wave");
    CTestDlg* d = Open();
    for (const char* f : {"/Wave", "/Backup", "/Backup/Wave", "/Calls/Wave"})
        EXPECT_TRUE(QDir(dir() + f).exists()) << f;
    EXPECT_TRUE(d->CheckFolders());
    EXPECT_TRUE(d->m_strDiskSpace.startsWith("Free Space: "));
    EXPECT_TRUE(d->IsTimerRunning(TIMER_PLAYBACK_MONITOR));
    EXPECT_TRUE(d->IsTimerRunning(TIMER_DISK_SPACE));
    EXPECT_TRUE(d->IsTimerRunning(TIMER_AUTO_BACKUP));

    QDir(dir() + "/Calls").removeRecursively();
    QDir(dir() + "/Backup").removeRecursively();
    d->boxes.clear();
    d->OnRec();
    ASSERT_EQ(d->boxes.size(), 2u);
    EXPECT_EQ(d->boxes[0].text, "Wave Directory is not exist!");
    EXPECT_EQ(d->boxes[1].text, "Backup Directory is not exist!");
    EXPECT_EQ(d->m_bRecording, 0);
    EXPECT_EQ(d->m_pLink->m_setRecMod.load(), 0);
}

// Without a sound output nothing plays, but the window's other timers and buttons work.
TEST_F(TransportTest, WithoutSoundOutputEveryOtherTimerRuns) {
    InstallFakeSoundOutput(8, false);
    CTestDlg* d = Open();
    EXPECT_TRUE(d->IsTimerRunning(TIMER_PLAYBACK_MONITOR));
    EXPECT_TRUE(d->IsTimerRunning(TIMER_DISK_SPACE));
    EXPECT_TRUE(d->IsTimerRunning(TIMER_AUTO_BACKUP));
    EXPECT_FALSE(d->m_btnStop->isEnabled());
    EXPECT_FALSE(d->m_btnContinue->isVisible());
    EXPECT_EQ(d->m_sldVolume->maximum(), 250);
    // Play then reports the missing output.
    WritePcmWave(WaveDir() + "/a.wav", 1);
    List()->AddRow({1, "A", " B", "00", "", "", "", "a.wav", "", "00:00:01"});
    d->m_pDB->Execute("insert into userlist_tbl (list_seq, wave_name) values (1, 'a.wav')");
    d->OnPlay();
    EXPECT_TRUE(HasBox(d->boxes, "Wave File or Sound card is not found!"));
    EXPECT_EQ(d->m_pStream, nullptr);
}

// Every Play that cannot play leaves the buttons as they were: Delete, Record and Play stay enabled.
TEST_F(TransportTest, AFailedPlayGivesEveryButtonBack) {
    InstallFakeSoundOutput(8);
    CTestDlg* d = Open();
    WritePcmWave(WaveDir() + "/a.wav", 1);
    d->m_pDB->Execute("insert into userlist_tbl (list_seq, wave_name) values (1, 'a.wav')");
    d->m_pDB->Execute("insert into userlist_tbl (list_seq, wave_name) values (2, 'gone.wav')");
    std::vector<FSOUND_STREAM*> busy;
    const struct {
        const char* name;
        std::function<void()> arrange;
        QString box;
    } cases[] = {
        {"no row", [&] { List()->m_nCurRow = -1; }, "Select one of the list!"},
        {"no file",
         [&] {
             List()->AddRow({2, "A", " B", "00", "", "", "", "gone.wav", "", "00:00:01"});
             List()->m_nCurRow = 0;
         },
         "The recorded file is not exist."},
        {"no backup folder",
         [&] {
             List()->AddRow({1, "A", " B", "00", "", "", "", "a.wav", "", "00:00:01"});
             List()->m_nCurRow = 0;
             SetSetting("BACKUPDIR", dir() + "/NoSuchFolder");
         },
         "Backup Directory is not exist!"},
        {"no sound output",
         [&] {
             SetSetting("BACKUPDIR", dir() + "/Backup");
             FSOUND_Close();
         },
         "Wave File or Sound card is not found!"},
        {"no free channel",
         [&] {
             ASSERT_TRUE(FSOUND_Init(22050, 32, 0));
             // Held, so that none ends and frees its channel however long the opening takes.
             for (int c = 0; c < FSOUND_MAX_CHANNELS; ++c) {
                 busy.push_back(FSOUND_Stream_Open(WaveDir() + "/a.wav", 0, 0, 0));
                 const int channel = FSOUND_Stream_Play(FSOUND_FREE, busy.back());
                 ASSERT_GE(channel, 0);
                 FSOUND_SetPaused(channel, 1);
             }
         },
         "Play Error"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        d->boxes.clear();
        d->OnPlay();
        ASSERT_FALSE(d->boxes.empty());
        EXPECT_EQ(d->boxes.back().text, c.box);
        EXPECT_EQ(d->m_pStream, nullptr);
        EXPECT_EQ(Info()->m_enabled.value(IDC_CALL_DELETE, 1), 1);
        EXPECT_TRUE(d->m_btnRec->isEnabled());
        EXPECT_TRUE(d->m_btnPlay->isEnabled());
        EXPECT_FALSE(d->m_btnStop->isEnabled());
        EXPECT_FALSE(d->m_btnHold->isEnabled());
    }
    for (FSOUND_STREAM* s : busy)
        FSOUND_Stream_Close(s);
    // Now it plays, and Delete waits for the end of the playback.
    d->boxes.clear();
    d->OnPlay();
    ASSERT_NE(d->m_pStream, nullptr);
    EXPECT_EQ(Info()->m_enabled.value(IDC_CALL_DELETE, 1), 0);
    d->OnStop();
    EXPECT_EQ(Info()->m_enabled.value(IDC_CALL_DELETE, 1), 1);
}

// Play while a recording runs does nothing: the details of the call being recorded stay, and so
// does the disabled Delete.
TEST_F(TransportTest, PlayDuringARecordingLeavesItsDetails) {
    SetSetting("mode_wave_usb", "wave");
    CTestDlg* d = Open();
    List()->AddRow({1, "A", " B", "00", "", "", "", "a.wav", "", "00:00:01"});
    List()->m_nCurRow = 0;
    d->OnRec();
    ASSERT_EQ(d->m_bRecording, 1);
    d->KillTimer(TIMER_RECORD_CLOCK);
    List()->m_nShownRow = -1;
    d->boxes.clear();
    d->OnPlay();
    EXPECT_EQ(List()->m_nShownRow, -1) << "no call was shown";
    EXPECT_TRUE(d->boxes.empty());
    EXPECT_EQ(Info()->m_enabled.value(IDC_CALL_DELETE, 1), 0);
    d->OnStop();
    EXPECT_EQ(Info()->m_enabled.value(IDC_CALL_DELETE, 1), 1);
}

// A long sound-card recording whose folder went: Stop shows the folder's box and gives the window
// back (the busy popup does not keep it disabled), so Stop can be pressed again.
TEST_F(TransportTest, StopWithAMissingFolderGivesTheWindowBack) {
    SetSetting("mode_wave_usb", "wave");
    CTestDlg* d = Open();
    d->OnRec();
    ASSERT_EQ(d->m_bRecording, 1);
    d->KillTimer(TIMER_RECORD_CLOCK);
    ASSERT_TRUE(WaitFor([&] { return m_pWaveIn->m_nDelivered > 16000; }, 5000));
    Tick(TIMER_RECORD_CLOCK, 121);
    ASSERT_EQ(d->m_bLongRecording, 1);
    SetSetting("BACKUPDIR", dir() + "/NoSuchFolder");
    d->boxes.clear();
    d->OnStop();
    EXPECT_TRUE(HasBox(d->boxes, "Backup Directory is not exist!"));
    EXPECT_TRUE(d->isEnabled());
    EXPECT_TRUE(!d->m_pWaitDlg || !d->m_pWaitDlg->isVisible());
    EXPECT_TRUE(d->m_btnStop->isEnabled());
    SetSetting("BACKUPDIR", dir() + "/Backup");
    d->OnStop();
    EXPECT_EQ(Info()->m_nInserted, 1);
    EXPECT_TRUE(d->m_btnRec->isEnabled());
    EXPECT_TRUE(d->m_btnPlay->isEnabled());
    EXPECT_EQ(Info()->m_enabled.value(IDC_CALL_DELETE, 1), 1);
}

TEST_F(TransportTest, RecordRefusals) {
    CTestDlg* d = Open();
    // Device mode with the control channel lost.
    d->m_pLink->m_bDeviceLost = 1;
    d->OnRec();
    EXPECT_TRUE(HasBox(d->boxes, "VKA-3300 USB cable is disconnected."));
    EXPECT_EQ(d->m_bRecording, 0);
    d->m_pLink->m_bDeviceLost = 0;
    // A sound input that refuses 8 kHz mono 16-bit stops device recordings too.
    m_pWaveIn->m_bAccept = false;
    d->boxes.clear();
    d->OnRec();
    EXPECT_TRUE(HasBox(d->boxes, "Wave file error"));
    EXPECT_EQ(d->m_bRecording, 0);
    EXPECT_FALSE(d->IsTimerRunning(TIMER_RECORD_START_TIMEOUT));
    // A name display of a call without a caller name.
    m_pWaveIn->m_bAccept = true;
    d->m_strFirstName.clear();
    d->m_strLastName = " ";
    d->m_edtName->setText("old");
    d->OnRec();
    EXPECT_EQ(d->m_edtName->text(), "");
    EXPECT_EQ(d->m_strFirstName, "Unknown");
    // Stop in device mode clears the request at once.
    d->OnStop();
    EXPECT_EQ(d->m_pLink->m_setRecMod.load(), 0);
    EXPECT_EQ(d->m_bRecording, 0);
}

// Two Records before the device answers start one time-out; an unanswered request gives the
// window back with a message instead of leaving it waiting.
TEST_F(TransportTest, UnansweredRecordRequestReturnsToIdle) {
    SetSetting("LOGFILE", 1);
    CTestDlg* d = Open();
    d->OnRec();
    EXPECT_EQ(d->m_bRecording, 1);
    EXPECT_EQ(d->m_pLink->m_setRecMod.load(), 1);
    EXPECT_TRUE(d->IsTimerRunning(TIMER_RECORD_START_TIMEOUT));
    EXPECT_EQ(d->m_strStatus, "Recording...");
    d->m_nRecordStartTicks = 3;
    d->OnRec();
    EXPECT_EQ(d->m_nRecordStartTicks, 3) << "a second Record starts no second time-out";

    d->m_nRecordStartTicks = 0;
    d->boxes.clear();
    Tick(TIMER_RECORD_START_TIMEOUT, CMainDlg::kRecordStartGiveUpTicks - 1);
    EXPECT_EQ(d->m_bRecording, 1);
    EXPECT_TRUE(d->boxes.empty());
    Tick(TIMER_RECORD_START_TIMEOUT);
    EXPECT_EQ(d->m_bRecording, 0);
    EXPECT_EQ(d->m_pLink->m_setRecMod.load(), 0);
    EXPECT_FALSE(d->IsTimerRunning(TIMER_RECORD_START_TIMEOUT));
    EXPECT_EQ(d->m_strStatus, "Ready");
    ASSERT_EQ(d->boxes.size(), 1u);
    EXPECT_TRUE(d->boxes[0].text.contains("did not answer"));
    EXPECT_TRUE(d->m_btnRec->isEnabled());
    const QString log =
        QString::fromUtf8(ReadFile(dir() + "/Log/" + QDate::currentDate().toString("yyyyMMdd") + ".log"));
    EXPECT_EQ(log.count("KSW : Time Out"), 1);
}

TEST_F(TransportTest, RecordClockCountsSplitsAndWrapsTheSlider) {
    CTestDlg* d = Open();
    d->m_sldPosition->setRange(0, 600);
    const struct {
        int seconds;
        QString text;
        int slider;
        int longRec;
    } cases[] = {
        {59, "00:00:59", 59, 0},    {60, "00:01:00", 60, 0},   {119, "00:01:59", 119, 0},
        {120, "00:02:00", 120, 1},  {600, "00:10:00", 600, 1}, {601, "00:10:01", 1, 1},
        {3600, "01:00:00", 600, 1},
    };
    int done = 0;
    for (const auto& c : cases) {
        Tick(TIMER_RECORD_CLOCK, c.seconds - done);
        done = c.seconds;
        EXPECT_EQ(d->m_edtTime->text(), c.text);
        EXPECT_EQ(d->m_sldPosition->value(), c.slider) << c.seconds;
        EXPECT_EQ(d->m_bLongRecording, c.longRec) << c.seconds;
    }
    // Held seconds do not count.
    d->m_bHold = 1;
    Tick(TIMER_RECORD_CLOCK, 5);
    EXPECT_EQ(d->m_edtTime->text(), "01:00:00");
}

// A sound-card recording: Record, Hold, Continue, Stop files the call as PCM or ADPCM, with the
// length of what was recorded (the clock ran longer).
TEST_F(TransportTest, SoundCardRecordingIsFiled) {
    for (int compress : {0, 1}) {
        SCOPED_TRACE(compress);
        SetSetting("mode_wave_usb", "wave");
        SetSetting("SELECTWAVE", compress);
        // 2.1875 s of sound, then the input is quiet.
        m_pWaveIn->m_nDelivered = 0;
        m_pWaveIn->m_nLimit = 35000;
        CTestDlg* d = Open();
        d->m_strFirstName = "Ann";
        d->m_strLastName = " Lee";
        d->m_strPhoneNumber = "0301234";
        d->OnRec();
        ASSERT_EQ(d->m_bRecording, 1);
        EXPECT_FALSE(d->m_btnRec->isEnabled());
        EXPECT_FALSE(d->m_btnPlay->isEnabled());
        EXPECT_TRUE(d->m_btnStop->isEnabled());
        EXPECT_TRUE(d->m_btnHold->isEnabled());
        EXPECT_TRUE(d->m_pSpectrum->IsRunning());
        EXPECT_EQ(d->m_pSpectrum->m_nSource, 1);
        ASSERT_TRUE(d->IsTimerRunning(TIMER_RECORD_CLOCK));
        // The clock is run by hand from here.
        d->KillTimer(TIMER_RECORD_CLOCK);
        EXPECT_EQ(Info()->m_enabled.value(IDC_CALL_DELETE, -1), 0);
        // The mode stays what it was at Record.
        SetSetting("mode_wave_usb", "usb");
        ASSERT_TRUE(WaitFor([&] { return m_pWaveIn->m_nDelivered > 16000; }, 5000));
        d->OnHold();
        EXPECT_TRUE(d->m_btnContinue->isVisible());
        EXPECT_FALSE(d->m_btnHold->isVisible());
        EXPECT_EQ(d->m_strStatus, "Recording...(Hold)");
        d->OnContinue();
        EXPECT_FALSE(d->m_btnContinue->isVisible());
        ASSERT_TRUE(WaitFor([&] { return m_pWaveIn->m_nDelivered == 35000; }, 10000));
        Tick(TIMER_RECORD_CLOCK, 5);
        d->OnStop();
        EXPECT_EQ(d->m_bRecording, 0);
        EXPECT_TRUE(d->m_btnRec->isEnabled());
        EXPECT_FALSE(d->m_btnStop->isEnabled());
        EXPECT_FALSE(d->m_pSpectrum->IsRunning());
        EXPECT_EQ(Info()->m_nInserted, 1);
        const QString name = "Ann Lee_20240101120000.wav";
        EXPECT_EQ(d->m_strLastFiledPath, WaveDir() + "/" + name);
        int frames = 0;
        const int format = WaveFormatOf(d->m_strLastFiledPath, &frames);
        EXPECT_EQ(format,
                  compress ? (SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM) : (SF_FORMAT_WAV | SF_FORMAT_PCM_16));
        EXPECT_EQ(frames, 17500);
        EXPECT_FALSE(QFile::exists(WaveDir() + "/Tmp.wav"));
        ASSERT_EQ(List()->m_rows.size(), 1u);
        EXPECT_EQ(List()->m_rows[0].waveName, name);
        EXPECT_EQ(List()->m_rows[0].length, "00:00:02");
        EXPECT_EQ(List()->m_rows[0].phone, "0301234");
        EXPECT_EQ(List()->m_nSelected, 0);
        EXPECT_EQ(DbString("select rec_length from userlist_tbl where list_seq=1"), "00:00:02");
        dlg.reset();
        QDir(WaveDir()).removeRecursively();
        QFile::remove(dir() + "/DIZAZ.mdb");
        MakeDatabase();
    }
}

// The sound card's length is that of the frames it recorded, cut to whole seconds, not rounded;
// under one second nothing is filed.
TEST_F(TransportTest, SoundCardLengthIsItsWholeSeconds) {
    SetSetting("mode_wave_usb", "wave");
    m_pWaveIn->m_nSpeed = 50;
    const struct {
        int frames;
        const char* length; // empty: nothing filed
    } cases[] = {{7999, ""}, {8000, "00:00:01"}, {15999, "00:00:01"}, {87000, "00:00:10"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        m_pWaveIn->m_nDelivered = 0;
        m_pWaveIn->m_nLimit = 2L * c.frames;
        CTestDlg* d = Open();
        d->OnRec();
        ASSERT_EQ(d->m_bRecording, 1);
        ASSERT_TRUE(WaitFor([&] { return m_pWaveIn->m_nDelivered == 2L * c.frames; }, 20000));
        d->OnStop();
        EXPECT_FALSE(QFileInfo::exists(WaveDir() + "/tmpSound.hax"));
        if (*c.length == 0) {
            EXPECT_TRUE(d->m_strLastFiledPath.isEmpty());
            EXPECT_EQ(DbString("select count(*) from userlist_tbl"), "0");
        } else {
            int frames = 0;
            EXPECT_EQ(WaveFormatOf(d->m_strLastFiledPath, &frames), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
            EXPECT_EQ(frames, c.frames);
            EXPECT_EQ(DbString("select rec_length from userlist_tbl"), c.length);
            ASSERT_EQ(List()->m_rows.size(), 1u);
            EXPECT_EQ(List()->m_rows[0].length, c.length);
        }
        dlg.reset();
        QDir(WaveDir()).removeRecursively();
        QFile::remove(dir() + "/DIZAZ.mdb");
        MakeDatabase();
    }
}

// Under one second: the call record stays without a file and the sound card is let go.
TEST_F(TransportTest, SoundCardRecordingUnderASecondFilesNothing) {
    SetSetting("mode_wave_usb", "wave");
    m_pWaveIn->m_nDelivered = 0;
    m_pWaveIn->m_nLimit = 8000; // half a second, however slow the machine is
    CTestDlg* d = Open();
    d->OnRec();
    ASSERT_EQ(d->m_bRecording, 1);
    d->OnStop();
    EXPECT_EQ(Info()->m_nInserted, 1);
    EXPECT_TRUE(d->m_strLastFiledPath.isEmpty());
    EXPECT_TRUE(List()->m_rows.empty());
    EXPECT_TRUE(d->m_btnRec->isEnabled());
    // The recorder is closed: a new recording opens it again.
    d->OnRec();
    EXPECT_EQ(d->m_bRecording, 1);
    d->OnStop();
}

// The sound input goes away during a recording (its server ended): the recording ends there, is
// filed with the length of what it holds, and the user is told; once the input is back, Record
// records again.
TEST_F(TransportTest, LostSoundInputEndsAndFilesTheRecording) {
    const struct {
        int language;
        QString lost;
    } cases[] = {
        {1, "The sound input was lost. The recording ended there; what was recorded up to then was filed."},
        {2, "Der Toneingang ist ausgefallen. Die Aufnahme endete dort; was bis dahin aufgenommen wurde, "
            "wurde abgelegt."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        SetSetting("mode_wave_usb", "wave");
        m_pWaveIn->m_nDelivered = 0;
        m_pWaveIn->m_nLimit = 20000; // 1.25 s
        CTestDlg* d = Open();
        UseLanguage(c.language);
        d->OnRec();
        ASSERT_EQ(d->m_bRecording, 1);
        d->KillTimer(TIMER_RECORD_CLOCK);
        ASSERT_TRUE(WaitFor([&] { return m_pWaveIn->m_nDelivered == 20000; }, 10000));
        Tick(TIMER_RECORD_CLOCK, 4);
        d->boxes.clear();
        m_pWaveIn->Lose();
        ASSERT_TRUE(WaitFor([&] { return d->m_bRecording == 0; }, 10000));
        ASSERT_EQ(d->boxes.size(), 1u);
        EXPECT_EQ(d->boxes[0].text, c.lost);
        EXPECT_TRUE(d->m_btnRec->isEnabled());
        EXPECT_FALSE(d->m_btnStop->isEnabled());
        EXPECT_FALSE(d->m_pSpectrum->IsRunning());
        EXPECT_FALSE(d->IsTimerRunning(TIMER_RECORD_CLOCK));
        ASSERT_EQ(Info()->m_nInserted, 1);
        ASSERT_FALSE(d->m_strLastFiledPath.isEmpty());
        int frames = 0;
        EXPECT_EQ(WaveFormatOf(d->m_strLastFiledPath, &frames), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        EXPECT_EQ(frames, 10000);
        EXPECT_EQ(DbString("select rec_length from userlist_tbl where list_seq=1"), "00:00:01");
        ASSERT_EQ(List()->m_rows.size(), 1u);
        EXPECT_EQ(List()->m_rows[0].length, "00:00:01");

        // The server is back: the next Record opens the input afresh.
        m_pWaveIn->Restore();
        m_pWaveIn->m_nLimit = -1;
        d->boxes.clear();
        d->OnRec();
        EXPECT_EQ(d->m_bRecording, 1);
        EXPECT_TRUE(d->boxes.empty());
        d->OnStop();
        dlg.reset();
        QDir(WaveDir()).removeRecursively();
        QFile::remove(dir() + "/DIZAZ.mdb");
        MakeDatabase();
    }
}

// An input lost while the recording is held is found at Continue: the recording ends as above.
TEST_F(TransportTest, SoundInputLostWhileHeldEndsTheRecordingAtContinue) {
    SetSetting("mode_wave_usb", "wave");
    m_pWaveIn->m_nLimit = 20000;
    CTestDlg* d = Open();
    d->OnRec();
    ASSERT_EQ(d->m_bRecording, 1);
    d->KillTimer(TIMER_RECORD_CLOCK);
    ASSERT_TRUE(WaitFor([&] { return m_pWaveIn->m_nDelivered == 20000; }, 10000));
    d->OnHold();
    m_pWaveIn->Lose();
    d->boxes.clear();
    d->OnContinue();
    EXPECT_EQ(d->m_bRecording, 0);
    ASSERT_EQ(d->boxes.size(), 1u);
    EXPECT_EQ(d->boxes[0].text,
              "The sound input was lost. The recording ended there; what was recorded up to then was filed.");
    EXPECT_TRUE(d->m_btnRec->isEnabled());
    EXPECT_TRUE(d->m_btnHold->isVisible());
    EXPECT_EQ(DbString("select rec_length from userlist_tbl where list_seq=1"), "00:00:01");
}

// Record without a sound input says so; an input that was lost and does not come back, one that
// only a sound system started after the program offers, or one its restart left out of reach, asks
// for a new start of the program, in the window's language.
TEST_F(TransportTest, RecordSaysWhyTheSoundCardCannotRecord) {
    const struct {
        int language;
        bool lostFirst;
        const char* mode;
        QString text;
        bool serverLate = false; // the sound system has inputs this process cannot reach
        bool listed = false;     // the input is still listed but cannot be opened
    } cases[] = {
        {1, false, "wave",
         "No sound input was found. Connect a microphone or line input and press Record again."},
        {2, false, "wave",
         "Es wurde kein Toneingang gefunden. Schließen Sie ein Mikrofon oder einen Line-Eingang an und "
         "drücken "
         "Sie erneut Aufnahme."},
        {1, false, "usb",
         "No sound input was found. Connect a microphone or line input and press Record again."},
        {1, true, "wave",
         "The sound input cannot be opened again. Please restart the program to record from the sound card."},
        {2, true, "wave",
         "Der Toneingang kann nicht wieder geöffnet werden. Bitte starten Sie das Programm neu, um von der "
         "Soundkarte aufzunehmen."},
        {1, false, "wave",
         "The sound system started after the program, which cannot reach it now. Please restart the program "
         "to record from the sound card.",
         true},
        {2, false, "wave",
         "Das Tonsystem wurde nach dem Programm gestartet und ist für das Programm jetzt nicht erreichbar. "
         "Bitte starten Sie das Programm neu, um von der Soundkarte aufzunehmen.",
         true},
        {1, false, "usb",
         "The sound system started after the program, which cannot reach it now. Please restart the program "
         "to record from the sound card.",
         true},
        // Restarted while the program was idle: the old inputs are still listed.
        {1, false, "wave",
         "The sound input cannot be opened again. Please restart the program to record from the sound card.",
         true, true},
        {1, false, "wave", "Wave file error", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("%1 %2 %3 %4 %5")
                         .arg(c.language)
                         .arg(c.lostFirst)
                         .arg(c.mode)
                         .arg(c.serverLate)
                         .arg(c.listed)
                         .toStdString());
        SetSetting("mode_wave_usb", c.mode);
        m_pWaveIn->Restore();
        m_pWaveIn->m_bPresent = true;
        m_pWaveIn->m_bAccept = true;
        m_pWaveIn->m_bServerLate = c.serverLate;
        CTestDlg* d = Open();
        UseLanguage(c.language);
        d->m_pLink->m_bDeviceLost = 0;
        if (c.lostFirst) {
            d->OnRec();
            ASSERT_EQ(d->m_bRecording, 1);
            m_pWaveIn->Lose(); // and it stays gone
            ASSERT_TRUE(WaitFor([&] { return d->m_bRecording == 0; }, 10000));
        } else if (c.listed) {
            m_pWaveIn->m_bAccept = false;
        } else {
            m_pWaveIn->m_bPresent = false;
        }
        d->boxes.clear();
        d->OnRec();
        EXPECT_EQ(d->m_bRecording, 0);
        EXPECT_FALSE(d->IsTimerRunning(TIMER_RECORD_START_TIMEOUT));
        ASSERT_EQ(d->boxes.size(), 1u);
        EXPECT_EQ(d->boxes[0].text, c.text);
        EXPECT_TRUE(d->m_btnRec->isEnabled());
        dlg.reset();
    }
}

// Names are taken as they are: placeholders in a caller's name are no placeholders.
TEST_F(TransportTest, FilingKeepsPercentSignsOfTheName) {
    CTestDlg* d = Open();
    WritePcmWave(dir() + "/Wave/Tmp.wav", 2);
    const QString name = "50%2 off%1_20240101120000";
    WritePcmWave(WaveDir() + "/" + name + ".wav", 1);
    Info()->m_strForcedName = name + ".wav";
    d->m_strFirstName = "50%2 off%1";
    d->m_strActiveRecordMode = "usb";
    d->m_edtTime->setText("00:00:02");
    d->SaveRecording(Info()->InsertNewCall());
    EXPECT_EQ(d->m_strLastFiledPath, WaveDir() + "/" + name + "_2.wav");
    EXPECT_EQ(DbString("select wave_name from userlist_tbl where list_seq=1"), name + "_2.wav");
    EXPECT_TRUE(QFile::exists(WaveDir() + "/" + name + "_2.wav"));
}

// A device recording's filing: the name of an existing recording is never reused, Tmp.wav moves
// into place, and a store without a recording leaves no call record and says so.
TEST_F(TransportTest, DeviceFilingNeverReplacesAnExistingRecording) {
    CTestDlg* d = Open();
    const QString tmp = dir() + "/Wave/Tmp.wav";
    WritePcmWave(tmp, 3.5);
    const QByteArray recording = ReadFile(tmp);
    WritePcmWave(WaveDir() + "/Old_20240101120000.wav", 1);
    const QByteArray old = ReadFile(WaveDir() + "/Old_20240101120000.wav");
    Info()->m_strForcedName = "Old_20240101120000.wav";
    d->m_strFirstName = "Old";
    d->m_strActiveRecordMode = "usb";
    d->m_edtTime->setText("00:00:04");
    d->SaveRecording(Info()->InsertNewCall());
    EXPECT_EQ(ReadFile(WaveDir() + "/Old_20240101120000.wav"), old);
    EXPECT_EQ(d->m_strLastFiledPath, WaveDir() + "/Old_20240101120000_2.wav");
    EXPECT_EQ(DbString("select wave_name from userlist_tbl where list_seq=1"), "Old_20240101120000_2.wav");
    EXPECT_EQ(DbString("select rec_length from userlist_tbl where list_seq=1"), "00:00:03") << "measured";
    ASSERT_EQ(List()->m_rows.size(), 1u);
    EXPECT_EQ(List()->m_rows[0].waveName, "Old_20240101120000_2.wav");
    EXPECT_EQ(ReadFile(d->m_strLastFiledPath), recording);
    EXPECT_FALSE(QFile::exists(tmp)) << "moved, not copied";

    // No Tmp.wav: nothing stored, the user is told.
    QFile::remove(tmp);
    d->boxes.clear();
    Info()->m_strForcedName = "New_20240101120000.wav";
    d->m_strActiveRecordMode = "usb";
    d->SaveRecording(Info()->InsertNewCall());
    EXPECT_TRUE(HasBox(d->boxes, "File error"));
    EXPECT_TRUE(d->m_strLastFiledPath.isEmpty());
    EXPECT_FALSE(QFile::exists(WaveDir() + "/New_20240101120000.wav"));
    EXPECT_EQ(DbString("select count(*) from userlist_tbl where wave_name='New_20240101120000.wav'"), "0");
    EXPECT_EQ(List()->m_rows.size(), 1u);
}

// A recording the converter cannot compress is stored as it is rather than lost.
TEST_F(TransportTest, CompressionFailureStoresThePcmCopy) {
    SetSetting("SELECTWAVE", 1);
    CTestDlg* d = Open();
    const QString tmp = dir() + "/Wave/Tmp.wav";
    {
        QFile f(tmp);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a wave file at all");
    }
    d->m_strActiveRecordMode = "usb";
    d->m_edtTime->setText("00:00:04");
    d->SaveRecording(Info()->InsertNewCall());
    ASSERT_FALSE(d->m_strLastFiledPath.isEmpty());
    EXPECT_EQ(ReadFile(d->m_strLastFiledPath), "not a wave file at all");
    EXPECT_FALSE(QFile::exists(tmp));
    ASSERT_FALSE(d->boxes.empty());
    EXPECT_EQ(d->boxes.back().text, "The recording could not be compressed; it was filed uncompressed.");
}

TEST_F(TransportTest, PlaybackPlaysPausesMovesTheSpectrumAndStopsAtTheEnd) {
    // Twice real time: the monitor (every 500 ms) sees the playback running.
    InstallFakeSoundOutput(2);
    CTestDlg* d = Open();
    d->OnPlay();
    EXPECT_TRUE(HasBox(d->boxes, "Select one of the list!"));
    d->boxes.clear();
    List()->AddRow({7, "Ann", " Lee", "00", "", "", "", "x.wav", "", ""});
    d->m_pDB->Execute("insert into userlist_tbl (list_seq, wave_name) values (7, 'call.wav')");
    d->OnPlay();
    EXPECT_TRUE(HasBox(d->boxes, "The recorded file is not exist."));
    EXPECT_EQ(d->GetSelectedRecordingPath(), d->GetWaveDir() + "/call.wav");

    WritePcmWave(WaveDir() + "/call.wav", 3);
    d->boxes.clear();
    const long loudBefore = CFakeSoundOutput::s_nLoudFrames;
    d->OnPlay();
    ASSERT_NE(d->m_pStream, nullptr);
    EXPECT_TRUE(d->boxes.empty());
    EXPECT_GE(d->m_nChannel, 0);
    EXPECT_EQ(d->m_nPlayState, 4);
    EXPECT_EQ(d->m_bPlayMode, 1);
    EXPECT_EQ(d->m_sldPosition->maximum(), 24);
    EXPECT_FALSE(d->m_btnPlay->isEnabled());
    EXPECT_TRUE(d->m_btnStop->isEnabled());
    EXPECT_EQ(List()->m_nShownRow, 0);
    // A second Play (hot key) opens no second stream.
    FSOUND_STREAM* stream = d->m_pStream;
    d->OnPlay();
    EXPECT_EQ(d->m_pStream, stream);

    // The spectrum follows the sound.
    ASSERT_TRUE(WaitFor(
        [&] {
            for (int c = 0; c < 16; ++c)
                if (d->m_pSpectrum->IsRunning() && d->m_pSpectrum->Levels()[c] > 0) return true;
            return false;
        },
        5000));
    EXPECT_GT(CFakeSoundOutput::s_nLoudFrames.load(), loudBefore);
    SaveScreenshot(d->m_pSpectrum, "spectrum_playback");

    d->OnHold();
    EXPECT_EQ(d->m_nPlayState, 5);
    EXPECT_EQ(FSOUND_GetPaused(d->m_nChannel), 1);
    EXPECT_EQ(d->m_strStatus, "Play...(Hold)");
    d->OnContinue();
    EXPECT_EQ(d->m_nPlayState, 4);
    EXPECT_EQ(FSOUND_GetPaused(d->m_nChannel), 0);

    // The monitor shows the time and stops the playback after the end.
    ASSERT_TRUE(WaitFor([&] { return d->m_edtTime->text().endsWith(" / 00:00:03"); }, 5000));
    ASSERT_TRUE(WaitFor([&] { return d->m_nPlayState == 3; }, 10000));
    EXPECT_EQ(d->m_pStream, nullptr);
    EXPECT_TRUE(d->m_btnPlay->isEnabled());
    EXPECT_FALSE(d->m_btnStop->isEnabled());
    EXPECT_EQ(d->m_strStatus, "Ready");
    EXPECT_EQ(Info()->m_nInserted, 0) << "the monitor's Stop files nothing";
    d->m_pSpectrum->Stop();
}

TEST_F(TransportTest, SpokenRecordingLightsTheSpectrum) {
    // A spoken call as the program files it (8000 Hz, 8-bit), at a telephone line's level: peaks
    // at -6 dBFS, about -25 dBFS on average.
    for (const char* tool : {"espeak-ng", "sox"})
        if (QStandardPaths::findExecutable(tool).isEmpty())
            GTEST_SKIP() << tool << " is not installed (scripts/install-deps installs it)";
    const QString voice = dir() + "/voice.wav", call = WaveDir() + "/speech.wav";
    ASSERT_TRUE(QDir().mkpath(WaveDir()));
    ASSERT_EQ(QProcess::execute("espeak-ng", {"-w", voice,
                                              "Hello, this is Anna from the office. Please call me "
                                              "back about the invoice."}),
              0);
    ASSERT_EQ(QProcess::execute("sox", {voice, "-r", "8000", "-c", "1", "-b", "8", "-e", "unsigned-integer",
                                        call, "gain", "-n", "-6"}),
              0);

    InstallFakeSoundOutput(1); // real time: the bars sample what is heard
    CTestDlg* d = Open();
    List()->AddRow({7, "Anna", " Lee", "00", "", "", "", "speech.wav", "", ""});
    d->m_pDB->Execute("insert into userlist_tbl (list_seq, wave_name) values (7, 'speech.wav')");
    d->OnPlay();
    ASSERT_NE(d->m_pStream, nullptr);
    ASSERT_TRUE(d->m_pSpectrum->IsRunning());

    // The highest level each band reached while the call played; a frame of the bars every
    // ~300 ms for the picture, and the window when the most bands were lit.
    CSpectrumBars* bars = d->m_pSpectrum;
    std::vector<float> highest(size_t(bars->m_nBands), 0.0f);
    std::vector<QImage> frames;
    QElapsedTimer clock;
    clock.start();
    int mostLit = -1;
    ASSERT_TRUE(WaitFor(
        [&] {
            if (d->m_nPlayState == 3 || !bars->IsRunning()) return true;
            int lit = 0;
            for (int c = 0; c < bars->m_nBands; ++c) {
                highest[size_t(c)] = std::max(highest[size_t(c)], bars->Levels()[c]);
                if (bars->Levels()[c] >= 50) ++lit;
            }
            if (lit > mostLit) {
                mostLit = lit;
                SaveScreenshot(d, "spectrum_speech_window");
            }
            if (clock.elapsed() >= 300 * qint64(frames.size())) frames.push_back(bars->grab().toImage());
            return false;
        },
        30000));

    // Side by side, left to right as time passed.
    ASSERT_FALSE(frames.empty());
    const QSize one = frames.front().size();
    QImage strip(one.width() * 8 + 7 * 4,
                 one.height() * int((frames.size() + 7) / 8) + 4 * int((frames.size() - 1) / 8),
                 QImage::Format_RGB32);
    strip.fill(Qt::white);
    QPainter p(&strip);
    for (size_t i = 0; i < frames.size(); ++i)
        p.drawImage(int(i % 8) * (one.width() + 4), int(i / 8) * (one.height() + 4), frames[i]);
    p.end();
    strip.save(ArtifactsDir() + "/spectrum_speech_frames.png");

    // The voice lies between 300 and 3400 Hz: bands 1 to 5 (about 600 Hz to 3.1 kHz) each rise
    // past half their height; band 0 (below 90 Hz) holds no voice.
    for (int c = 1; c <= 5; ++c)
        EXPECT_GE(highest[size_t(c)], 50.0f) << "band " << c;
    d->m_pSpectrum->Stop();
}

TEST_F(TransportTest, VolumeStepsAndTheStoredVolume) {
    CTestDlg* d = Open();
    const struct {
        int volume;
        bool up;
        int after;
    } cases[] = {{10, false, 0},   {0, false, 0},    {240, true, 250},
                 {250, true, 250}, {100, true, 125}, {100, false, 75}};
    for (const auto& c : cases) {
        d->m_sldVolume->setValue(250 - c.volume);
        c.up ? d->OnVolumeUp() : d->OnVolumeDown();
        EXPECT_EQ(250 - d->m_sldVolume->value(), c.after) << c.volume << (c.up ? " up" : " down");
    }
    EXPECT_EQ(Setting("VOLUME_INITVALUE", QString("none")), "none") << "steps are not stored";
    d->m_sldVolume->setValue(50);
    d->OnVolumeReleased();
    EXPECT_EQ(Setting("VOLUME_INITVALUE", QString()), "200");
}

// ---- filing onto a full or odd disk -------------------------------------------------------

class FilingDiskTest : public TransportTest {
protected:
    void SetUp() override {
        TransportTest::SetUp();
        disk = std::make_unique<CSmallDisk>(dir() + "/Calls", 256 * 1024);
        if (!disk->Mounted()) GTEST_SKIP() << disk->Reason().toStdString();
        SetSetting("WAVEDIR", dir() + "/Calls");
    }
    void TearDown() override {
        dlg.reset();
        disk.reset();
        TransportTest::TearDown();
    }
    // Files a 3.5 s device recording named name; returns what Tmp.wav held.
    QByteArray FileDeviceCall(CTestDlg* d, const QString& name) {
        const QString tmp = dir() + "/Wave/Tmp.wav";
        WritePcmWave(tmp, 3.5);
        const QByteArray recording = ReadFile(tmp);
        Info()->m_strForcedName = name;
        d->m_strActiveRecordMode = "usb";
        d->m_edtTime->setText("00:00:04");
        d->SaveRecording(Info()->InsertNewCall());
        return recording;
    }
    std::unique_ptr<CSmallDisk> disk;
};

TEST_F(FilingDiskTest, FullWaveFolderKeepsTheRecordingAndFilesNoCall) {
    for (int compress : {0, 1}) {
        SCOPED_TRACE(compress);
        SetSetting("SELECTWAVE", compress);
        CTestDlg* d = Open();
        // Room for a part of the call only: the writes fail half-way.
        ASSERT_TRUE(disk->Fill(8 * 1024));
        const QByteArray recording = FileDeviceCall(d, "Ann Lee_20240101120000.wav");
        EXPECT_TRUE(d->m_strLastFiledPath.isEmpty());
        EXPECT_EQ(DbString("select count(*) from userlist_tbl"), "0") << "no call row without its recording";
        EXPECT_TRUE(List()->m_rows.empty());
        const QString kept = dir() + "/Wave/Unfiled_Ann Lee_20240101120000.wav";
        EXPECT_EQ(ReadFile(kept), recording);
        ASSERT_FALSE(d->boxes.empty());
        EXPECT_TRUE(d->boxes.back().text.endsWith(kept)) << d->boxes.back().text.toStdString();
        EXPECT_TRUE(QDir(dir() + "/Calls").entryList(QDir::Files | QDir::Hidden).filter("Ann").isEmpty())
            << "nothing half-made in the wave folder";
        // The next call neither reuses the kept name nor loses it.
        disk->Unfill();
        FileDeviceCall(d, "Ann Lee_20240101120000.wav");
        EXPECT_EQ(d->m_strLastFiledPath, dir() + "/Calls/Ann Lee_20240101120000.wav");
        EXPECT_EQ(ReadFile(kept), recording);
        EXPECT_EQ(DbString("pragma integrity_check"), "ok");
        EXPECT_EQ(DbString("select count(*) from userlist_tbl"), "1");
        dlg.reset();
        QDir(dir() + "/Calls").removeRecursively();
        QDir().mkpath(dir() + "/Calls");
        QFile::remove(kept);
        QFile::remove(dir() + "/DIZAZ.mdb");
        MakeDatabase();
    }
}

TEST_F(TransportTest, NameWithABarPlaysAsStored) {
    CTestDlg* d = Open();
    WritePcmWave(dir() + "/Wave/Tmp.wav", 3.5);
    Info()->m_strForcedName = "A@()@!@B_20240101120000.wav";
    d->m_strActiveRecordMode = "usb";
    d->m_edtTime->setText("00:00:04");
    d->SaveRecording(Info()->InsertNewCall());
    ASSERT_EQ(d->m_strLastFiledPath, WaveDir() + "/A@()@!@B_20240101120000.wav");
    List()->m_nCurRow = 0;
    EXPECT_EQ(d->GetSelectedRecordingPath(), d->m_strLastFiledPath);
    d->boxes.clear();
    d->OnPlay();
    EXPECT_TRUE(d->boxes.empty()) << d->boxes.front().text.toStdString();
    EXPECT_NE(d->m_pStream, nullptr);
    d->OnStop();
}

// ---- names the file system cannot hold ----------------------------------------------------

// 50 + 50 Hangul syllables (301 bytes with the blank): the name is cut to fit, the date kept, and
// the call is filed with its recording.
TEST_F(TransportTest, CallerWithAVeryLongNameIsFiled) {
    CTestDlg* d = Open();
    const QString half = QString::fromUtf8("한").repeated(50);
    d->m_strFirstName = half;
    d->m_strLastName = " " + half;
    const QString tmp = WaveDir() + "/Tmp.wav";
    WritePcmWave(tmp, 3.5);
    const QByteArray recording = ReadFile(tmp);
    d->m_strActiveRecordMode = "usb";
    d->m_edtTime->setText("00:00:04");
    d->SaveRecording(Info()->InsertNewCall());
    // 50 syllables, the blank and 21 more: 214 bytes; the 22nd would pass 216.
    const QString filed = half + " " + QString::fromUtf8("한").repeated(21) + "_20240101120000.wav";
    EXPECT_EQ(d->m_strLastFiledPath, WaveDir() + "/" + filed);
    EXPECT_EQ(ReadFile(d->m_strLastFiledPath), recording);
    EXPECT_FALSE(QFileInfo::exists(tmp));
    EXPECT_EQ(DbString("select wave_name from userlist_tbl"), filed);
    EXPECT_TRUE(d->boxes.empty()) << d->boxes.front().text.toStdString();
}

// A recording that cannot be filed (here a name no file system holds) is kept under a name no
// later call writes: never as Tmp.wav.
TEST_F(TransportTest, RecordingThatCannotBeFiledIsNeverLeftAsTmpWav) {
    CTestDlg* d = Open();
    const QString tmp = WaveDir() + "/Tmp.wav";
    WritePcmWave(tmp, 3.5);
    const QByteArray recording = ReadFile(tmp);
    Info()->m_strForcedName = QString(300, 'x') + ".wav";
    d->m_strActiveRecordMode = "usb";
    d->m_edtTime->setText("00:00:04");
    d->SaveRecording(Info()->InsertNewCall());
    EXPECT_TRUE(d->m_strLastFiledPath.isEmpty());
    EXPECT_EQ(DbString("select count(*) from userlist_tbl"), "0");
    const QStringList kept = QDir(WaveDir()).entryList({"Unfiled_*.wav"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(QRegularExpression("^Unfiled_[0-9]{17}\\.wav$").match(kept[0]).hasMatch()) << kept[0].toStdString();
    EXPECT_EQ(ReadFile(WaveDir() + "/" + kept[0]), recording);
    EXPECT_FALSE(QFileInfo::exists(tmp));
    ASSERT_FALSE(d->boxes.empty());
    EXPECT_EQ(d->boxes.back().text, "The recording could not be filed. It was kept as:\n" + WaveDir() + "/" + kept[0]);
}

// ---- the telephone's record request -------------------------------------------------------

// Decided by the program's state: a disabled window (a box nobody closed) does not lose the call;
// what cannot start is refused; boxes asked for on the way are posted, not run while the poll
// thread waits.
TEST_F(TransportTest, PhoneRecordRequestIsDecidedByTheProgramsState) {
    SetSetting("mode_wave_usb", "wave");
    CTestDlg* d = Open();
    d->setEnabled(false);
    EXPECT_EQ(d->OnPhoneRecordRequest(0, 0), 0);
    EXPECT_EQ(d->m_bRecording, 1) << "recording behind a disabled window";
    EXPECT_EQ(d->OnPhoneRecordRequest(0, 0), 0) << "a second request: the recording goes on";
    d->setEnabled(true);
    d->m_edtTime->setText("00:00:03");
    d->OnStop();
    ASSERT_EQ(d->m_bRecording, 0);

    // Playing: refused.
    d->m_bPlaying = 1;
    EXPECT_EQ(d->OnPhoneRecordRequest(0, 0), RECORD_REQUEST_REFUSED);
    EXPECT_EQ(d->m_bRecording, 0);
    d->m_bPlaying = 0;

    // The last call is still being filed: taken, and started once it is filed.
    d->OnRecordStopped(0, 0);
    EXPECT_EQ(d->OnPhoneRecordRequest(0, 0), 0);
    EXPECT_EQ(d->m_bRecording, 0);
    EXPECT_EQ(d->m_bPendingPhoneRecord, 1);
    d->AfterFiling();
    ASSERT_TRUE(WaitFor([d] { return d->m_bRecording == 1; }));
    d->m_edtTime->setText("00:00:03");
    d->OnStop();

    // No wave folder: refused, and the box comes after the answer.
    QDir(WaveDir()).removeRecursively();
    SetSetting("WAVEDIR", WaveDir());
    d->boxes.clear();
    EXPECT_EQ(d->OnPhoneRecordRequest(0, 0), RECORD_REQUEST_REFUSED);
    EXPECT_TRUE(d->boxes.empty()) << "no box while the poll thread waits";
    ASSERT_TRUE(WaitFor([d] { return HasBox(d->boxes, "Wave Directory is not exist!"); }));
    EXPECT_EQ(d->m_bRecording, 0);
}
