// The whole road of one call through the real main window, headless: the telephone asks to
// record on the simulated module, the audio streams, the telephone hangs up, and the call is
// filed in the wave folder, userlist_tbl and the call list; then it plays and the spectrum moves.
// The same from the sound card with a fake input.
#include "tests/mainwnd/transportfixture.h"

#include "device/CallCapture.h"
#include "device/DeviceLink.h"
#include "device/RecorderHost.h"
#include "mainwnd/CautionDlg.h"
#include "mainwnd/SpectrumBars.h"
#include "tests/sim/SimRig.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTime>
#include <cmath>
#include <sndfile.h>
#include <thread>

namespace {
// A-law codes of a 440 Hz tone: for each sample the code that decodes nearest to it.
std::vector<std::uint8_t> Tone(long samples) {
    std::vector<std::uint8_t> out(static_cast<size_t>(samples));
    for (long i = 0; i < samples; ++i) {
        const int target = 128 + int(90 * std::sin(2 * M_PI * 440 * double(i) / 8000.0));
        int best = 0;
        for (int c = 0; c < 256; ++c)
            if (std::abs(int(ALawToPcm8Table()[size_t(c)]) - target) <
                std::abs(int(ALawToPcm8Table()[size_t(best)]) - target))
                best = c;
        out[size_t(i)] = std::uint8_t(best);
    }
    return out;
}

int FormatOf(const QString& path, long* frames) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.toUtf8().constData(), SFM_READ, &info);
    if (!f) return 0;
    sf_close(f);
    *frames = long(info.frames);
    return info.format;
}

bool SpectrumMoves(CMainDlg* d) {
    return WaitFor(
        [d] {
            for (int c = 0; c < d->m_pSpectrum->m_nBands && d->m_pSpectrum->IsRunning(); ++c)
                if (d->m_pSpectrum->Levels()[c] > 0) return true;
            return false;
        },
        5000);
}
} // namespace

class EndToEndTest : public TransportTest {
protected:
    void TearDown() override {
        CTestDlg::realPoll = false;
        TransportTest::TearDown();
    }
    // The window with its poll thread, the module on line and streaming at the line's rate.
    CTestDlg* OpenOnLine(CSimModule& m) {
        CTestDlg::realPoll = true;
        CTestDlg* d = Open();
        EXPECT_TRUE(WaitFor([d] { return d->m_strOnline == QLatin1String("On Line"); }, 10000));
        m.SetSilenceWhenIdle(false);
        m.SetFastStream(false);
        return d;
    }
    // A call of four seconds cut by an unplug: filed, and the lost box disables the window.
    void CallCutByUnplug(CTestDlg* d, CSimModule& m) {
        m.StreamAlaw(Tone(4 * 8000));
        m.RaiseRecordRequest();
        ASSERT_TRUE(WaitFor([&] { return m.IsRecording(); }, 10000));
        ASSERT_TRUE(WaitFor([&] { return d->m_pCapture->m_nBulkBytesRead.load() >= 200 * 64; }, 20000));
        m.Unplug();
        ASSERT_TRUE(WaitFor([d] { return d->m_bRecording == 0 && !d->m_strLastFiledPath.isEmpty(); }, 20000));
        EXPECT_TRUE(QFile::exists(d->m_strLastFiledPath));
        ASSERT_TRUE(WaitFor([d] { return !d->isEnabled(); }, 10000)) << "the lost box disables the window";
        ASSERT_NE(d->m_pCautionDlg, nullptr);
        EXPECT_TRUE(d->m_pCautionDlg->isVisible());
    }
};

