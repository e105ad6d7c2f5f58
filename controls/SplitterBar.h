#pragma once
// Thin bar the user drags to move the border between two panes; the owner hears SPLITN_MOVED
// with the distance moved and resizes the panes.
#include "controls/ctlsys.h"

#include <QPointer>
#include <QWidget>

constexpr UINT SPLITN_MOVED = 0x401;

struct SPLITTERNMHDR {
    NMHDR hdr;
    int delta = 0;
};

class CSplitterDragLine;

class CSplitterBar : public QWidget {
    Q_OBJECT
public:
    enum { SPLITTER_VERT = 1, SPLITTER_HORZ = 2 };

    explicit CSplitterBar(QWidget* parent = nullptr);
    ~CSplitterBar() override;

    BOOL Create(DWORD style, const QRect& rect, QWidget* parent, int id);
    void SetDragRange(int below, int above, int root = -1);
    void SetOwner(QWidget* owner) { m_pOwner = owner; }
    int GetOrientation() const { return m_nType; }
    QPoint GetRange() const { return QPoint(m_nMin, m_nMax); }
    bool IsDragging() const { return m_bDragging; }
    // Whether the drag line is showing, and where (screen coordinates across the bar).
    bool IsLineShown() const;
    static void ResizeWidth(QWidget* window, int delta, int side);

signals:
    void Moved(int delta);

protected:
    // Toggles the drag line at a screen position: drawing the same line twice takes it away.
    virtual void DrawLine(int x, int y);
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    int Across(const QPoint& p) const { return m_nType == SPLITTER_VERT ? p.x() : p.y(); }
    QPoint CentreOnScreen() const;

    bool m_bDragging = false;
    int m_nType = SPLITTER_VERT;
    QPoint m_ptDrag;
    int m_nMin = -1;
    int m_nMax = -1;
    int m_nStart = 0;
    QPointer<QWidget> m_pOwner;
    QPointer<CSplitterDragLine> m_pLine;
};
