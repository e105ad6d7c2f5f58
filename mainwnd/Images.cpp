/*
 * Builds a new icon or pixmap from the Qt resources under :/res on each call.
 */
#include "mainwnd/Images.h"

#include "mainwnd/Resource.h"

QIcon ProgramIcon() {
    QIcon icon;
    // With several sizes in one icon, Qt picks the best fit wherever it is drawn.
    for (const char* f : {":/res/zqksw16.png", ":/res/zqksw32.png", ":/res/zqksw48.png"})
        icon.addFile(f);
    return icon;
}

QIcon TransportIcon(int id) {
    switch (id) {
    case IDI_HOLD:
        return QIcon(":/res/hold.png");
    case IDI_PLAY:
        return QIcon(":/res/play.png");
    case IDI_REC:
        return QIcon(":/res/rec.png");
    case IDI_STOP:
        return QIcon(":/res/stop.png");
    case IDI_CONTINUE:
        return QIcon(":/res/continue.png");
    // Any other id gives a null icon.
    default:
        return QIcon();
    }
}

QPixmap ToolbarBitmap() {
    return QPixmap(":/res/toolbar.png");
}

QPixmap CautionBitmap(int id) {
    // Id 217 loads caution217.png; an id without such a file gives a null pixmap.
    return QPixmap(QString(":/res/caution%1.png").arg(id));
}
