/*
 * Shows one of several page widgets at a time, chosen by a tab bar. A page and its tab share the
 * same index, and m_nPrevious remembers which page is visible so that a change of tab can hide it.
 * Code that adds or removes tabs blocks the bar's signals and sets m_nPrevious itself, while later
 * selections run through OnSelChange.
 */
#include "mainwnd/PageTabCtrl.h"

#include <QPainter>
#include <QTabBar>

CPageTabCtrl::CPageTabCtrl(QWidget* parent) : QWidget(parent), m_pBar(new QTabBar(this)) {
    m_pBar->setDrawBase(false);
    m_pBar->setExpanding(false);
    m_pBar->move(2, 2);
    connect(m_pBar, &QTabBar::currentChanged, this, &CPageTabCtrl::OnSelChange);
}

void CPageTabCtrl::SetBackColor(COLORREF color) {
    m_back = ToQColor(color);
    update();
}

void CPageTabCtrl::AddPage(QWidget* page, const QString& caption, int) {
    const int index = int(m_pages.size());
    m_pages.push_back(page);
    // The first tab inserted becomes current at once and would call OnSelChange; visibility is set
    // by hand below instead.
    m_pBar->blockSignals(true);
    m_pBar->insertTab(index, caption);
    m_pBar->blockSignals(false);
    m_pBar->adjustSize();
    // A null page is allowed: it keeps its place in m_pages so that the indexes still match the
    // tabs.
    if (page) {
        page->setParent(this);
        page->move(0, 0);
        page->setVisible(index == 0);
    }
    if (index == 0) m_nPrevious = 0;
}

// The page widgets aren't deleted or hidden here; they remain children of this control.
void CPageTabCtrl::RemoveAllPages() {
    m_pages.clear();
    m_pBar->blockSignals(true);
    while (m_pBar->count())
        m_pBar->removeTab(0);
    m_pBar->blockSignals(false);
    m_nPrevious = -1;
}

int CPageTabCtrl::GetItemCount() const {
    return m_pBar->count();
}

int CPageTabCtrl::GetCurSel() const {
    return m_pBar->currentIndex();
}

void CPageTabCtrl::SetCurFocus(int index) {
    if (index >= 0 && index < GetItemCount()) m_pBar->setCurrentIndex(index);
}

QString CPageTabCtrl::GetItemText(int index) const {
    return m_pBar->tabText(index);
}

void CPageTabCtrl::SetItemText(int index, const QString& text) {
    m_pBar->setTabText(index, text);
    m_pBar->adjustSize();
}

QWidget* CPageTabCtrl::Page(int index) const {
    return index >= 0 && index < int(m_pages.size()) ? m_pages[size_t(index)] : nullptr;
}

QRect CPageTabCtrl::ClientArea() const {
    return rect();
}

// Page returns null for -1, so nothing is hidden when no page was shown before, and nothing is
// shown when no tab is selected.
void CPageTabCtrl::OnSelChange(int index) {
    if (QWidget* old = Page(m_nPrevious)) old->hide();
    if (QWidget* now = Page(index)) now->show();
    m_nPrevious = index;
}

void CPageTabCtrl::resizeEvent(QResizeEvent*) {
    m_pBar->adjustSize();
}

void CPageTabCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Until SetBackColor has given a valid color, the button color of the palette is used.
    const QColor back = m_back.isValid() ? m_back : palette().button().color();
    p.fillRect(rect(), back);
    // The pane frame below the tab row.
    const int top = m_pBar->geometry().bottom();
    const QRect pane(0, top, width() - 1, height() - top - 1);
    p.setPen(palette().light().color());
    p.drawLine(pane.topLeft(), pane.topRight());
    p.drawLine(pane.topLeft(), pane.bottomLeft());
    p.setPen(palette().dark().color());
    p.drawLine(pane.bottomLeft(), pane.bottomRight());
    p.drawLine(pane.topRight(), pane.bottomRight());
}
