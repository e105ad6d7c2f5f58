/*
 * Lets the user choose a weekly or monthly automatic backup, shows when the next one falls, and
 * keeps the choice in the registry. Opening the dialog loads the stored schedule into the boxes.
 * After that, a changed choice gives a new date worked out from the boxes and the current time,
 * and OK works it out once more and stores it with its type and period. The kind, 0 for weekly and
 * 1 for monthly, decides which boxes count and which stored date is used.
 */
#include "exchange/AutoBackupDlg.h"

#include "app/DateText.h"
#include "app/DialogBack.h"
#include "app/LangFile.h"
#include "app/Registry.h"
#include "controls/FlatButton.h"
#include "controls/WidgetText.h"
#include "controls/ctlsys.h"
#include "exchange/BackupSchedule.h"
#include "mainwnd/MainDlg.h"

#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>

#include <algorithm>

namespace {

// Loading and storing both open the key here, so they stay on the same one. When it cannot be
// opened, loading goes on with the defaults: monthly, with a period of 1.
bool OpenKey(CRegistry& reg) {
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    return reg.SetKey("SOFTWARE\\KSW", TRUE);
}

// An entry's index is its number minus from. In the months box, which starts at 1, index 2 reads
// "3"; in an hour box index and hour are equal.
QComboBox* NumberBox(QWidget* parent, const char* name, int from, int to) {
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    for (int i = from; i <= to; ++i)
        box->addItem(QString::number(i));
    return box;
}

// The order carries meaning: the schedule functions count weekdays from 1, and the dialog converts
// by adding or subtracting 1, so Sunday at index 0 is day 1 and Saturday at index 6 is day 7.
const char* const kWeekdayKeys[7] = {"#:autobackup_Sunday_text",   "#:autobackup_Monday_text",
                                     "#:autobackup_Tuesday_text",  "#:autobackup_Wednesday_text",
                                     "#:autobackup_Thursday_text", "#:autobackup_Friday_text",
                                     "#:autobackup_Saturday_text"};

} // namespace

// Builds the controls, loads the stored schedule, and only then connects the boxes. The group box
// is a sibling of the controls inside its frame, not their parent; being created first, it lies
// beneath them and does not cover them.
CAutoBackupDlg::CAutoBackupDlg(CMainDlg* main) : QDialog(main), m_pMain(main) {
    setObjectName("CAutoBackupDlg");
    setModal(true);
    setWindowTitle("Auto Backup");
    SetDialogBackground(this, kDialogBack, DialogText::Black);
    m_grpPeriod = new QGroupBox(this);
    m_rdoWeekly = new QRadioButton("Every Week", this);
    m_rdoWeekly->setObjectName("IDC_WEEKLY");
    m_rdoMonthly = new QRadioButton("Month", this);
    m_rdoMonthly->setObjectName("IDC_MONTHLY");
    m_lblDayOfWeek = new QLabel(this);
    m_cmbWeekday = new QComboBox(this);
    m_cmbWeekday->setObjectName("IDC_WEEKDAY");
    m_cmbWeekHour = NumberBox(this, "IDC_WEEK_HOUR", 0, 23);
    m_lblEvery = new QLabel(this);
    m_cmbMonths = NumberBox(this, "IDC_MONTHS", 1, 12);
    m_lblMonths = new QLabel(this);
    m_cmbMonthDay = NumberBox(this, "IDC_MONTH_DAY", 1, 31);
    m_cmbMonthHour = NumberBox(this, "IDC_MONTH_HOUR", 0, 23);
    m_lblHour = new QLabel(this);
    m_lblDay = new QLabel(this);
    m_lblNext = new QLabel(this);
    m_edtNext = new QLineEdit(this);
    m_edtNext->setObjectName("IDC_NEXT_DATE");
    m_edtNext->setReadOnly(true);
    m_btnOk = new CFlatButton(this);
    m_btnOk->setObjectName("IDC_OK");
    m_btnOk->setText("OK");
    m_btnOk->setDefault(true);
    m_btnCancel = new CFlatButton(this);
    m_btnCancel->setObjectName("IDC_CANCEL");
    m_btnCancel->setText("Cancel");
    // The hidden boxes carry the stored day and hours; the user never sees them.
    for (QWidget* w : {static_cast<QWidget*>(m_cmbWeekHour), static_cast<QWidget*>(m_cmbMonthDay),
                       static_cast<QWidget*>(m_cmbMonthHour), static_cast<QWidget*>(m_lblHour),
                       static_cast<QWidget*>(m_lblDay)})
        w->hide();
    // The clicked signal comes from the user and not from setChecked, so the handlers can set the
    // radio buttons without calling themselves. It also comes when the chosen button is clicked
    // again, which resets that kind's boxes.
    connect(m_rdoWeekly, &QRadioButton::clicked, this, [this] { OnWeekly(); });
    connect(m_rdoMonthly, &QRadioButton::clicked, this, [this] { OnMonthly(); });
    connect(m_btnOk, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_btnCancel, &QPushButton::clicked, this, [this] { close(); });
    OnInitDialog();
    // From here on the date shown follows the user's choices; the stored one was shown first.
    for (QComboBox* box : {m_cmbWeekday, m_cmbMonths})
        connect(box, &QComboBox::currentIndexChanged, this, [this] { ShowChosenDate(); });
}

