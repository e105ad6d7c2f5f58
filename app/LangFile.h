#pragma once
#include "platform/winmsg.h"
#include <QByteArray>
#include <QString>

// The language text object: reads kswlang.txt and gives the text of a "#:" key in language 1
// (English) or 2 (local). A missing or empty text lowers the object's language for this and
// every later look-up.
class CLangFile {
public:
    explicit CLangFile(int language);
    virtual ~CLangFile() = default;

    QString GetText(QString key);
    BOOL Translate(QByteArray& text);

    // The second place the file is looked for (the "Windows folder"); tests move it.
    static QString SystemFolder();
    static void SetSystemFolder(const QString& folder);

    QByteArray m_strFileText;
    int m_nLanguage;
};
