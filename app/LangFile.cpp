#include "app/LangFile.h"

#include "platform/paths.h"

#include <QFile>
#include <mutex>

namespace {
std::mutex g_folderLock;
QString g_systemFolder = QStringLiteral("/usr/share/zqksw");

bool IsKeyEnd(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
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
    QFile f(ModuleDir() + "/kswlang.txt");
    if (!f.open(QIODevice::ReadOnly)) {
        f.setFileName(SystemFolder() + "/kswlang.txt");
        if (!f.open(QIODevice::ReadOnly)) {
            m_nLanguage = 0;
            return;
        }
    }
    m_strFileText = f.readAll();
    if (m_strFileText.size() <= 2 || !m_strFileText.startsWith("QVT")) m_nLanguage = 0;
}

QString CLangFile::GetText(QString key) {
    QByteArray text = key.toUtf8();
    if (Translate(text)) return QString::fromUtf8(text);
    return QString();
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