void CAutoBackupDlg::OnInitDialog() {
    // This has to come before the schedule is loaded: ApplyLanguage also fills the weekday box,
    // which has no entries to select until then, and sets the text shown when nothing is
    // scheduled.
    if (m_pMain && m_pMain->m_strLanguage != m_strLanguage) {
        m_strLanguage = m_pMain->m_strLanguage;
        ApplyLanguage();
    }
    setFixedSize(288, 234);
    m_grpPeriod->setGeometry(MakeRect(10, 6, 278, 146));
    m_rdoWeekly->setGeometry(MakeRect(22, 28, 266, 48));
    m_lblDayOfWeek->setGeometry(MakeRect(42, 54, 146, 76));
    m_cmbWeekday->setGeometry(MakeRect(150, 52, 266, 76));
    m_rdoMonthly->setGeometry(MakeRect(22, 86, 266, 106));
    m_lblEvery->setGeometry(MakeRect(42, 112, 100, 134));
    m_cmbMonths->setGeometry(MakeRect(104, 110, 160, 134));
    m_lblMonths->setGeometry(MakeRect(166, 112, 266, 134));
    m_lblNext->setGeometry(MakeRect(12, 158, 134, 180));
    m_edtNext->setGeometry(MakeRect(136, 156, 278, 180));
    m_btnOk->setGeometry(MakeRect(112, 196, 192, 222));
    m_btnCancel->setGeometry(MakeRect(198, 196, 278, 222));
    m_btnOk->SetFlatStyle(FALSE, TRUE);
    m_btnCancel->SetFlatStyle(FALSE, TRUE);

    CRegistry reg;
    // A date never stored names no backup: nothing runs until OK has stored one.
    const COleDateTime none{0, COleDateTime::null};
    QDateTime weekly, monthly;
    int period = 1;
    int type = 1;
    if (OpenKey(reg)) {
        weekly = reg.ReadDateTime("Next_Backup", none).ToDateTime();
        monthly = reg.ReadDateTime("Next_Month_Backup", none).ToDateTime();
        period = reg.ReadInt("Backup_period", 1);
        type = reg.ReadInt("Backup_Type", 1);
    }
    // Only a stored 0 means weekly; any other number, such as 5, is taken as monthly.
    m_nKind = type == 0 ? 0 : 1;
    // A stored schedule of garbage holds no date: the dialog says so, and its boxes start from today.
    const bool scheduled = IsBackupScheduled(m_nKind, m_nKind == 0 ? weekly : monthly, period);
    if (!weekly.isValid()) weekly = QDateTime::currentDateTime();
    if (!monthly.isValid()) monthly = QDateTime::currentDateTime();
    if (m_nKind == 0) {
        m_rdoWeekly->setChecked(true);
        m_rdoMonthly->setChecked(false);
        for (QWidget* w : {m_cmbWeekday, m_cmbWeekHour})
            w->setEnabled(true);
        for (QWidget* w : {m_cmbMonths, m_cmbMonthDay, m_cmbMonthHour})
            w->setEnabled(false);
        m_cmbWeekday->setCurrentIndex(BackupWeekday(weekly.date()) - 1);
        // The hour box is hidden but still counts: with a stored backup at 14:00, picking another
        // weekday keeps 14 as the hour.
        m_cmbWeekHour->setCurrentIndex(weekly.time().hour());
        ShowNextText(scheduled ? NextDateText(weekly) : m_strNotScheduled);
    } else {
        m_rdoMonthly->setChecked(true);
        m_rdoWeekly->setChecked(false);
        for (QWidget* w : {m_cmbMonths, m_cmbMonthDay, m_cmbMonthHour})
            w->setEnabled(true);
        for (QWidget* w : {m_cmbWeekday, m_cmbWeekHour})
            w->setEnabled(false);
        // A period of 3 selects index 2, which reads "3". Values outside 1 to 12 go to the nearest
        // end, so 0 shows 1 and 40 shows 12.
        m_cmbMonths->setCurrentIndex(std::clamp(period - 1, 0, 11));
        m_cmbMonthDay->setCurrentIndex(monthly.date().day() - 1);
        m_cmbMonthHour->setCurrentIndex(monthly.time().hour());
        ShowNextText(scheduled ? NextDateText(monthly) : m_strNotScheduled);
    }
}

