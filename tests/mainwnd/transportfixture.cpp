#include "tests/mainwnd/transportfixture.h"

#include "app/MTDao.h"
#include "app/RecordRules.h"
#include "app/TextUtil.h"
#include "device/WaveFileWriter.h"

#include <cmath>

QString CFakeCallInfoPane::InsertNewCall() {
    const QDateTime now = m_when;
    if (m_pMain->m_strFirstName.trimmed().isEmpty() && m_pMain->m_strLastName.trimmed().isEmpty())
        m_pMain->m_strFirstName = "Unknown";
    QString name = (m_pMain->m_strFirstName + m_pMain->m_strLastName).trimmed();
    const QString fileName = m_strForcedName.isEmpty()
                                 ? RecordingFileName(name, now, FileNameLimit(m_pMain->GetWaveDir()))
                                 : m_strForcedName;
    const long seq = m_pMain->GetQueryLong("select max(list_seq) from userlist_tbl") + 1;
    m_pMain->m_pDB->Execute(
        QString("INSERT INTO userlist_tbl (list_seq, user_fname, user_lname, cfg_code, phone_num, "
                "call_subject, call_memo, wave_name, write_date, rec_length) VALUES "
                "(%1,'%2','%3','00','%4','subject','memo','%5','%6','%7')")
            .arg(seq)
            .arg(EscapeForDb(m_pMain->m_strFirstName), EscapeForDb(m_pMain->m_strLastName),
                 EscapeForDb(m_pMain->GetItemText(IDC_NUMBER)), EscapeForDb(fileName),
                 now.toString("yyyy-MM-dd HH:mm:ss"), m_pMain->GetItemText(IDC_TIME)));
    m_nLastInsertedSeq = int(seq);
    ++m_nInserted;
    return fileName;
}

QString CFakeCallListPane::GetCellByColumnName(int row, const QString& name) const {
    if (row < 0 || row >= GetItemCount()) return QString();
    const Row& r = m_rows[size_t(row)];
    if (name == "SEQ") return QString::number(r.seq);
    if (name == "First Name") return r.first;
    if (name == "Last Name") return r.last;
    if (name == "Phone Number") return r.phone;
    if (name == "Length") return r.length;
    return QString();
}

void TransportTest::SetUp() {
    MainWindowTest::SetUp();
    InstallFakeSoundOutput(8);
    m_pWaveIn = std::make_shared<CFakeWaveIn>();
    WaveInSetDriver(m_pWaveIn);
    PaneFactory().callInfo = [](CMainDlg* d) { return new CFakeCallInfoPane(d); };
    PaneFactory().callList = [](CMainDlg* d) { return new CFakeCallListPane(d); };
}

void TransportTest::TearDown() {
    dlg.reset();
    PaneFactory().callInfo = nullptr;
    PaneFactory().callList = nullptr;
    WaveInSetDriver(nullptr);
    InstallFakeSoundOutput(8);
    MainWindowTest::TearDown();
}

void TransportTest::Tick(UINT timer, int times) {
    for (int i = 0; i < times; ++i)
        dlg->OnTimer(timer);
}

void TransportTest::WritePcmWave(const QString& path, double seconds) {
    const int n = int(seconds * 8000);
    QByteArray pcm(n, '\0');
    for (int i = 0; i < n; ++i)
        pcm[i] = char(128 + int(80 * std::sin(2 * M_PI * 700 * i / 8000.0)));
    const QFileInfo info(path);
    CWaveFileWriter w;
    w.Open(info.absolutePath(), info.fileName());
    w.SetFormat(1, 8000, 8);
    w.WriteHeader(DWORD(n));
    w.Write(pcm.constData(), unsigned(n));
    w.Close();
}

QString TransportTest::DbString(const QString& sql) {
    return dlg->GetQueryString(sql);
}

namespace {
// No test of the main window touches the machine's sound output.
class FakeSoundEnvironment : public ::testing::Environment {
public:
    void SetUp() override { InstallFakeSoundOutput(8); }
    void TearDown() override { RemoveFakeSoundOutput(); }
};
[[maybe_unused]] ::testing::Environment* const g_fakeSound =
    ::testing::AddGlobalTestEnvironment(new FakeSoundEnvironment);
} // namespace
