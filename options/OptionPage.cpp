#include "options/OptionPage.h"

#include "app/LangFile.h"
#include "mainwnd/MainDlg.h"
#include "options/OptionsCommon.h"

#include <QKeyEvent>

COptionPage::COptionPage(CMainDlg* main, QWidget* parent) : QWidget(parent), m_pMain(main) {
    SetDialogBackground(this);
}

void COptionPage::ApplyLanguageIfChanged() {
    if (m_strLanguage == m_pMain->m_strLanguage) return;
    m_strLanguage = m_pMain->m_strLanguage;
    CLangFile lang(LanguageOf(m_pMain));
    SetLanguage(lang);
}

void COptionPage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    ApplyLanguageIfChanged();
}

void COptionPage::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}
