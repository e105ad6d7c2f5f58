/*
 * Builds a small fixed-size notice with one OK button and fills in its texts once, at
 * construction. It has no Qt parent, so Qt does not delete it along with the owner.
 */
#include "mainwnd/RecordNoticeDlg.h"

#include "app/DialogBack.h"
#include "app/LangFile.h"
#include "controls/FlatButton.h"
#include "mainwnd/MainDlg.h"

#include <QKeyEvent>
#include <QLabel>

CRecordNoticeDlg::CRecordNoticeDlg(CMainDlg* owner) : QDialog(nullptr, Qt::Dialog), m_pOwner(owner) {
    setObjectName("CRecordNoticeDlg");
    setWindowTitle("ZQKSW");
    // 167 x 54 dialog units.
    setFixedSize(250, 88);
    SetDialogBackground(this, kDialogBack, DialogText::Black);
    m_text = new QLabel(this);
    m_text->setObjectName("IDC_NOTICE_TEXT");
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setWordWrap(true);
    m_text->setGeometry(10, 8, 230, 36);
    m_btnOk = new CFlatButton(this);
    m_btnOk->setObjectName("IDOK");
    m_btnOk->setGeometry(82, 52, 86, 24);
    connect(m_btnOk, &QPushButton::clicked, this, &QDialog::accept);
    OnInitDialog();
}

void CRecordNoticeDlg::OnInitDialog() {
    // Without an owner the texts come from language 2.
    const int language = m_pOwner ? m_pOwner->m_Foundation.LanguageNumber() : 2;
    CLangFile lang(language);
    m_text->setText(lang.GetText("#:RECORDINCALLINGMESSAGE"));
    m_btnOk->setText(lang.GetText("#:common_ok"));
    m_nLanguage = language;
    m_btnOk->SetFlatStyle(FALSE, TRUE);
}

void CRecordNoticeDlg::keyPressEvent(QKeyEvent* e) {
    // QDialog would close on Escape and click a default button on Enter. Accepting these keys here
    // stops both, so a stray key that reaches the dialog does not dismiss the notice.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}
