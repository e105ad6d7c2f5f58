#pragma once
// The program's own message box: a picture, a centred text and one or two buttons.
#include <QDialog>

class QLabel;
class QPushButton;

class CMsgBoxDlg : public QDialog {
    Q_OBJECT
public:
    enum { IDD = 204, IDC_TEXT = 1107, IDC_QUESTION = 1005, IDC_ERROR = 1006, IDC_WARNING = 1007,
           IDC_SINGLE_OK = 1010 };

    explicit CMsgBoxDlg(QWidget* parent);
    void SetMessage(int type, const QString& caption, const QString& text);
    int DoModal();

    // Text rectangle for a text of the given length in bytes.
    static QRect TextRect(int lengthInBytes);

    int m_nType = 0;
    QString m_strCaption;
    QString m_strText;
    QPushButton* m_btnCancel;
    QPushButton* m_btnOk;
    QPushButton* m_btnSingleOk;
    QLabel* m_picWarning;
    QLabel* m_picError;
    QLabel* m_picQuestion;
    QLabel* m_text;

protected:
    void showEvent(QShowEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void OnInitDialog();
    void OnSingleOk();
};

// The box's pictures, 36 x 36 on the dialog background: 216 warning, 217 error, 218 information,
// 219 question.
QPixmap MsgBoxBitmap(int id);
