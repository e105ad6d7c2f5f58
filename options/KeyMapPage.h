#pragma once
// Key Map: the fifteen hot-key bindings, a new key, Remove and Default (from Hot.cfg).
#include "options/OptionPage.h"

class CMainDlg;

#include <QLineEdit>

class QLabel;
class CFlatButton;
class CSortListCtrl;

// The hot-key control: shows and keeps the last combination pressed in it.
class CHotKeyCtrl : public QLineEdit {
    Q_OBJECT
public:
    explicit CHotKeyCtrl(QWidget* parent);
    void SetHotKey(Qt::KeyboardModifiers modifiers, int qtKey);
    Qt::KeyboardModifiers Modifiers() const { return m_modifiers; }
    int Key() const { return m_nKey; }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    bool event(QEvent* e) override;

private:
    Qt::KeyboardModifiers m_modifiers;
    int m_nKey = 0;
};

class CKeyMapPage : public COptionPage {
    Q_OBJECT
public:
    enum { IDD = 235, IDC_KEY_LIST = 1009, COL_SEQ = 0, COL_NAME = 1, COL_KEY = 2 };
    CKeyMapPage(CMainDlg* main, CFoundation& foundation, CUserNotice& notice, QWidget* parent);

    void OnItemClick(int row);
    void OnAssign();
    void OnRemove();
    void OnDefault();
    // On the options dialog's OK: every row's key text into KEY_ + its name.
    bool SaveHotKeys();

    CSortListCtrl* m_pList;
    CHotKeyCtrl* m_pHotKey;
    CFlatButton *m_btnAssign, *m_btnRemove, *m_btnDefault;
    int m_nSelected = 0;

protected:
    void SetLanguage(CLangFile& lang) override;

private:
    void FillFromSettings();
    void OnCellEdited(int row, int column);
    QLabel* m_stcNewKey;
    QString m_strCellBefore;
    // The window whose hot keys go when a key is removed.
    CMainDlg* m_pMain;
};
