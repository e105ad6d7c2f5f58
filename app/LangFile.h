#pragma once
#include "platform/winmsg.h"
#include <QByteArray>
#include <QString>

// The language text object: reads kswlang.txt and gives the text of a "#:" key in language 1
// (English) or 2 (local). A missing or empty text of a key the file holds lowers the object's
// language for this and every later look-up (Translate). GetText gives a text the file cannot
// give in the program's own English, so an outdated or damaged file never shows a blank.
class CLangFile {
public:
    explicit CLangFile(int language);
    virtual ~CLangFile() = default;

    QString GetText(QString key);
    BOOL Translate(QByteArray& text);

    // The program's own English text of a key (the language file built into the program); empty
    // for a key the program does not know.
    static QString ProgramText(const QString& key);
    // The daily log's note on the language file for this language: which of the program's texts
    // it cannot give (each looked up on its own), or that it is no language file at all; empty
    // when it gives every text.
    static QString MissingTextsNote(int language);

    // The second place the file is looked for (the "Windows folder"); tests move it.
    static QString SystemFolder();
    static void SetSystemFolder(const QString& folder);
    // A larger file is no language file: it is not read.
    static constexpr qint64 kMaxFileBytes = qint64(16) << 20;

    QByteArray m_strFileText;
    int m_nLanguage;

private:
    CLangFile(int language, const QByteArray& fileText);
};
