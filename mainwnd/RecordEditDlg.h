#pragma once
// The frame the record edit dialogs share: a group of labelled edits (the memo last and tallest),
// Update and Close stacked at the top right, the program background, the edit font and the
// language texts. The dialogs add what they load and write.
#include <QDialog>
#include <QFont>
#include <QString>
#include <map>
#include <vector>

class CFlatButton;
class CMainDlg;
class QGroupBox;
class QLabel;

class CRecordEditDlg : public QDialog {
    Q_OBJECT
public:
    struct Field {
        int editId;
        int labelId;
        const char* labelKey;  // language key of the label
        const char* labelText; // the template's English caption
        int maxLength;         // 0: no limit
        bool memo = false;
    };
    // What Enter does outside the memo: nothing, or what Update does. It never discards an edit.
    enum class EnterKey { Ignore, Update };

    CRecordEditDlg(CMainDlg* main, QWidget* parent, const std::vector<Field>& fields, int updateId,
                   int closeId, const char* titleKey, const QString& title, EnterKey enter);

    QString GetItemText(int id) const;
    void SetItemText(int id, const QString& text);
    void SetReadOnly(int id, bool readOnly);
    bool IsReadOnly(int id) const;
    QWidget* Item(int id) const;
    // Language 1 English, 2 the local language.
    virtual void SetLanguage(int language);

    CMainDlg* m_pMain;
    QFont m_Font;
    QString m_strLanguage;

protected:
    virtual void OnUpdate() = 0;
    // Sends the close to the dialog: it ends without saving.
    void OnCloseButton();
    // The non-flat look of the buttons and the edit font on every edit.
    void PrepareControls();
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

    std::vector<Field> m_fields;
    std::map<int, QWidget*> m_items;
    CFlatButton* m_btnUpdate = nullptr;
    CFlatButton* m_btnClose = nullptr;
    QGroupBox* m_grpFields = nullptr;

private:
    const char* m_pszTitleKey;
    EnterKey m_enter;
};
