#pragma once
// A tab control that keeps one page window per tab and shows the page of the selected tab. The
// pages stay children of the control, placed by their owner.
#include "controls/ctlsys.h"

#include <QWidget>
#include <vector>

class QTabBar;

class CPageTabCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CPageTabCtrl(QWidget* parent);

    void SetBackColor(COLORREF color);
    void AddPage(QWidget* page, const QString& caption, int image);
    void RemoveAllPages();
    int GetItemCount() const;
    int GetCurSel() const;
    // Brings the page of that tab to the front.
    void SetCurFocus(int index);
    QString GetItemText(int index) const;
    void SetItemText(int index, const QString& text);
    QWidget* Page(int index) const;
    // The client area the pages fill (below the tab row).
    QRect ClientArea() const;
    QTabBar* TabBar() const { return m_pBar; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void OnSelChange(int index);
    QTabBar* m_pBar;
    std::vector<QWidget*> m_pages;
    int m_nPrevious = -1;
    QColor m_back;
};
