#pragma once
// A page of the options dialog: a child window that re-applies its texts when it is shown and
// the main window's language changed.
#include <QWidget>

class CLangFile;
class CMainDlg;

class COptionPage : public QWidget {
    Q_OBJECT
public:
    COptionPage(CMainDlg* main, QWidget* parent);
    CMainDlg* Main() const { return m_pMain; }
    // Applies the texts of the main window's current language when they differ from the last ones.
    void ApplyLanguageIfChanged();

protected:
    virtual void SetLanguage(CLangFile& lang) = 0;
    void showEvent(QShowEvent* e) override;
    // Enter and Escape on a page do nothing unless the page has a default button.
    void keyPressEvent(QKeyEvent* e) override;

    CMainDlg* m_pMain;
    QString m_strLanguage;
};
