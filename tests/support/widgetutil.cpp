// The helpers of tests/support/testutil.h that need widgets.
#include "tests/support/testutil.h"

#include <QMenu>
#include <QWidget>

QString SaveScreenshot(QWidget* w, const QString& name) {
    const QString path = ArtifactsDir() + "/" + name + ".png";
    w->grab().save(path);
    return path;
}

// Gives one digit per action in menu order, skipping separators: enabled, separator, disabled,
// enabled gives "101". A null menu gives "no menu", an empty one an empty string.
QString EnabledStates(const QMenu* menu) {
    if (!menu) return "no menu";
    QString out;
    for (const QAction* a : menu->actions())
        if (!a->isSeparator()) out += a->isEnabled() ? "1" : "0";
    return out;
}
