#pragma once
// Stand-in call panes for running the main window without the call-record panes: the details
// page files the call record as the program does, the list keeps its rows in memory.
#include "mainwnd/MainDlg.h"

#include <QMap>
#include <vector>

class CSimCallInfoPane : public CCallInfoPaneBase {
public:
    explicit CSimCallInfoPane(CMainDlg* main) : CCallInfoPaneBase(main), m_pMain(main) {}
    QString InsertNewCall() override;
    void Clear() override {}
    void SetLanguage(int) override {}
    QString GetItemText(int id) override { return m_texts.value(id); }
    void SetItemText(int id, const QString& text, int) override { m_texts[id] = text; }
    void SetCheck(int, int) override {}
    void OnDelete() override {}

private:
    CMainDlg* m_pMain;
    QMap<int, QString> m_texts;
};

class CSimCallListPane : public CCallListPaneBase {
public:
    using CCallListPaneBase::CCallListPaneBase;
    struct Row {
        int seq;
        QString first, last, phone, wave, length;
    };
    void Refresh(const QString&) override {}
    bool IsLoading() const override { return false; }
    void ShowCall(int row) override { m_nShownRow = row; }
    void SelectRow(int) override {}
    void AddRow(int listSeq, const QString& firstName, const QString& lastName, const QString&,
                const QString& phone, const QString&, const QString&, const QString& waveName, const QString&,
                const QString& length) override {
        m_rows.insert(m_rows.begin(), Row{listSeq, firstName, lastName, phone, waveName, length});
    }
    void SaveColumnWidths() override {}
    void SetLanguage(int) override {}
    int GetItemCount() const override { return int(m_rows.size()); }
    QString GetCellByColumnName(int row, const QString& name) const override;
    QString GetWaveName(int row) const override {
        return row >= 0 && row < GetItemCount() ? m_rows[size_t(row)].wave : QString();
    }
    std::vector<Row> m_rows;
};

// Sets the main window's pane factories to the stand-ins.
void UseSimCallPanes();
