#include "options/HotKeyText.h"

#include "app/TextUtil.h"
#include "platform/hotkey.h"

#include <QFile>
#include <QKeySequence>

UINT VirtualKeyOfQtKey(int qtKey) {
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) return UINT(qtKey); // 'A'..'Z'
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) return UINT(qtKey); // '0'..'9'
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return UINT(0x70 + (qtKey - Qt::Key_F1));
    if (qtKey == Qt::Key_Space) return 0x20;
    return 0;
}

EHotKeyText MakeHotKeyText(Qt::KeyboardModifiers modifiers, UINT vk, QString* text) {
    const Qt::KeyboardModifiers mods = modifiers & ~Qt::KeypadModifier;
    QString word;
    if (mods == Qt::ControlModifier)
        word = "CTRL";
    else if (mods == Qt::AltModifier)
        word = "ALT";
    else if (mods == Qt::ShiftModifier)
        word = "SHIFT";
    else
        return EHotKeyText::NotOneModifier;
    // Control characters (Enter, Escape) cannot stand in a text the user reads.
    if (vk < 0x20 || vk > 0xFF || !IsGrabbableKey(vk)) return EHotKeyText::KeyNotGrabbable;
    *text = word + "+" + QChar(char16_t(vk));
    return EHotKeyText::Ok;
}

QString DescribeHotKey(Qt::KeyboardModifiers modifiers, int qtKey) {
    QStringList parts;
    if (modifiers & Qt::ControlModifier) parts << "Ctrl";
    if (modifiers & Qt::AltModifier) parts << "Alt";
    if (modifiers & Qt::ShiftModifier) parts << "Shift";
    if (modifiers & Qt::MetaModifier) parts << "Meta";
    const bool modifierOnly = qtKey == Qt::Key_Control || qtKey == Qt::Key_Alt || qtKey == Qt::Key_Shift ||
                              qtKey == Qt::Key_Meta || qtKey == 0;
    if (!modifierOnly) parts << QKeySequence(qtKey).toString(QKeySequence::NativeText);
    return parts.join(" + ");
}

bool ReadHotCfg(const QString& path, QList<CHotCfgLine>* lines) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
    lines->clear();
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).remove('\r').remove('\n');
        if (line.trimmed().isEmpty()) continue;
        lines->append({GetField(line, 1, ','), GetField(line, 2, ','), GetField(line, 3, ',')});
    }
    return true;
}
