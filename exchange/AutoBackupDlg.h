#pragma once
// The automatic-backup dialog: weekly on a weekday or every one to twelve months.
#include <QDateTime>
#include <QDialog>
#include <QLocale>
#include <functional>

class CMainDlg;
class CFlatButton;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

class CAutoBackupDlg : public QDialog {
    Q_OBJECT
public:
    enum {
        IDD = 192,
        IDC_WEEKLY = 1097,
        IDC_MONTHLY = 1099,
        IDC_WEEKDAY = 1011,
        IDC_WEEK_HOUR = 1277,
        IDC_MONTHS = 1278,
        IDC_MONTH_DAY = 1279,
        IDC_MONTH_HOUR = 1282,
        IDC_NEXT_DATE = 1003,
        IDC_OK = 1144,
        IDC_CANCEL = 1145,
    };
    explicit CAutoBackupDlg(CMainDlg* main);

    void OnWeekly();
    void OnMonthly();
    // Stores the schedule of the chosen kind as of `now` (invalid: the clock's time) and closes.
    void OnOK(const QDateTime& now = QDateTime());
    // The text 1003 shows for the moment a backup runs, as the program writes dates (the locale's
    // short format with a four-digit year and seconds).
    static QString NextDateText(const QDateTime& when, const QLocale& locale = QLocale::system());
    // The moment OK would store for the choices as they stand.
    QDateTime ChosenDate(const QDateTime& now) const;
    // Shows ChosenDate in 1003: every change of the choices is shown at once.
    void ShowChosenDate();
    // Shows text in 1003 from its start, the field as wide as the text needs where there is room.
    void ShowNextText(const QString& text);

    // The clock the choices count from (tests set their own).
    std::function<QDateTime()> m_fnNow = [] { return QDateTime::currentDateTime(); };

    int m_nKind = 1;
    QString m_strLanguage;
    // Shown for a stored schedule that holds no backup date.
    QString m_strNotScheduled = "Not scheduled";

    QRadioButton* m_rdoWeekly;
    QRadioButton* m_rdoMonthly;
    QComboBox* m_cmbWeekday;
    QComboBox* m_cmbWeekHour;
    QComboBox* m_cmbMonths;
    QComboBox* m_cmbMonthDay;
    QComboBox* m_cmbMonthHour;
    QLineEdit* m_edtNext;
    CFlatButton* m_btnOk;
    CFlatButton* m_btnCancel;
    QGroupBox* m_grpPeriod; // 1141
    QLabel* m_lblDayOfWeek; // 1142
    QLabel* m_lblEvery;     // 1143
    QLabel* m_lblHour;      // 1280 (hidden)
    QLabel* m_lblDay;       // 1281 (hidden)
    QLabel* m_lblMonths;    // 1283
    QLabel* m_lblNext;      // 1286

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void OnInitDialog();
    void ApplyLanguage();
    CMainDlg* m_pMain;
};
