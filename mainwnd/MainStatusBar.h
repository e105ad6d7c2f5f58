/*
 * Panes are addressed by index, in the order of the ids given to SetIndicators, while the id is
 * only stored and returned.
 */
#pragma once
// The main window's status bar: panes of given ids and widths, each with a text.
#include "platform/winmsg.h"

#include <QWidget>
#include <vector>

class QLabel;

class CMainStatusBar : public QWidget {
    Q_OBJECT
public:
    explicit CMainStatusBar(QWidget* parent);

    BOOL SetIndicators(const std::vector<UINT>& ids);
    void SetPaneInfo(int index, UINT id, UINT style, int width);
    int PaneWidth(int index) const;
    UINT PaneId(int index) const;
    void SetPaneText(int index, const QString& text);
    QString PaneText(int index) const;
    int PaneCount() const { return int(m_panes.size()); }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // The label is a child of the bar, so Qt deletes it with the bar; SetIndicators deletes it
    // earlier when the panes are replaced.
    struct Pane {
        UINT id;
        int width;
        QLabel* label;
    };
    void Arrange();
    std::vector<Pane> m_panes;
};
