#pragma once
// Hot-key texts ("CTRL+R": one modifier word, "+", the virtual key as one character) and the
// hot-key file Hot.cfg (lines "SEQ,NAME,KEY").
#include "platform/safefile.h"
#include "platform/winmsg.h"

#include <QList>
#include <QString>
#include <Qt>

enum class EHotKeyText { Ok, NotOneModifier, KeyNotGrabbable };

// The virtual key of a Qt key (letters, digits, F1-F24, space); 0 for any other key.
UINT VirtualKeyOfQtKey(int qtKey);
// The text of a modifier set and a virtual key; refused unless exactly one of Ctrl, Alt and Shift
// (nothing else) is held and the key can be grabbed and written as a printable character.
EHotKeyText MakeHotKeyText(Qt::KeyboardModifiers modifiers, UINT vk, QString* text);
// What a pressed combination looks like to the user ("Ctrl + R").
QString DescribeHotKey(Qt::KeyboardModifiers modifiers, int qtKey);

struct CHotCfgLine {
    QString seq, name, key;
};
// Reads Hot.cfg; false when it cannot be opened or is no regular file (*why says which). Blank lines are
// skipped; a line with fewer than three fields repeats its last field. Only lines of the fifteen bindings
// count, each binding's first; overlong lines and what lies past the first 1024 lines or 64 KiB are not read.
bool ReadHotCfg(const QString& path, QList<CHotCfgLine>* lines, EFileRead* why = nullptr);
