#pragma once
// A main window with small call panes that file call records as the program does, a fake sound
// output and a fake sound-card input.
#include "tests/mainwnd/fakesound.h"
#include "tests/mainwnd/mainfixture.h"

#include <QDateTime>
#include <QStringList>

// The call-details page: inserts the call record from the window's caller data.
class CFakeCallInfoPane : public CCallInfoPaneBase {
public:
    explicit CFakeCallInfoPane(CMainDlg* main) : CCallInfoPaneBase(main), m_pMain(main) {}
    QString InsertNewCall() override;
    void Clear() override {}
    void SetLanguage(int) override {}
    QString GetItemText(int id) override { return m_texts.value(id); }
    void SetItemText(int id, const QString& text, int enable) override {
        m_texts[id] = text;
        m_enabled[id] = enable;
    }
    void SetCheck(int id, int state) override { m_checks[id] = state; }
    void OnDelete() override {}
    CMainDlg* m_pMain;
    QMap<int, QString> m_texts;
    QMap<int, int> m_enabled;
    QMap<int, int> m_checks;
    // A name to hand out instead of the built one (tests of clashing names).
    QString m_strForcedName;
    // When the call is filed: one fixed moment, so that the tests state the file names in full.
    QDateTime m_when{QDate(2024, 1, 1), QTime(12, 0, 0)};
    int m_nInserted = 0;
};

// The call list: rows in memory.
class CFakeCallListPane : public CCallListPaneBase {
public:
    using CCallListPaneBase::CCallListPaneBase;
    void Refresh(const QString&) override {}
    bool IsLoading() const override { return false; }
    void ShowCall(int row) override { m_nShownRow = row; }
    void SelectRow(int row) override { m_nSelected = row; }
    void AddRow(const CCallRecord& call) override { m_rows.insert(m_rows.begin(), call); }
    void SaveColumnWidths() override {}
    void SetLanguage(int) override {}
    int GetItemCount() const override { return int(m_rows.size()); }
    QString GetCellByColumnName(int row, const QString& name) const override;
    QString GetWaveName(int row) const override {
        return row >= 0 && row < GetItemCount() ? m_rows[size_t(row)].waveName : QString();
    }
    std::vector<CCallRecord> m_rows;
    int m_nSelected = -1;
};

class TransportTest : public MainWindowTest {
protected:
    void SetUp() override;
    void TearDown() override;
    CFakeCallInfoPane* Info() { return static_cast<CFakeCallInfoPane*>(dlg->m_pCallInfoPage); }
    CFakeCallListPane* List() { return static_cast<CFakeCallListPane*>(dlg->m_pCallListPage); }
    QString WaveDir() const { return dir() + "/Wave"; }
    // Runs the record clock by hand.
    void Tick(UINT timer, int times = 1);
    // A recording of 8-bit PCM at 8000 Hz, `seconds` long, with a tone.
    static void WritePcmWave(const QString& path, double seconds);
    QString DbString(const QString& sql);

    std::shared_ptr<CFakeWaveIn> m_pWaveIn;
};