QString CAutoBackupDlg::NextDateText(const QDateTime& when, const QLocale& locale) {
    return CallDateTimeText(when, locale);
}

// Reads the boxes of the current kind only, so m_nKind has to be set before this is called. For a
// Wednesday at index 3 and hour 14, the weekly function gets 4 and 14.
QDateTime CAutoBackupDlg::ChosenDate(const QDateTime& now) const {
    if (m_nKind == 0)
        return FirstWeeklyBackup(now, m_cmbWeekday->currentIndex() + 1, m_cmbWeekHour->currentText().toInt());
    return FirstMonthlyBackup(now, m_cmbMonths->currentText().toInt(), m_cmbMonthDay->currentText().toInt());
}

void CAutoBackupDlg::ShowChosenDate() {
    ShowNextText(NextDateText(ChosenDate(m_fnNow())));
}

void CAutoBackupDlg::ShowNextText(const QString& text) {
    SetWidgetText(m_edtNext, text);
    // A locale's long date and time (a 12-hour clock) reads whole: the field grows to the left,
    // into the room its label's text leaves.
    const QRect place = MakeRect(136, 156, 278, 180);
    const int right = place.x() + place.width();
    const int labelEnd = m_lblNext->x() + m_lblNext->fontMetrics().horizontalAdvance(m_lblNext->text()) + 6;
    // The right edge stays put and the field is never narrower than its normal place. With that
    // edge at 278 and the label ending at 90, there is room for 188: a text needing 170 gets 170,
    // and one needing 300 gets 188.
    const int width = std::max(place.width(), std::min(EditWidthFor(m_edtNext, text), right - labelEnd));
    m_edtNext->setGeometry(right - width, place.y(), width, place.height());
}

