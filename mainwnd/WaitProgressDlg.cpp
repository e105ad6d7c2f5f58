/*
 * Runs its bar from a timer that starts in the constructor, so the bar shows that work goes on,
 * not how much is done. The timer needs the event loop: a job that blocks this thread freezes the
 * bar. Close and closeEvent both stop the timer and clear m_bHasWindow, and nothing here sets
 * either again, so one object serves one showing.
 */
#include "mainwnd/WaitProgressDlg.h"

#include "app/DialogBack.h"
#include "mainwnd/Resource.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

int g_nProgressStep = 0;

CWaitProgressDlg::CWaitProgressDlg(QWidget* owner)
    : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_pOwner(owner) {
    setObjectName("CWaitProgressDlg");
    setAttribute(Qt::WA_DeleteOnClose, false);
    // 183 x 36 dialog units.
    setFixedSize(275, 59);
    SetDialogBackground(this, kDialogBack, DialogText::Black);
    m_text = new QLabel(this);
    m_text->setObjectName("IDC_WAIT_TEXT");
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setGeometry(8, 6, 259, 22);
    m_Progress = new QProgressBar(this);
    m_Progress->setObjectName("IDC_WAIT_PROGRESS");
    m_Progress->setTextVisible(false);
    m_Progress->setGeometry(8, 36, 259, 16);
    m_pTimer = new QTimer(this);
    connect(m_pTimer, &QTimer::timeout, this, &CWaitProgressDlg::OnTimer);
    OnInitDialog();
    // Centred over its owner, or on the screen.
    if (m_pOwner && m_pOwner->isVisible()) move(m_pOwner->frameGeometry().center() - rect().center());
}

CWaitProgressDlg::~CWaitProgressDlg() {
    m_pTimer->stop();
}

void CWaitProgressDlg::OnInitDialog() {
    m_Progress->setRange(0, 100);
    m_pTimer->start(10);
}

// Shows the counter, then advances it: 0 to 100 and back to 0, about one sweep a second at 10 ms a
// tick. As popups share the counter, two open at once run it at double speed.
void CWaitProgressDlg::OnTimer() {
    m_Progress->setValue(g_nProgressStep);
    if (++g_nProgressStep > 100) g_nProgressStep = 0;
}

int CWaitProgressDlg::Position() const {
    return m_Progress->value();
}

void CWaitProgressDlg::SetText(const QString& text) {
    m_text->setText(text);
}

QString CWaitProgressDlg::Text() const {
    return m_text->text();
}

void CWaitProgressDlg::Close() {
    // A second call does nothing. The window is hidden, not deleted, so its text can still be
    // read.
    if (!m_bHasWindow) return;
    m_pTimer->stop();
    hide();
    m_bHasWindow = false;
}

void CWaitProgressDlg::closeEvent(QCloseEvent* e) {
    m_pTimer->stop();
    m_bHasWindow = false;
    QDialog::closeEvent(e);
}

void CWaitProgressDlg::keyPressEvent(QKeyEvent* e) {
    // Enter and Escape do not close the popup.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}
