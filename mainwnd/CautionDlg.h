#pragma once
// The modeless caution box: a picture, a text and OK, used for a lost device connection and for
// an e-mail address the program cannot use.
#include <QDialog>
#include <QPointer>

class QLabel;
class CFlatButton;

class CCautionDlg : public QDialog {
    Q_OBJECT
public:
    // The window is made at once. The owner (the main window) is enabled again when the box goes.
    explicit CCautionDlg(QWidget* owner);
    ~CCautionDlg() override;

    void SetMessage(int type, const QString& caption, const QString& text);
    // The "#:DRIVERNOTMESSAGE" text of that language, into the message table and the box.
    void LoadDriverMissingText(int language);
    // Text rectangle for a text of that length in bytes, for the box's width.
    static QRect TextRect(int lengthInBytes);

    QString m_strCaption = "Caution";
    QString m_strText;
    QLabel* m_picQuestion;
    QLabel* m_picError;
    QLabel* m_picWarning;
    QLabel* m_text;
    CFlatButton* m_btnOk;
    CFlatButton* m_btnCancel;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void OnInitDialog();
    void LayoutForText();

    QPointer<QWidget> m_pOwner;
};