void CAutoBackupDlg::ApplyLanguage() {
    CLangFile lang(CFoundation::LanguageNumber(m_strLanguage));
    setWindowTitle(lang.GetText("#:autobackup_title"));
    m_grpPeriod->setTitle(lang.GetText("#:autobackup_period"));
    m_rdoWeekly->setText(lang.GetText("#:autobackup_everyweek"));
    m_rdoMonthly->setText(lang.GetText("#:autobackup_monthly"));
    m_lblHour->setText(lang.GetText("#:autobackup_hour"));
    m_lblDayOfWeek->setText(lang.GetText("#:autobackup_dayofweek"));
    m_lblDay->setText(lang.GetText("#:autobackup_day_text"));
    m_lblEvery->setText(lang.GetText("#:autobackup_everys"));
    m_lblMonths->setText(lang.GetText("#:autobackup_month_text"));
    m_btnOk->setText(lang.GetText("#:common_ok"));
    m_btnCancel->setText(lang.GetText("#:common_cancel"));
    m_lblNext->setText(lang.GetText("#:autobackup_time_text"));
    m_strNotScheduled = lang.GetText("#:autobackup_not_scheduled");
    // Clearing the box loses its selection, so the index is kept and set again afterwards. On the
    // first fill the empty box gives -1, which becomes 0, Sunday.
    const int selected = m_cmbWeekday->currentIndex();
    m_cmbWeekday->clear();
    for (const char* key : kWeekdayKeys)
        m_cmbWeekday->addItem(lang.GetText(key));
    m_cmbWeekday->setCurrentIndex(std::max(0, selected));
}

void CAutoBackupDlg::OnWeekly() {
    // Set first, because resetting the weekday below can already trigger ShowChosenDate, which
    // must work with the new kind.
    m_nKind = 0;
    m_rdoMonthly->setChecked(false);
    for (QWidget* w : {m_cmbMonths, m_cmbMonthDay, m_cmbMonthHour})
        w->setEnabled(false);
    m_rdoWeekly->setChecked(true);
    m_cmbWeekday->setEnabled(true);
    m_cmbWeekHour->setEnabled(true);
    m_cmbWeekday->setCurrentIndex(0);
    m_cmbWeekHour->setCurrentIndex(0);
    // Called explicitly because a box that already stood at index 0 sends no change signal, and
    // the field would keep the monthly date.
    ShowChosenDate();
}

void CAutoBackupDlg::OnMonthly() {
    m_nKind = 1;
    m_rdoMonthly->setChecked(true);
    for (QComboBox* w : {m_cmbMonths, m_cmbMonthDay, m_cmbMonthHour}) {
        w->setEnabled(true);
        // Back to every 1 month, day 1 and hour 0. The months box may signal while the day box
        // still holds its old value; the call at the end shows the date for the finished state.
        w->setCurrentIndex(0);
    }
    m_rdoWeekly->setChecked(false);
    m_cmbWeekday->setEnabled(false);
    m_cmbWeekHour->setEnabled(false);
    ShowChosenDate();
}

// A valid time passed in replaces the clock. The next date is worked out from that moment even if
// the user changed nothing, so the stored date shown at opening is not simply written back.
void CAutoBackupDlg::OnOK(const QDateTime& at) {
    const QDateTime now = at.isValid() ? at : m_fnNow();
    CRegistry reg;
    if (OpenKey(reg)) {
        const QDateTime next = ChosenDate(now);
        if (m_nKind == 0) {
            reg.WriteInt("Backup_Type", 0);
            // The unit depends on Backup_Type: 7 here stands for a week, while with type 1 the
            // same value would mean seven months. Both entries must therefore be written together.
            reg.WriteInt("Backup_period", 7);
            reg.WriteDateTime("Next_Backup", COleDateTime::FromDateTime(next));
        } else {
            const int months = m_cmbMonths->currentText().toInt();
            reg.WriteInt("Backup_Type", 1);
            reg.WriteInt("Backup_period", months);
            // Each kind has its own date entry, so storing one leaves the other's date in place,
            // and OnInitDialog reads both.
            reg.WriteDateTime("Next_Month_Backup", COleDateTime::FromDateTime(next));
        }
    }
    accept();
}

void CAutoBackupDlg::keyPressEvent(QKeyEvent* e) {
    // Enter stores the schedule wherever the focus is. QDialog would instead click its current
    // default button, which may be Cancel while that has the focus. Other keys, Escape among them,
    // keep their usual handling.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        OnOK();
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}
