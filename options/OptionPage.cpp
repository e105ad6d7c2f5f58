/*
 * Gives the option pages their translation on demand: showing a page compares the language last
 * applied with the program's and calls the derived SetLanguage only when they differ.
 */
#include "options/OptionPage.h"

#include "app/Foundation.h"
#include "app/LangFile.h"
#include "options/OptionsCommon.h"

#include <QKeyEvent>

COptionPage::COptionPage(CFoundation& foundation, CUserNotice& notice, QWidget* parent)
    : QWidget(parent), m_Foundation(foundation), m_Notice(notice) {
    SetDialogBackground(this);
}

void COptionPage::ApplyLanguageIfChanged() {
    if (m_strLanguage == m_Foundation.m_strLanguage) return;
    m_strLanguage = m_Foundation.m_strLanguage;
    CLangFile lang(m_Foundation.LanguageNumber());
    SetLanguage(lang);
}

void COptionPage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    ApplyLanguageIfChanged();
}

// Accepting the event stops the press here; left unaccepted, it would travel up to the parent
// widget.
void COptionPage::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}
