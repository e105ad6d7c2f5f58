#include "options/HotKeyText.h"

#include "app/Settings.h"
#include "app/TextUtil.h"
#include "platform/hotkey.h"

#include <QFile>
#include <QKeySequence>
#include <algorithm>
#include <limits>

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

bool ReadHotCfg(const QString& path, QList<CHotCfgLine>* lines, EFileRead* why) {
    // The file as installed has one line a binding; what is read of it is bounded.
    constexpr qint64 kMaxBytes = 64 * 1024;
    constexpr int kMaxLines = 1024;
    constexpr int kMaxLineBytes = 256;
    // Opened without waiting, and read only when it is a regular file: a pipe or a device in its
    // place is refused with the reason.
    QFile f;
    const EFileRead opened = OpenRegularFile(path, std::numeric_limits<qint64>::max(), &f);
    if (why) *why = opened;
    if (opened != EFileRead::Ok) return false;
    lines->clear();
    const QList<QByteArray> raw = f.read(kMaxBytes).split('\n');
    for (int i = 0; i < raw.size() && i < kMaxLines && lines->size() < kHotKeyCount; ++i) {
        if (raw[i].size() > kMaxLineBytes) continue;
        const QString line = QString::fromUtf8(raw[i]).remove('\r');
        if (line.trimmed().isEmpty()) continue;
        const CHotCfgLine entry{GetField(line, 1, ','), GetField(line, 2, ','), GetField(line, 3, ',')};
        // Only the fifteen bindings, each once: anything else would become a setting nothing reads.
        const auto bindings = HotKeySettings();
        const bool known = std::any_of(bindings.begin(), bindings.end(), [&](const HotKeySetting& b) {
            return entry.name == QLatin1String(b.name);
        });
        const bool seen = std::any_of(lines->begin(), lines->end(),
                                      [&](const CHotCfgLine& l) { return l.name == entry.name; });
        const bool control = std::any_of(line.begin(), line.end(),
                                         [](QChar c) { return c.category() == QChar::Other_Control; });
        if (known && !seen && !control) lines->append(entry);
    }
    return true;
}