TEST_F(EndToEndTest, DeviceCallIsFiledListedAndPlays) {
    for (int compress : {0, 1}) {
        SCOPED_TRACE(compress);
        SetSetting("SELECTWAVE", compress);
        CSimRig rig;
        CTestDlg::realPoll = true;
        CTestDlg* d = Open();
        ASSERT_TRUE(WaitFor([d] { return d->m_strOnline == QLatin1String("On Line"); }, 10000));

        // The telephone asks to record; three seconds of audio stream at the line's rate.
        const std::vector<std::uint8_t> alaw = Tone(3 * 8000);
        rig.Module().SetSilenceWhenIdle(false);
        rig.Module().SetFastStream(false);
        rig.Module().StreamAlaw(alaw);
        rig.Module().RaiseRecordRequest();
        ASSERT_TRUE(WaitFor([&] { return rig.Module().IsRecording(); }, 10000));
        ASSERT_TRUE(WaitFor([d] { return d->m_pSpectrum->IsRunning(); }, 5000));
        EXPECT_EQ(d->m_bRecording, 1);
        EXPECT_FALSE(d->m_btnRec->isEnabled());
        const long blocks = (long(alaw.size()) + 61) / 62;
        ASSERT_TRUE(WaitFor([&] { return d->m_pCapture->m_nBulkBytesRead.load() >= blocks * 64; }, 20000));
        ASSERT_TRUE(WaitFor(
            [&] { return d->m_pCapture->m_nRawRead.load() == d->m_pCapture->m_nRawWrite.load(); }, 5000));
        // The telephone hangs up.
        rig.Module().RaisePhoneStop();
        ASSERT_TRUE(WaitFor([d] { return d->m_bRecording == 0 && !d->m_strLastFiledPath.isEmpty(); }, 20000))
            << d->boxes.size();

        const QString path = d->m_strLastFiledPath;
        const QString name = "Unknown_20240101120000.wav";
        EXPECT_EQ(path, WaveDir() + "/" + name);
        long frames = 0;
        EXPECT_EQ(FormatOf(path, &frames),
                  SF_FORMAT_WAV | (compress ? SF_FORMAT_MS_ADPCM : SF_FORMAT_PCM_U8));
        EXPECT_NEAR(double(frames), double(alaw.size()), 62.0);
        EXPECT_EQ(d->GetQueryString("select wave_name from userlist_tbl where list_seq=1"), name);
        EXPECT_EQ(d->GetQueryString("select rec_length from userlist_tbl where list_seq=1"), "00:00:03");
        ASSERT_EQ(List()->m_rows.size(), 1u);
        EXPECT_EQ(List()->m_rows[0].waveName, name);
        EXPECT_EQ(List()->m_rows[0].length, "00:00:03");
        EXPECT_TRUE(d->m_btnRec->isEnabled());
        EXPECT_FALSE(d->m_pSpectrum->IsRunning());

        // Play it through the fake output: the spectrum moves.
        d->OnPlay();
        ASSERT_NE(d->m_pStream, nullptr);
        EXPECT_TRUE(SpectrumMoves(d));
        d->OnStop();
        dlg.reset();
        CTestDlg::realPoll = false;
        QDir(WaveDir()).removeRecursively();
        QFile::remove(dir() + "/DIZAZ.mdb");
        MakeDatabase();
    }
}

