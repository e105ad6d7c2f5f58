/*
 * Stands in for the call panes and sound hardware so that the main window's transport can be
 * tested without devices. The fixture's setup registers fake drivers and pane factories, which a
 * window created later picks up. Tests then drive timers by hand, write tone files and query the
 * database through that window. An environment at the end keeps fake sound output in place for the
 * whole run.
 */
#include "tests/mainwnd/transportfixture.h"

#include "app/MTDao.h"
#include "app/RecordRules.h"
#include "app/TextUtil.h"
#include "device/WaveFileWriter.h"

#include <cmath>

QString CFakeCallInfoPane::InsertNewCall() {
    const QDateTime now = m_when;
    // The placeholder is used only when both names are blank; it goes into the window's own field,
    // so the record and the generated file name agree.
    if (m_pMain->m_strFirstName.trimmed().isEmpty() && m_pMain->m_strLastName.trimmed().isEmpty())
        m_pMain->m_strFirstName = "Unknown";
    CCallRecord call;
    // New calls go after the highest sequence number: 41 in the table gives 42.
    call.listSeq = int(m_pMain->GetQueryLong("select max(list_seq) from userlist_tbl") + 1);
    call.firstName = m_pMain->m_strFirstName;
    call.lastName = m_pMain->m_strLastName;
    call.cfgCode = "00";
    call.phone = m_pMain->m_edtNumber->text();
    call.subject = "subject";
    call.memo = "memo";
    call.waveName = m_strForcedName.isEmpty()
                        ? CCallRecord::FileNameFor(m_pMain->m_strFirstName, m_pMain->m_strLastName, now,
                                                   FileNameLimit(m_pMain->GetWaveDir()))
                        : m_strForcedName;
    call.writeDate = now.toString("yyyy-MM-dd HH:mm:ss");
    call.length = m_pMain->m_edtTime->text();
    m_pMain->m_CallFiler.Insert(call);
    ++m_nInserted;
    return call.waveName;
}

QString CFakeCallListPane::GetCellByColumnName(int row, const QString& name) const {
    // A row out of range reads as an empty string, just like an unknown column name.
    if (row < 0 || row >= GetItemCount()) return QString();
    const CCallRecord& r = m_rows[size_t(row)];
    if (name == "SEQ") return QString::number(r.listSeq);
    if (name == "First Name") return r.firstName;
    if (name == "Last Name") return r.lastName;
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
    // The window goes first, while the fakes it may still use are in place.
    dlg.reset();
    PaneFactory().callInfo = nullptr;
    PaneFactory().callList = nullptr;
    WaveInSetDriver(nullptr);
    // Reinstalled rather than removed, so later tests stay off the real output.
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
    // Unsigned 8-bit silence is 128, so the 700 Hz tone swings between 48 and 208. At one byte per
    // sample, 0.5 seconds gives 4000 bytes.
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
// Registered during static initialisation, before the tests run; googletest takes ownership and
// deletes the object.
[[maybe_unused]] ::testing::Environment* const g_fakeSound =
    ::testing::AddGlobalTestEnvironment(new FakeSoundEnvironment);
} // namespace
