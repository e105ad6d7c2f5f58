/*
 * Loads a language file whole and finds each text by scanning its raw bytes for the key, with no
 * index. The constructor settles which file is used; Translate does the search, stepping down from
 * the wanted language to language 1. When that fails, GetText turns to ProgramText, which runs the
 * same search on a second object holding the built-in file. Look-ups can change the object's
 * language, so their order matters; the system folder is shared by all objects and guarded by a
 * mutex.
 */
#include "app/LangFile.h"

#include "platform/paths.h"
#include "platform/safefile.h"

#include <QFile>
#include <QList>
#include <QStringList>
#include <cctype>
#include <mutex>

namespace {
std::mutex g_folderLock;
QString g_systemFolder = QStringLiteral("/usr/share/zqksw");

bool IsKeyEnd(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The language file the program was built with.
const QByteArray& BuiltInFile() {
    // Read once, on the first call. If the resource cannot be opened the text stays empty for
    // good, and ProgramText then gives an empty string.
    static const QByteArray text = [] {
        QFile f(QStringLiteral(":/res/kswlang.txt"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    return text;
}

// The keys of a language file, in their order, each once.
QList<QByteArray> KeysOf(const QByteArray& text) {
    QList<QByteArray> keys;
    for (qsizetype at = text.indexOf("#:"); at >= 0; at = text.indexOf("#:", at + 2)) {
        qsizetype end = at + 2;
        // The cast matters: isalnum must not get a negative value, and the bytes of UTF-8 letters
        // are negative where char is signed.
        while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_'))
            ++end;
        const QByteArray key = text.mid(at, end - at);
        // At least two characters must follow "#:", the same least length Translate asks for, so
        // "#:A" is not taken as a key.
        if (key.size() >= 4 && !keys.contains(key)) keys << key;
    }
    return keys;
}
} // namespace

QString CLangFile::SystemFolder() {
    std::lock_guard lock(g_folderLock);
    return g_systemFolder;
}

void CLangFile::SetSystemFolder(const QString& folder) {
    std::lock_guard lock(g_folderLock);
    g_systemFolder = folder;
}

CLangFile::CLangFile(int language) : m_nLanguage(language) {
    // A pipe or a device in the file's place is never waited on nor read.
    if (ReadRegularFile(ModuleDir() + "/kswlang.txt", kMaxFileBytes, &m_strFileText) != EFileRead::Ok &&
        ReadRegularFile(SystemFolder() + "/kswlang.txt", kMaxFileBytes, &m_strFileText) != EFileRead::Ok) {
        // With language 0 Translate refuses a key at once, so GetText gives the built-in texts.
        m_nLanguage = 0;
        return;
    }
    if (m_strFileText.size() <= 2 || !m_strFileText.startsWith("QVT")) m_nLanguage = 0;
}

CLangFile::CLangFile(int language, const QByteArray& fileText)
    : m_strFileText(fileText), m_nLanguage(language) {}

QString CLangFile::GetText(QString key) {
    QByteArray text = key.toUtf8();
    if (Translate(text)) return QString::fromUtf8(text);
    // Only this key: the object's language stays as the look-up left it.
    return ProgramText(key);
}

QString CLangFile::ProgramText(const QString& key) {
    CLangFile own(1, BuiltInFile());
    QByteArray text = key.toUtf8();
    return own.Translate(text) ? QString::fromUtf8(text) : QString();
}

QString CLangFile::MissingTextsNote(int language) {
    CLangFile file(language);
    if (file.m_nLanguage <= 0)
        return QStringLiteral(
            "KSW : The language file cannot be read or has no QVT header: the program's own "
            "English texts are shown");
    QStringList missing;
    for (const QByteArray& key : KeysOf(BuiltInFile())) {
        // Translate may have lowered the language for the key before. Without this reset one
        // missing text would take it to 0 and have all later keys reported too.
        file.m_nLanguage = language;
        QByteArray text = key;
        if (!file.Translate(text)) missing << QString::fromLatin1(key);
    }
    if (missing.isEmpty()) return QString();
    return "KSW : The language file lacks " + missing.join(' ') +
           ": the program's own English texts are shown for them";
}

BOOL CLangFile::Translate(QByteArray& text) {
    const QByteArray key = text;
    for (;;) {
        if (m_nLanguage <= 0) return FALSE;
        if (key.size() < 4 || !key.startsWith("#:")) return FALSE;
        if (m_strFileText.isEmpty()) return FALSE;
        // The key search sees the file only up to its first zero byte.
        const qsizetype zero = m_strFileText.indexOf('\0');
        const QByteArrayView visible =
            zero < 0 ? QByteArrayView(m_strFileText) : QByteArrayView(m_strFileText).first(zero);
        const qsizetype at = visible.indexOf(key);
        if (at < 0) return FALSE;
        const qsizetype begin = at + key.size();
        if (begin < m_strFileText.size() && !IsKeyEnd(m_strFileText[begin])) return FALSE;

        // Quotes are counted from 0: language 1 opens at quote 0, a higher one at quote 2. In #:OK
        // "Yes" "Ja" language 2 passes quotes 0 and 1, starts at 2 and ends at 3 with Ja.
        const int openQuote = m_nLanguage == 1 ? 0 : 2;
        bool escape = false;
        bool found = false;
        int quotes = 0;
        qsizetype start = -1;
        QByteArray result;
        for (qsizetype i = begin; i < m_strFileText.size(); ++i) {
            const char b = m_strFileText[i];
            if (escape) {
                if (b == ':') break; // the next key starts here
                if (start >= 0) {
                    // Takes the stretch before the '#', then the escaped character itself, and
                    // goes on behind it: a#"b gives a"b, and ## gives one #.
                    result += m_strFileText.mid(start, i - 1 - start);
                    result += b;
                    start = i + 1;
                }
                escape = false;
            } else if (b == '#') {
                escape = true;
            } else if (b == '"') {
                if (quotes == openQuote) {
                    start = i + 1;
                } else if (quotes == openQuote + 1) {
                    result += m_strFileText.mid(start, i - start);
                    found = true;
                    break;
                }
                ++quotes;
            }
        }
        if (found && !result.isEmpty()) {
            text = result;
            return TRUE;
        }
        --m_nLanguage;
    }
}