TEST_F(EndToEndTest, SoundCardCallIsFiledListedAndPlays) {
    SetSetting("mode_wave_usb", "wave");
    CTestDlg* d = Open();
    d->m_strFirstName = "Eve";
    d->m_strLastName = " Roe";
    d->OnRec();
    ASSERT_EQ(d->m_bRecording, 1);
    ASSERT_TRUE(WaitFor([d] { return d->m_edtTime->text() >= QLatin1String("00:00:02"); }, 10000));
    d->OnStop();
    const QString name = "Eve Roe_20240101120000.wav";
    ASSERT_EQ(d->m_strLastFiledPath, WaveDir() + "/" + name) << d->boxes.size();
    long frames = 0;
    EXPECT_EQ(FormatOf(d->m_strLastFiledPath, &frames), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    EXPECT_GT(frames, 8000);
    EXPECT_EQ(d->GetQueryString("select wave_name from userlist_tbl where list_seq=1"), name);
    ASSERT_EQ(List()->m_rows.size(), 1u);
    // The length shown and stored is the clock's whole seconds: within a second of the recording
    // itself, 8000 frames a second.
    const QString shown = List()->m_rows[0].length;
    EXPECT_EQ(d->GetQueryString("select rec_length from userlist_tbl where list_seq=1"), shown);
    const QTime length = QTime::fromString(shown, "HH:mm:ss");
    ASSERT_TRUE(length.isValid()) << shown.toStdString();
    EXPECT_NEAR(length.msecsSinceStartOfDay() / 1000.0, double(frames) / 8000.0, 1.0) << shown.toStdString();
    d->OnPlay();
    ASSERT_NE(d->m_pStream, nullptr);
    EXPECT_TRUE(SpectrumMoves(d));
    SaveScreenshot(d, "main_window_playing");
    d->OnStop();
}

// The module pulled and plugged in again while nobody is at the desk: a call cut by the unplug is
// filed, the box goes and the window works again when the module is back, the telephone's next
// call is recorded and filed, and a second unplug disables the window again.
TEST_F(EndToEndTest, ModuleComesBackAndEveryCallIsFiled) {
    CSimRig rig;
    CSimModule& m = rig.Module();
    CTestDlg* d = OpenOnLine(m);
    auto calls = [d] { return d->GetQueryLong("select count(*) from userlist_tbl"); };

    ASSERT_NO_FATAL_FAILURE(CallCutByUnplug(d, m));
    EXPECT_EQ(calls(), 1);

    // Plugged in again before anyone clicked OK.
    m.Plug();
    ASSERT_TRUE(WaitFor([d] { return d->m_strOnline == QLatin1String("On Line"); }, 10000));
    EXPECT_TRUE(d->isEnabled());
    EXPECT_FALSE(d->m_pCautionDlg->isVisible());

    // The telephone's next call.
    d->m_strLastFiledPath.clear();
    m.StreamAlaw(Tone(2 * 8000));
    m.RaiseRecordRequest();
    ASSERT_TRUE(WaitFor([&] { return m.IsRecording(); }, 10000));
    ASSERT_TRUE(WaitFor([&] { return d->m_pCapture->m_nBulkBytesRead.load() >= 258 * 64; }, 20000));
    m.RaisePhoneStop();
    ASSERT_TRUE(WaitFor([d] { return d->m_bRecording == 0 && !d->m_strLastFiledPath.isEmpty(); }, 20000));
    EXPECT_EQ(calls(), 2);

    // A second unplug: the same as the first.
    m.Unplug();
    ASSERT_TRUE(WaitFor([d] { return !d->isEnabled(); }, 10000));
    EXPECT_TRUE(d->m_pCautionDlg->isVisible());
    m.Plug();
    ASSERT_TRUE(WaitFor([d] { return d->isEnabled() && d->m_strOnline == QLatin1String("On Line"); }, 10000));
    EXPECT_EQ(d->GetQueryString("pragma integrity_check"), "ok");
    for (int seq : {1, 2}) {
        const QString wave =
            d->GetQueryString(QString("select wave_name from userlist_tbl where list_seq=%1").arg(seq));
        EXPECT_TRUE(QFile::exists(WaveDir() + "/" + wave)) << wave.toStdString();
    }
}

// The module pulled during a call and plugged in again while its caution box is still up; the
// telephone then asks to record and hangs up while the module still holds about a second of the
// call. That hang-up ends the call as any other: the window stops recording, the call is filed at
// once with all of its audio and nothing of the next call, and the window ends without waiting.
TEST_F(EndToEndTest, HangUpAfterTheModuleCameBackEndsItsCall) {
    CSimRig rig;
    CSimModule& m = rig.Module();
    CTestDlg* d = OpenOnLine(m);
    auto calls = [d] { return d->GetQueryLong("select count(*) from userlist_tbl"); };

    ASSERT_NO_FATAL_FAILURE(CallCutByUnplug(d, m));
    // Plugged in again, and the telephone asks at once: the box may still be up.
    d->m_strLastFiledPath.clear();
    m.Plug();
    m.StreamAlaw(Tone(3 * 8000));
    m.RaiseRecordRequest();
    ASSERT_TRUE(WaitFor([&] { return m.IsRecording() && d->m_bRecording == 1; }, 10000));
    ASSERT_TRUE(WaitFor([&] { return m.QueuedSamples() <= 8000; }, 20000));
    m.RaisePhoneStop();
    ASSERT_TRUE(WaitFor([d] { return d->m_bRecording == 0 && !d->m_strLastFiledPath.isEmpty(); }, 20000))
        << "the hang-up did not end the call";
    EXPECT_EQ(calls(), 2);
    const QString second = d->m_strLastFiledPath;
    long frames = 0;
    ASSERT_EQ(FormatOf(second, &frames), SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
    EXPECT_NEAR(double(frames), 3 * 8000.0, 2 * 62.0) << "the whole call, and nothing after it";
    EXPECT_TRUE(d->m_btnRec->isEnabled());

    // The next call is filed on its own; the one before keeps its file as it was.
    const QByteArray before = ReadFile(second);
    d->m_strLastFiledPath.clear();
    m.StreamAlaw(Tone(2 * 8000));
    m.RaiseRecordRequest();
    ASSERT_TRUE(WaitFor([&] { return m.IsRecording(); }, 10000));
    ASSERT_TRUE(WaitFor([&] { return m.QueuedSamples() == 0; }, 20000));
    m.RaisePhoneStop();
    ASSERT_TRUE(WaitFor([d] { return d->m_bRecording == 0 && !d->m_strLastFiledPath.isEmpty(); }, 20000));
    EXPECT_EQ(calls(), 3);
    EXPECT_EQ(ReadFile(second), before);
    EXPECT_EQ(d->GetQueryString("pragma integrity_check"), "ok");
    dlg.reset();
}

// The program killed during a call, recording from the module and from the sound card: the next
// start keeps all that was recorded as Unfiled_<date and time>.wav and names it in a box, before
// any call can write over it; no call record points at nothing, and the database is whole.
TEST_F(EndToEndTest, CallOfAKilledProgramIsKeptAtTheNextStart) {
    QTemporaryDir scratch;
    const QString alaw = scratch.path() + "/call.alaw";
    {
        QFile f(alaw);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const std::vector<std::uint8_t> tone = Tone(20 * 8000);
        f.write(reinterpret_cast<const char*>(tone.data()), qint64(tone.size()));
    }
    const struct {
        const char* mode;
        QStringList arguments;
        const char* temporary;
        int frameBytes;
        int format;
    } cases[] = {
        {"module", {"--alaw", alaw}, "tmpWave.hax", 1, SF_FORMAT_WAV | SF_FORMAT_PCM_U8},
        {"sound card", {"--sound", "20"}, "tmpSound.hax", 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const QString temporary = WaveDir() + "/" + c.temporary;
        {
            QProcess program;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("KSW_REGISTRY_DIR", scratch.path() + "/settings");
            env.insert("QT_QPA_PLATFORM", "offscreen");
            program.setProcessEnvironment(env);
            program.start(SIMCALL_PATH, QStringList{"--program", "--folder", dir()} + c.arguments);
            ASSERT_TRUE(program.waitForStarted(10000));
            // 4.5 s into the call.
            const qint64 bytes = 44 + qint64(4.5 * 8000) * c.frameBytes;
            ASSERT_TRUE(WaitFor([&] { return QFileInfo(temporary).size() >= bytes; }, 30000))
                << program.readAllStandardError().toStdString();
            program.kill();
            ASSERT_TRUE(program.waitForFinished(10000));
        }
        const QByteArray left = ReadFile(temporary);
        ASSERT_GE(left.size(), 44 + 4.5 * 8000 * c.frameBytes);
        const QByteArray recorded = left.mid(44, (left.size() - 44) / c.frameBytes * c.frameBytes);

        CTestDlg* d = Open();
        const QStringList kept = QDir(WaveDir()).entryList({"Unfiled_*"}, QDir::Files);
        ASSERT_EQ(kept.size(), 1) << kept.join(' ').toStdString();
        EXPECT_TRUE(QRegularExpression("^Unfiled_[0-9]{14}\\.wav$").match(kept[0]).hasMatch())
            << kept[0].toStdString();
        const QString path = WaveDir() + "/" + kept[0];
        ASSERT_EQ(d->boxes.size(), 1u);
        EXPECT_EQ(d->boxes[0].text,
                  "The program ended during a call (a crash, a power failure or a kill). What was "
                  "recorded of that call was kept as:\n" +
                      path);
        long frames = 0;
        EXPECT_EQ(FormatOf(path, &frames), c.format);
        EXPECT_EQ(frames, recorded.size() / c.frameBytes);
        EXPECT_EQ(ReadFile(path).mid(44), recorded);
        EXPECT_FALSE(QFileInfo::exists(temporary));
        EXPECT_EQ(d->GetQueryString("pragma integrity_check"), "ok");
        EXPECT_EQ(d->GetQueryLong("select count(*) from userlist_tbl"), 0);
        dlg.reset();
        // Told once: the next start finds nothing left.
        d = Open();
        EXPECT_TRUE(d->boxes.empty());
        dlg.reset();
        QFile::remove(path);
    }
}

// The poll thread's warning is shown from the event loop; one that comes due while the window
// ends is dropped, or the end would wait for someone to click it.
TEST_F(EndToEndTest, AWarningThatComesDueWhileTheWindowEndsIsDropped) {
    CSimRig rig;
    CTestDlg::realPoll = true;
    CTestDlg* d = Open();
    ASSERT_TRUE(WaitFor([d] { return d->m_strOnline == QLatin1String("On Line"); }, 10000));
    std::thread([d] { d->m_pLink->ShowSystemWarning("Caution", "shown"); }).join();
    ASSERT_TRUE(WaitFor([&] { return !systemBoxes.empty(); }));
    EXPECT_EQ(systemBoxes, std::vector<QString>{"Caution|shown"});
    std::thread([d] { d->m_pLink->ShowSystemWarning("Caution", "during the end"); }).join();
    dlg.reset();
    EXPECT_EQ(systemBoxes, std::vector<QString>{"Caution|shown"});
}

// The telephone asks while a recording plays: the module is told no, and the log says so.
TEST_F(EndToEndTest, RecordRequestWhilePlayingIsRefusedToTheModule) {
    CSimRig rig;
    CTestDlg::realPoll = true;
    CTestDlg* d = Open();
    ASSERT_TRUE(WaitFor([d] { return d->m_strOnline == QLatin1String("On Line"); }, 10000));
    d->m_bPlaying = 1;
    rig.Module().ClearCommands();
    rig.Module().RaiseRecordRequest();
    int answer = -1;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const auto& c : rig.Module().Commands())
                if (c.size() > 3 && c[1] == 0x15) answer = c[3];
            return answer >= 0;
        },
        10000));
    EXPECT_EQ(answer, 0);
    EXPECT_FALSE(rig.Module().IsRecording());
    d->m_bPlaying = 0;
}
