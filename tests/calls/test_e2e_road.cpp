// The main road with the real call panes: a call from the simulated module, with the caller's
// number sent first, is filed in the wave folder and userlist_tbl and shows once in the call list.
#include "device/CallCapture.h"
#include "device/DeviceLink.h"
#include "tests/calls/callfixture.h"
#include "tests/mainwnd/fakesound.h"
#include "tests/sim/SimRig.h"

#include <QDir>
#include <QFileInfo>
#include <sndfile.h>

namespace {

// Takes a call through capture, filing and listing, then checks that the database row, the sound
// file and the list row agree. The first test lets the simulated module announce a number, stream
// sound and ask for recording, once for each SELECTWAVE setting. The second starts and stops by
// hand in wave mode and expects nothing to be filed. Polling is a static switch, turned on before
// the panes open and off once the window is gone.
class MainRoadTest : public CallPanesTest {
protected:
    void SetUp() override {
        CallPanesTest::SetUp();
        MakeDatabase();
        InstallFakeSoundOutput();
        // Record asks the sound input for its format in both modes.
        WaveInSetDriver(std::make_shared<CFakeWaveIn>());
    }
    void TearDown() override {
        // The window goes before the sound drivers it may still be using. A failed ASSERT skips
        // the clean-up at the end of the test, so the static poll switch is put back here as well.
        dlg.reset();
        CTestDlg::realPoll = false;
        RemoveFakeSoundOutput();
        WaveInSetDriver(nullptr);
        CallPanesTest::TearDown();
    }
};

TEST_F(MainRoadTest, KnownCallerIsFiledAndListedOnce) {
    for (int compress : {0, 1}) {
        SCOPED_TRACE(compress);
        SetSetting("SELECTWAVE", compress);
        CSimRig rig;
        CTestDlg::realPoll = true;
        OpenPanes();
        dlg->m_pDB->Execute("insert into address_tbl (user_seq,user_fname,user_lname,user_tel) "
                            "values (1,'Jo|hn',' O''Neil','0301234')");
        ASSERT_TRUE(WaitFor([&] { return dlg->m_strOnline == QLatin1String("On Line"); }, 30000));
        WaitLoaded(); // the start-up load may still be running on a busy machine
        // The database is made once in SetUp, so the second pass still holds the call filed by the
        // first; counting from here asks for exactly one more row.
        const int before = list->GetItemCount();

        rig.Module().RaiseCallerNumber("0301234");
        ASSERT_TRUE(WaitFor([&] { return dlg->GetItemText(IDC_NAME) == "Jo|hn O'Neil"; }, 5000));
        // Three seconds at 8000 one-byte samples a second, which is where the expected 00:00:03
        // comes from.
        std::vector<std::uint8_t> alaw(3 * 8000);
        for (size_t i = 0; i < alaw.size(); ++i) alaw[i] = std::uint8_t((i * 37) & 0xFF);
        rig.Module().SetSilenceWhenIdle(false);
        rig.Module().SetFastStream(false);
        rig.Module().StreamAlaw(alaw);
        rig.Module().RaiseRecordRequest();
        ASSERT_TRUE(WaitFor([&] { return rig.Module().IsRecording(); }, 30000))
            << (dlg->boxes.empty() ? std::string("no box") : dlg->boxes.back().text.toStdString());
        // Rounded up: 24000 bytes in blocks of 62 give (24000 + 61) / 62 = 388, and with 64
        // counted for each block the wait ends at 24832.
        const long blocks = (long(alaw.size()) + 61) / 62;
        ASSERT_TRUE(WaitFor([&] { return dlg->m_pCapture->m_nBulkBytesRead.load() >= blocks * 64; }, 60000));
        // What was captured must also be consumed before the phone stop, or the end of the sound
        // could be missing from the file.
        ASSERT_TRUE(WaitFor([&] { return dlg->m_pCapture->m_nRawRead.load() == dlg->m_pCapture->m_nRawWrite.load(); }));
        rig.Module().RaisePhoneStop();
        ASSERT_TRUE(WaitFor([&] { return dlg->m_bRecording == 0 && list->GetItemCount() == before + 1; }, 60000))
            << "filed " << dlg->m_strLastFiledPath.toStdString() << " loading " << list->IsLoading()
            << " recording " << dlg->m_bRecording << " rows " << list->GetItemCount() << " calls " << Count()
            << " box " << (dlg->boxes.empty() ? std::string("none") : dlg->boxes.back().text.toStdString());

        // The file: <first><last>_YYYYMMDDhhmmss.wav, "|" as "@()@!@", in the wave folder.
        const QString wave = Field("select wave_name from userlist_tbl where phone_num='0301234' order by list_seq desc");
        EXPECT_TRUE(QRegularExpression("^Jo@\\(\\)@!@hn O'Neil_\\d{14}\\.wav$").match(wave).hasMatch())
            << wave.toStdString();
        const QString path = dlg->GetWaveDir() + "/" + wave;
        // Zeroed because libsndfile wants format 0 when it opens a WAV file for reading. The name
        // hides the fixture's info pane within this pass.
        SF_INFO info{};
        SNDFILE* f = sf_open(path.toUtf8().constData(), SFM_READ, &info);
        ASSERT_NE(f, nullptr);
        sf_close(f);
        EXPECT_EQ(info.format, SF_FORMAT_WAV | (compress ? SF_FORMAT_MS_ADPCM : SF_FORMAT_PCM_U8));
        // The record and the row.
        EXPECT_EQ(Field("select rec_length from userlist_tbl where wave_name='" + EscapeForDb(wave) + "'"),
                  "00:00:03");
        EXPECT_EQ(Field("select user_fname from userlist_tbl where wave_name='" + EscapeForDb(wave) + "'"),
                  "Jo@()@!@hn");
        EXPECT_EQ(list->GetWaveName(0), wave);
        EXPECT_EQ(list->GetCellByColumnName(0, "First Name"), "Jo|hn");
        EXPECT_EQ(list->GetCellByColumnName(0, "Length"), "00:00:03");
        EXPECT_EQ(list->GetCellByColumnName(0, "Phone Number"), "0301234");
        EXPECT_EQ(Column("SEQ").count(list->GetCellByColumnName(0, "SEQ")), 1) << "listed exactly once";
        SaveScreenshot(dlg.get(), compress ? "main_road_adpcm" : "main_road_pcm");
        // Destroyed while the simulated module still exists; rig itself goes at the end of the
        // pass.
        dlg.reset();
        CTestDlg::realPoll = false;
    }
}

} // namespace

namespace {

TEST_F(MainRoadTest, RecordingUnderASecondLeavesNoCallRecord) {
    SetSetting("mode_wave_usb", "wave");
    OpenPanes();
    WaitLoaded(); // the start-up load holds the window while it runs
    dlg->OnRec();
    ASSERT_EQ(dlg->m_bRecording, 1) << (dlg->boxes.empty() ? std::string("no box") : dlg->boxes.back().text.toStdString());
    // Stopped straight after the start, so less than a second of sound has come in.
    dlg->OnStop();
    EXPECT_EQ(Count(), 0) << "no record may point at a recording that was not stored";
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_TRUE(dlg->m_btnRec->isEnabled());
}

} // namespace
