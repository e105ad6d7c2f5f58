/*
 * Lays out a row of sunken text labels from left to right and draws a line along the top edge.
 * SetIndicators builds the panes and has to come first, because the other calls address a pane by
 * its index and do nothing, or return 0 or an empty text, when it is out of range. Changes of
 * width and size lead to Arrange, which places the labels again.
 */
#include "mainwnd/MainStatusBar.h"

#include <QLabel>
#include <QPainter>

CMainStatusBar::CMainStatusBar(QWidget* parent) : QWidget(parent) {
    setObjectName("StatusBar");
    setFixedHeight(fontMetrics().height() + 8);
}

BOOL CMainStatusBar::SetIndicators(const std::vector<UINT>& ids) {
    // The old labels are deleted first, so texts and widths don't survive a second call. New panes
    // start 100 wide.
    for (Pane& p : m_panes)
        delete p.label;
    m_panes.clear();
    for (UINT id : ids) {
        auto* l = new QLabel(this);
        l->setObjectName(QString("pane%1").arg(id));
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Sunken);
        l->setContentsMargins(2, 0, 2, 0);
        m_panes.push_back({id, 100, l});
        l->show();
    }
    Arrange();
    return TRUE;
}

// The style argument is ignored.
void CMainStatusBar::SetPaneInfo(int index, UINT id, UINT, int width) {
    if (index < 0 || index >= PaneCount()) return;
    m_panes[size_t(index)].id = id;
    m_panes[size_t(index)].width = width;
    Arrange();
}

int CMainStatusBar::PaneWidth(int index) const {
    return index >= 0 && index < PaneCount() ? m_panes[size_t(index)].width : 0;
}

UINT CMainStatusBar::PaneId(int index) const {
    return index >= 0 && index < PaneCount() ? m_panes[size_t(index)].id : 0;
}

void CMainStatusBar::SetPaneText(int index, const QString& text) {
    if (index >= 0 && index < PaneCount()) m_panes[size_t(index)].label->setText(text);
}

QString CMainStatusBar::PaneText(int index) const {
    return index >= 0 && index < PaneCount() ? m_panes[size_t(index)].label->text() : QString();
}

void CMainStatusBar::Arrange() {
    int x = 0;
    for (Pane& p : m_panes) {
        // Two panes of 100 start at x = 0 and 100 with labels 98 wide, which leaves a gap of 2.
        // The top 2 pixels stay free for the line.
        p.label->setGeometry(x, 2, p.width - 2, height() - 3);
        x += p.width;
    }
}

void CMainStatusBar::resizeEvent(QResizeEvent*) {
    Arrange();
}

void CMainStatusBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    p.setPen(palette().dark().color());
    p.drawLine(0, 0, width(), 0);
}
