/*
 * Shows a caption and a text beside the warning picture and makes the box taller when the text
 * needs it. SetMessage and LoadDriverMissingText store the text, and LayoutForText turns it into
 * geometry, at the latest when the box is shown. The box never disables its owner; it only enables
 * it again, on hiding and on destruction.
 */
#include "mainwnd/CautionDlg.h"

#include "app/DialogBack.h"
#include "app/LangFile.h"
#include "app/MainApp.h"
#include "controls/FlatButton.h"
#include "mainwnd/Images.h"
#include "mainwnd/Resource.h"

#include <QKeyEvent>
#include <QLabel>
#include <QShowEvent>

namespace {
constexpr int kWidth = 269;
constexpr int kHeight = 128;
// QRect takes its second point as inclusive, hence the - 1: this button covers x 87 to 172, 86
// pixels wide.
const QRect kButtonsOk(QPoint(87, 60), QPoint(173 - 1, 83 - 1));
const QRect kButtonsCancel(QPoint(150, 60), QPoint(236 - 1, 83 - 1));
} // namespace

// The owner is not passed to QDialog as parent, so it does not delete this box. m_pOwner is a
// QPointer and turns null if the owner goes first.
CCautionDlg::CCautionDlg(QWidget* owner) : QDialog(nullptr, Qt::Dialog), m_pOwner(owner) {
    setObjectName("CCautionDlg");
    setWindowTitle("Extra MessageBox");
    SetDialogBackground(this, kDialogBack, DialogText::Black);
    m_picQuestion = new QLabel(this);
    m_picError = new QLabel(this);
    m_picWarning = new QLabel(this);
    m_picWarning->setObjectName("IDC_CAUTION_WARNING");
    m_text = new QLabel(this);
    m_text->setObjectName("IDC_CAUTION_TEXT");
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_btnOk = new CFlatButton(this);
    m_btnOk->setText("OK");
    m_btnOk->setObjectName("IDOK");
    m_btnCancel = new CFlatButton(this);
    m_btnCancel->setText("Cancel");
    m_btnCancel->setObjectName("IDCANCEL");
    connect(m_btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(kWidth, kHeight);
    OnInitDialog();
}

CCautionDlg::~CCautionDlg() {
    // hideEvent alone is not enough: once this destructor has run, a hide from the base class no
    // longer reaches the override here.
    if (m_pOwner) m_pOwner->setEnabled(true);
}

void CCautionDlg::OnInitDialog() {
    m_picQuestion->setPixmap(CautionBitmap(IDB_QUESTION));
    m_picError->setPixmap(CautionBitmap(IDB_ERROR));
    m_picWarning->setPixmap(CautionBitmap(IDB_WARNING));
    m_picQuestion->hide();
    m_picError->hide();
    m_picWarning->show();
    m_btnOk->show();
    m_btnCancel->hide();
    setWindowTitle(m_strCaption);
    m_text->setText(m_strText);
    m_btnOk->SetFlatStyle(FALSE, TRUE);
    m_btnCancel->SetFlatStyle(FALSE, TRUE);
}

// The type is ignored and the warning picture stays. On a hidden box the strings are only stored,
// and showEvent lays them out.
void CCautionDlg::SetMessage(int, const QString& caption, const QString& text) {
    m_strCaption = caption;
    m_strText = text;
    if (isVisible()) LayoutForText();
}

void CCautionDlg::LoadDriverMissingText(int language) {
    CLangFile lang(language);
    const QString text = lang.GetText("#:DRIVERNOTMESSAGE");
    theApp.SetMsg("#:DRIVERNOTMESSAGE", text);
    m_strText = text;
    LayoutForText();
}

// The length is in UTF-8 bytes, so 20 umlauts count as 40 and take the second rectangle, not the
// first.
QRect CCautionDlg::TextRect(int length) {
    // Longer texts start higher and use the whole width up to the box's right edge; every
    // rectangle stays inside the box.
    if (length <= 34) return QRect(QPoint(44, 26), QPoint(259 - 1, 53 - 1));
    if (length <= 62) return QRect(QPoint(47, 20), QPoint(259 - 1, 53 - 1));
    return QRect(QPoint(47, 12), QPoint(259 - 1, 57 - 1));
}

void CCautionDlg::LayoutForText() {
    const QRect pic(QPoint(7, 12), QPoint(43 - 1, 48 - 1));
    // The pictures share one place because OnInitDialog leaves just one of them shown.
    for (QLabel* l : {m_picQuestion, m_picError, m_picWarning})
        l->setGeometry(pic);
    QRect text = TextRect(int(m_strText.toUtf8().size()));
    // A text that does not fit its rectangle makes the box taller, never wider or clipped.
    const int needed =
        m_text->fontMetrics()
            .boundingRect(QRect(0, 0, text.width(), 10000), Qt::TextWordWrap | Qt::AlignHCenter, m_strText)
            .height();
    // A text of 80 bytes gets a rectangle 45 high; if it needs 60, extra is 15, and the buttons
    // move from y 60 to 75, which keeps their gap below the text.
    const int extra = std::max(0, needed - text.height());
    text.setHeight(text.height() + extra);
    m_text->setGeometry(text);
    m_btnOk->setGeometry(kButtonsOk.translated(0, extra));
    m_btnCancel->setGeometry(kButtonsCancel.translated(0, extra));
    // kWidth and kHeight are outer sizes, so the frame is taken off to get the client size. While
    // no frame is known the difference is zero, and showEvent runs the layout again on each show.
    const QSize frame = frameGeometry().size() - geometry().size();
    setFixedSize(kWidth - frame.width(), kHeight + extra - frame.height());
    setWindowTitle(m_strCaption);
    m_text->setText(m_strText);
    update();
}

void CCautionDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    LayoutForText();
}

void CCautionDlg::hideEvent(QHideEvent* e) {
    // The main window is disabled while the box about the lost device is up.
    if (m_pOwner) m_pOwner->setEnabled(true);
    QDialog::hideEvent(e);
}

void CCautionDlg::keyPressEvent(QKeyEvent* e) {
    // Enter ends the box as OK does wherever the focus is (the flat buttons take no Enter of their
    // own); Escape closes it as any dialog.
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && m_btnOk->isVisible()) {
        e->accept();
        m_btnOk->click();
        return;
    }
    QDialog::keyPressEvent(e);
}
