#include "exchange/WorkbookFile.h"

#include "platform/paths.h"
#include "platform/safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTemporaryFile>
#include <QXmlStreamReader>
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <freexl.h>
#include <functional>
#include <limits>
#include <locale.h>
#include <map>
#include <memory>
#include <sys/file.h>
#include <unzip.h>
#include <utility>
#include <xlsxwriter.h>
#include <zip.h>

namespace {

// libxlsxwriter writes numbers (page margins, sizes) with printf: on this thread they are written
// in the C locale whatever the user's locale is (a decimal comma makes the workbook invalid).
class CNumbersInC {
public:
    CNumbersInC() {
        if (locale_t base = duplocale(LC_GLOBAL_LOCALE)) {
            m_c = newlocale(LC_NUMERIC_MASK, "C", base);
            if (!m_c) freelocale(base);
        }
        if (m_c) m_old = uselocale(m_c);
    }
    ~CNumbersInC() {
        if (!m_c) return;
        uselocale(m_old);
        freelocale(m_c);
    }
    CNumbersInC(const CNumbersInC&) = delete;
    CNumbersInC& operator=(const CNumbersInC&) = delete;

private:
    locale_t m_c = nullptr;
    locale_t m_old = nullptr;
};

constexpr int kMaxRows = 1048576;
constexpr int kMaxColumns = 16384;

bool IsHex4(QStringView s) {
    if (s.size() != 4) return false;
    for (QChar c : s)
        if (!(c.isDigit() || (c.toLower() >= 'a' && c.toLower() <= 'f'))) return false;
    return true;
}

// Office Open XML escapes characters XML cannot carry as _xHHHH_; "_x005F_" is a literal "_".
QString DecodeXString(const QString& s) {
    if (!s.contains(QLatin1String("_x"))) return s;
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && s[i + 6] == '_') {
            bool ok = false;
            const uint code = QStringView(s).mid(i + 2, 4).toUInt(&ok, 16);
            if (ok && IsHex4(QStringView(s).mid(i + 2, 4))) {
                out += QChar(char16_t(code));
                i += 6;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

bool NeedsXEscape(const QString& s) {
    for (QChar ch : s) {
        const char16_t c = ch.unicode();
        if ((c < 0x20 && c != '\t' && c != '\n') || c == 0xFFFE || c == 0xFFFF) return true;
    }
    return s.contains(QLatin1String("_x"));
}

QString EncodeXString(const QString& s) {
    if (!NeedsXEscape(s)) return s;
    QString out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c == '_' && i + 6 < s.size() && s[i + 1] == 'x' && s[i + 6] == '_' &&
            IsHex4(QStringView(s).mid(i + 2, 4))) {
            out += QLatin1String("_x005F_");
        } else if ((c < 0x20 && c != '\t' && c != '\n') || c == 0xFFFE || c == 0xFFFF) {
            // CR too: an XML reader would turn it into LF.
            out += QLatin1String("_x") +
                   QStringLiteral("%1").arg(uint(c), 4, 16, QLatin1Char('0')).toUpper() + '_';
        } else {
            out += s[i];
        }
    }
    return out;
}

QString ColumnName(int col) {
    QString name;
    for (++col; col > 0; col = (col - 1) / 26)
        name.prepend(QChar('A' + (col - 1) % 26));
    return name;
}

// A number in a reference that lies past the largest row or column a sheet has.
constexpr int kPast = -2;

// "AB12" -> column 27, row 11 (both from 0); -1 where a part is missing, kPast where its number
// lies past the last row or column of any sheet (however many letters or digits it has).
void ParseCellRef(QStringView ref, int* col, int* row) {
    qint64 c = 0, r = 0;
    qsizetype i = 0;
    for (; i < ref.size() && c <= kMaxColumns; ++i) {
        const char16_t ch = ref[i].toUpper().unicode();
        if (ch < 'A' || ch > 'Z') break;
        c = c * 26 + (ch - 'A' + 1);
    }
    while (i < ref.size() && ref[i].isLetter())
        ++i, c = kMaxColumns + 1;
    for (; i < ref.size() && ref[i] >= '0' && ref[i] <= '9'; ++i)
        r = std::min<qint64>(r * 10 + (ref[i].unicode() - '0'), qint64(kMaxRows) + 1);
    *col = c > kMaxColumns ? kPast : c > 0 ? int(c - 1) : -1;
    *row = r > kMaxRows ? kPast : r > 0 ? int(r - 1) : -1;
}

// A row's number as its r attribute gives it (from 0): -1 when it gives none, kPast when it lies
// past the last row of any sheet.
int ParseRowRef(QStringView ref) {
    if (ref.isEmpty()) return -1;
    qint64 r = 0;
    for (QChar ch : ref) {
        if (ch < '0' || ch > '9') return -1;
        r = std::min<qint64>(r * 10 + (ch.unicode() - '0'), qint64(kMaxRows) + 1);
    }
    return r > kMaxRows ? kPast : r > 0 ? int(r - 1) : -1;
}

// What the parts read so far cost; past a bound the read stops and says which bound.
struct CReadBudget {
    CWorkbookBounds m_Bounds;
    qint64 m_nUsed = 0;
    QString m_strTooLarge;
    bool Exceeded() const { return !m_strTooLarge.isEmpty(); }
};

// Unpacks an entry's stored bytes as they are read, so that what it holds is known and never taken
// from what it declares: its unpacked size and checksum.
class CUnpacker {
public:
    // method: as the entry is stored (0 stored, Z_DEFLATED deflated); anything else is refused.
    explicit CUnpacker(int method)
        : m_bDeflated(method == Z_DEFLATED), m_bOk(method == 0 || method == Z_DEFLATED),
          m_bEnded(method == 0) {
        if (m_bDeflated) m_bOk = inflateInit2(&m_z, -MAX_WBITS) == Z_OK;
        if (m_bDeflated && !m_bOk) m_bDeflated = false;
    }
    ~CUnpacker() {
        if (m_bDeflated) inflateEnd(&m_z);
    }
    CUnpacker(const CUnpacker&) = delete;
    CUnpacker& operator=(const CUnpacker&) = delete;
    // The next stored bytes; out (when given) takes each unpacked piece, false from it stops.
    bool Feed(const char* stored, int n, const std::function<bool(const char*, int)>& out = {}) {
        if (!m_bOk) return false;
        if (!m_bDeflated) return Out(stored, n, out);
        m_z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored));
        m_z.avail_in = uInt(n);
        while (m_bOk && !m_bEnded && m_z.avail_in > 0) {
            m_z.next_out = reinterpret_cast<Bytef*>(m_plain.data());
            m_z.avail_out = uInt(m_plain.size());
            const int rc = inflate(&m_z, Z_NO_FLUSH);
            if (rc != Z_OK && rc != Z_STREAM_END) return m_bOk = false;
            m_bEnded = rc == Z_STREAM_END;
            const int made = int(m_plain.size()) - int(m_z.avail_out);
            if (made > 0 && !Out(m_plain.constData(), made, out)) return false;
        }
        return m_bOk;
    }
    // Empty when the entry held what it declares; otherwise why not.
    QString Mismatch(const QString& name, const unz_file_info64& info) const {
        if (!m_bEnded || m_nSize != info.uncompressed_size)
            return QStringLiteral("Damaged workbook: %1 unpacks to %2 bytes, not the %3 it declares\n")
                .arg(name, QString::number(m_nSize), QString::number(info.uncompressed_size));
        if (m_nCrc != info.crc)
            return QStringLiteral("Damaged workbook: %1 does not match its checksum\n").arg(name);
        return QString();
    }

private:
    bool Out(const char* data, int n, const std::function<bool(const char*, int)>& out) {
        m_nSize += quint64(n);
        m_nCrc = crc32(m_nCrc, reinterpret_cast<const Bytef*>(data), uInt(n));
        if (out && !out(data, n)) m_bOk = false;
        return m_bOk;
    }
    z_stream m_z{};
    bool m_bDeflated;
    bool m_bOk;
    bool m_bEnded;
    quint64 m_nSize = 0;
    uLong m_nCrc = crc32(0, nullptr, 0);
    QByteArray m_plain{1 << 16, Qt::Uninitialized};
};

class CZip {
public:
    explicit CZip(const QString& path) : m_zip(unzOpen64(QFile::encodeName(path).constData())) {
        if (m_zip) m_bNamesOk = CheckNames();
    }
    ~CZip() {
        if (m_zip) unzClose(m_zip);
    }
    CZip(const CZip&) = delete;
    CZip& operator=(const CZip&) = delete;
    // Open, and no two entries share a name.
    bool IsOpen() const { return m_zip != nullptr && m_bNamesOk; }
    // Why the package or an entry streamed last is damaged; empty when nothing was found.
    const QString& Error() const { return m_strError; }
    bool Has(const QString& name) const {
        return unzLocateFile(m_zip, name.toUtf8().constData(), 2) == UNZ_OK;
    }

    // Streams one entry to the sink in pieces; false when it is missing or damaged (its size or
    // checksum not what it declares: said in Error()), or when it would cost more than the budget
    // allows (said in the budget). The entry is unpacked here, so that what it declares is
    // checked against what it holds, never taken for it.
    bool Stream(const QString& name, const std::function<bool(const QByteArray&)>& sink,
                CReadBudget* budget = nullptr) {
        if (unzLocateFile(m_zip, name.toUtf8().constData(), 2) != UNZ_OK) return false;
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(m_zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
        // The size the entry declares is refused before anything is inflated.
        if (budget && qint64(info.uncompressed_size) > budget->m_Bounds.m_nBytes - budget->m_nUsed) {
            budget->m_strTooLarge = TooManyBytes(name, budget->m_Bounds);
            return false;
        }
        int method = 0, level = 0;
        if (unzOpenCurrentFile2(m_zip, &method, &level, 1) != UNZ_OK) return false;
        m_nRun = 0;
        const auto out = [&](const char* data, int n) {
            if (budget) {
                budget->m_nUsed += n;
                if (budget->m_nUsed > budget->m_Bounds.m_nBytes) {
                    budget->m_strTooLarge = TooManyBytes(name, budget->m_Bounds);
                    return false;
                }
                // An XML reader holds a whole text or tag in memory: none may be longer than this.
                if (LongestRun(data, n) > budget->m_Bounds.m_nRun) {
                    budget->m_strTooLarge = QStringLiteral("%1 holds a text or tag of more than %2 bytes\n")
                                                .arg(name, QString::number(budget->m_Bounds.m_nRun));
                    return false;
                }
            }
            return sink(QByteArray(data, n));
        };
        CUnpacker unpacker(method);
        QByteArray stored(1 << 16, Qt::Uninitialized);
        bool ok = true;
        while (ok) {
            const int n = unzReadCurrentFile(m_zip, stored.data(), unsigned(stored.size()));
            if (n < 0) ok = false;
            if (n <= 0) break;
            ok = unpacker.Feed(stored.constData(), n, out);
        }
        unzCloseCurrentFile(m_zip);
        if (!ok) return false;
        m_strError = unpacker.Mismatch(name, info);
        return m_strError.isEmpty();
    }
    bool ReadAll(const QString& name, QByteArray* out, CReadBudget* budget = nullptr) {
        out->clear();
        return Stream(
            name,
            [out](const QByteArray& piece) {
                out->append(piece);
                return out->size() < (64 << 20);
            },
            budget);
    }
    unzFile Handle() const { return m_zip; }

private:
    static QString TooManyBytes(const QString& name, const CWorkbookBounds& bounds) {
        return QStringLiteral("%1 unpacks to more than %2 MB\n")
            .arg(name, QString::number(bounds.m_nBytes >> 20));
    }
    // The longest stretch without a markup character within one piece.
    qint64 LongestRun(const char* data, int n) {
        qint64 longest = 0;
        const char* p = data;
        const char* const end = p + n;
        while (p < end) {
            const char* q = p;
            while (q < end && *q != '<' && *q != '>')
                ++q;
            m_nRun += q - p;
            longest = std::max(longest, m_nRun);
            if (q < end) {
                m_nRun = 0;
                ++q;
            }
            p = q;
        }
        return longest;
    }
    // Two entries of one name (compared as the readers look entries up, without regard to case)
    // are read as one by some readers and as the other by others: the package is damaged.
    bool CheckNames() {
        QSet<QString> names;
        char name[4096];
        for (int rc = unzGoToFirstFile(m_zip); rc == UNZ_OK; rc = unzGoToNextFile(m_zip)) {
            unz_file_info64 fi{};
            if (unzGetCurrentFileInfo64(m_zip, &fi, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
                m_strError = QStringLiteral("Damaged workbook: its list of parts cannot be read\n");
                return false;
            }
            const QString entry = QString::fromUtf8(name);
            if (names.size() >= kMaxEntries) {
                m_strError = QStringLiteral("Damaged workbook: more than %1 parts\n").arg(kMaxEntries);
                return false;
            }
            if (!Insert(names, entry.toLower())) {
                m_strError = QStringLiteral("Damaged workbook: it holds %1 twice\n").arg(entry);
                return false;
            }
        }
        return true;
    }
    static bool Insert(QSet<QString>& names, const QString& name) {
        const qsizetype before = names.size();
        names.insert(name);
        return names.size() != before;
    }
    // No workbook a spreadsheet program writes has nearly as many parts.
    static constexpr int kMaxEntries = 65536;
    QString m_strError;
    bool m_bNamesOk = false;
    unzFile m_zip;
    qint64 m_nRun = 0;
};

// Resolves a relationship target against the folder of the part that names it.
QString ResolvePart(const QString& sourceFolder, const QString& target) {
    if (target.startsWith('/')) return QDir::cleanPath(target.mid(1));
    return QDir::cleanPath(sourceFolder.isEmpty() ? target : sourceFolder + '/' + target);
}

struct CRelation {
    QString m_strId, m_strType, m_strTarget;
};

std::vector<CRelation> ParseRelations(const QByteArray& xml, const QString& sourceFolder) {
    std::vector<CRelation> rels;
    QXmlStreamReader x(xml);
    while (!x.atEnd()) {
        if (x.readNext() != QXmlStreamReader::StartElement || x.name() != QLatin1String("Relationship"))
            continue;
        const auto a = x.attributes();
        if (a.value("TargetMode") == QLatin1String("External")) continue;
        rels.push_back({a.value("Id").toString(), a.value("Type").toString(),
                        ResolvePart(sourceFolder, a.value("Target").toString())});
    }
    return rels;
}

QString FolderOf(const QString& part) {
    const qsizetype slash = part.lastIndexOf('/');
    return slash < 0 ? QString() : part.left(slash);
}

QString RelsOf(const QString& part) {
    const QString folder = FolderOf(part);
    return (folder.isEmpty() ? QString() : folder + '/') + "_rels/" +
           part.mid(folder.isEmpty() ? 0 : folder.size() + 1) + ".rels";
}

// Feeds XML in pieces and turns the tokens of one part into calls; stops at the first error.
class CXmlPump {
public:
    virtual ~CXmlPump() = default;
    bool Feed(const QByteArray& piece) {
        m_reader.addData(piece);
        while (!m_reader.atEnd()) {
            const auto token = m_reader.readNext();
            if (m_reader.hasError()) break;
            switch (token) {
            case QXmlStreamReader::StartElement:
                Start(m_reader.name(), m_reader.attributes());
                break;
            case QXmlStreamReader::EndElement:
                End(m_reader.name());
                break;
            case QXmlStreamReader::Characters:
                Text(m_reader.text());
                break;
            default:
                break;
            }
            if (m_bAbort) return false;
        }
        return !m_reader.hasError() || m_reader.error() == QXmlStreamReader::PrematureEndOfDocumentError;
    }
    bool Finished() const { return !m_reader.hasError() && !m_bAbort; }

protected:
    void Abort() { m_bAbort = true; }
    virtual void Start(QStringView name, const QXmlStreamAttributes& attrs) = 0;
    virtual void End(QStringView name) = 0;
    virtual void Text(QStringView text) = 0;

private:
    QXmlStreamReader m_reader;
    bool m_bAbort = false;
};

class CSharedStrings : public CXmlPump {
public:
    QStringList m_aStrings;

protected:
    void Start(QStringView name, const QXmlStreamAttributes&) override {
        if (name == QLatin1String("si"))
            m_strCur.clear();
        else if (name == QLatin1String("rPh"))
            m_bPhonetic = true;
        else if (name == QLatin1String("t"))
            m_bText = !m_bPhonetic;
    }
    void End(QStringView name) override {
        if (name == QLatin1String("si"))
            m_aStrings.push_back(DecodeXString(m_strCur));
        else if (name == QLatin1String("rPh"))
            m_bPhonetic = false;
        else if (name == QLatin1String("t"))
            m_bText = false;
    }
    void Text(QStringView text) override {
        if (m_bText) m_strCur += text;
    }

private:
    QString m_strCur;
    bool m_bText = false;
    bool m_bPhonetic = false;
};

class CSheetReader : public CXmlPump {
public:
    // Dense: every row into rows. Handing: rows go to the sink a group at a time and are let go;
    // rows found out of order stop the read (m_bOutOfOrder). Collecting: every row is kept,
    // without its empty cells, and handed to the sink in order by Flush.
    enum Mode { Dense, Handing, Collecting };
    CSheetReader(const QStringList& shared, std::vector<QStringList>& rows,
                 const CWorkbookBounds& bounds = CWorkbookBounds{0, 0, kMaxRows, kMaxColumns},
                 CSheetRowsSink* sink = nullptr, Mode mode = Dense)
        : m_Shared(shared), m_aRows(rows), m_Bounds(bounds), m_pSink(sink), m_nMode(sink ? mode : Dense) {}
    // Set when a cell lies past the rows or columns the bounds allow.
    QString m_strTooLarge;
    // Set when a handed row gained a cell afterwards: the sheet must be read again, Collecting.
    bool m_bOutOfOrder = false;
    // Once the whole sheet is read: hands on the rows not handed yet.
    void Flush() {
        if (m_nMode == Handing) {
            Hand();
        } else if (m_nMode == Collecting) {
            for (auto& [row, cells] : m_Collected) {
                m_aPending.push_back({row, std::move(cells)});
                if (m_aPending.size() >= CSheetRowsSink::kRowsPerGroup) Hand();
            }
            m_Collected.clear();
            Hand();
        }
    }

protected:
    void Start(QStringView name, const QXmlStreamAttributes& attrs) override {
        if (name == QLatin1String("row")) {
            const auto ref = attrs.value("r");
            const int r = ParseRowRef(ref);
            if (r == kPast) return Past(QStringLiteral("Row %1").arg(ref));
            m_nRow = r >= 0 ? r : m_nRow + 1;
            m_nNextCol = 0;
        } else if (name == QLatin1String("c")) {
            int col = -1, row = -1;
            const auto ref = attrs.value("r");
            if (!ref.isEmpty()) ParseCellRef(ref, &col, &row);
            // A reference past any sheet's end names no cell: its text would land in another.
            if (col == kPast || row == kPast) return Past(QStringLiteral("Cell %1").arg(ref));
            if (row >= 0) m_nRow = row;
            m_nCol = col >= 0 ? col : m_nNextCol;
            // The type is compared where it stands: no text is made for each of many cells.
            const auto type = attrs.value("t");
            m_nType = type == QLatin1String("s")           ? Shared
                      : type == QLatin1String("b")         ? Boolean
                      : type == QLatin1String("inlineStr") ? Escaped
                      : type == QLatin1String("str")       ? Escaped
                                                           : Plain;
            m_strValue.clear();
            m_bInCell = true;
        } else if (m_bInCell) {
            if (name == QLatin1String("v"))
                m_bValue = true;
            else if (name == QLatin1String("is"))
                m_bInline = true;
            else if (name == QLatin1String("rPh"))
                m_bPhonetic = true;
            else if (name == QLatin1String("t"))
                m_bValue = m_bInline && !m_bPhonetic;
        }
    }
    void End(QStringView name) override {
        if (name == QLatin1String("row")) {
            if (m_nMode == Handing && m_aPending.size() >= CSheetRowsSink::kRowsPerGroup) Hand();
        } else if (name == QLatin1String("c")) {
            Store();
            m_bInCell = m_bValue = m_bInline = m_bPhonetic = false;
        } else if (name == QLatin1String("v") || name == QLatin1String("t")) {
            m_bValue = false;
        } else if (name == QLatin1String("is")) {
            m_bInline = false;
        } else if (name == QLatin1String("rPh")) {
            m_bPhonetic = false;
        }
    }
    void Text(QStringView text) override {
        if (m_bValue) m_strValue += text;
    }

private:
    void Past(const QString& what) {
        m_strTooLarge = QStringLiteral("%1 lies past %2 rows and %3 columns\n")
                            .arg(what, QString::number(kMaxRows), QString::number(kMaxColumns));
        Abort();
    }
    void Store() {
        m_nNextCol = m_nCol + 1;
        if (m_nRow < 0 || m_nRow >= kMaxRows || m_nCol < 0 || m_nCol >= kMaxColumns) return;
        QString text;
        switch (m_nType) {
        case Shared: {
            bool ok = false;
            const int index = QStringView(m_strValue).trimmed().toInt(&ok);
            if (ok && index >= 0 && index < m_Shared.size()) text = m_Shared[index];
            break;
        }
        case Boolean:
            text = QStringView(m_strValue).trimmed() == QLatin1String("1") ? QStringLiteral("TRUE")
                                                                           : QStringLiteral("FALSE");
            break;
        case Escaped:
            text = DecodeXString(m_strValue);
            break;
        case Plain:
            text = m_strValue;
            break;
        }
        if (text.isEmpty()) return;
        if (m_nRow >= m_Bounds.m_nRows || m_nCol >= m_Bounds.m_nColumns) {
            m_strTooLarge = QStringLiteral("Cell %1%2 lies past %3 rows and %4 columns\n")
                                .arg(ColumnName(m_nCol), QString::number(m_nRow + 1),
                                     QString::number(m_Bounds.m_nRows), QString::number(m_Bounds.m_nColumns));
            Abort();
            return;
        }
        switch (m_nMode) {
        case Dense: {
            if (size_t(m_nRow) >= m_aRows.size()) m_aRows.resize(size_t(m_nRow) + 1);
            QStringList& row = m_aRows[size_t(m_nRow)];
            if (row.size() <= m_nCol) row.resize(m_nCol + 1);
            row[m_nCol] = std::move(text);
            break;
        }
        case Handing: {
            if (m_nRow <= m_nLastHanded) {
                m_bOutOfOrder = true;
                Abort();
                return;
            }
            // Rows out of order within the group not handed yet are put in their place.
            auto at = m_aPending.end();
            if (!m_aPending.empty() && m_aPending.back().m_nRow > m_nRow)
                at = std::lower_bound(m_aPending.begin(), m_aPending.end(), m_nRow,
                                      [](const CSheetRow& r, int n) { return r.m_nRow < n; });
            else if (!m_aPending.empty() && m_aPending.back().m_nRow == m_nRow)
                at = m_aPending.end() - 1;
            if (at == m_aPending.end() || at->m_nRow != m_nRow)
                at = m_aPending.insert(at, CSheetRow{m_nRow, {}});
            at->m_aCells.emplace_back(m_nCol, std::move(text));
            break;
        }
        case Collecting:
            m_Collected[m_nRow].emplace_back(m_nCol, std::move(text));
            break;
        }
    }
    void Hand() {
        if (m_aPending.empty()) return;
        for (CSheetRow& row : m_aPending) {
            // A cell given twice keeps its last text.
            auto& cells = row.m_aCells;
            std::stable_sort(cells.begin(), cells.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            size_t kept = 0;
            for (size_t i = 0; i < cells.size(); ++i) {
                if (kept > 0 && cells[kept - 1].first == cells[i].first) {
                    cells[kept - 1] = std::move(cells[i]);
                } else {
                    if (kept != i) cells[kept] = std::move(cells[i]);
                    ++kept;
                }
            }
            cells.resize(kept);
        }
        m_nLastHanded = m_aPending.back().m_nRow;
        m_pSink->Rows(std::move(m_aPending));
        m_aPending.clear();
    }

    const QStringList& m_Shared;
    std::vector<QStringList>& m_aRows;
    CWorkbookBounds m_Bounds;
    CSheetRowsSink* m_pSink;
    Mode m_nMode;
    std::vector<CSheetRow> m_aPending;
    std::map<int, std::vector<std::pair<int, QString>>> m_Collected;
    int m_nLastHanded = -1;
    int m_nRow = -1;
    int m_nCol = 0;
    int m_nNextCol = 0;
    enum { Plain, Shared, Boolean, Escaped } m_nType = Plain;
    QString m_strValue;
    bool m_bInCell = false;
    bool m_bValue = false;
    bool m_bInline = false;
    bool m_bPhonetic = false;
};

// The workbook part of a package, its sheets in order and its relationships.
struct CWorkbookIndex {
    struct Entry {
        QString name, relId, part;
        bool worksheet = false;
    };
    QString m_strPart = QStringLiteral("xl/workbook.xml");
    QByteArray m_Xml;
    std::vector<Entry> m_aSheets;
    std::vector<CRelation> m_aRels;
    QString m_strSharedStrings;

    bool Read(CZip& zip, QString* error, CReadBudget* budget) {
        QByteArray xml;
        if (zip.ReadAll(QStringLiteral("_rels/.rels"), &xml, budget)) {
            for (const auto& rel : ParseRelations(xml, QString()))
                if (rel.m_strType.endsWith(QLatin1String("/officeDocument"))) m_strPart = rel.m_strTarget;
        }
        if (budget && budget->Exceeded()) return Refuse(error, budget);
        if (!zip.Error().isEmpty()) return Damaged(zip, error);
        if (!zip.ReadAll(m_strPart, &m_Xml, budget)) {
            if (budget && budget->Exceeded()) return Refuse(error, budget);
            *error = zip.Error().isEmpty() ? QStringLiteral("Not a workbook\n") : zip.Error();
            return false;
        }
        QXmlStreamReader x(m_Xml);
        while (!x.atEnd()) {
            if (x.readNext() != QXmlStreamReader::StartElement || x.name() != QLatin1String("sheet"))
                continue;
            Entry e;
            for (const auto& a : x.attributes()) {
                if (a.name() == QLatin1String("name"))
                    e.name = a.value().toString();
                else if (a.name() == QLatin1String("id") && !a.namespaceUri().isEmpty())
                    e.relId = a.value().toString();
            }
            m_aSheets.push_back(e);
        }
        if (x.hasError()) {
            *error = QStringLiteral("Damaged workbook: %1\n").arg(x.errorString());
            return false;
        }
        if (zip.ReadAll(RelsOf(m_strPart), &xml, budget)) m_aRels = ParseRelations(xml, FolderOf(m_strPart));
        if (budget && budget->Exceeded()) return Refuse(error, budget);
        if (!zip.Error().isEmpty()) return Damaged(zip, error);
        for (auto& e : m_aSheets) {
            for (const auto& rel : m_aRels) {
                if (rel.m_strId != e.relId) continue;
                e.part = rel.m_strTarget;
                // Chart sheets and others without cells are kept out.
                e.worksheet = rel.m_strType.endsWith(QLatin1String("/worksheet"));
            }
        }
        for (const auto& rel : m_aRels)
            if (rel.m_strType.endsWith(QLatin1String("/sharedStrings"))) m_strSharedStrings = rel.m_strTarget;
        return true;
    }
    static bool Damaged(const CZip& zip, QString* error) {
        *error = zip.Error();
        return false;
    }
    static bool Refuse(QString* error, const CReadBudget* budget) {
        *error = budget->m_strTooLarge;
        return false;
    }
};

bool ReadSharedStrings(CZip& zip, const CWorkbookIndex& index, CSharedStrings& shared, QString* error,
                       CReadBudget* budget) {
    if (index.m_strSharedStrings.isEmpty()) return true;
    if (zip.Stream(
            index.m_strSharedStrings, [&](const QByteArray& p) { return shared.Feed(p); }, budget) &&
        shared.Finished())
        return true;
    *error = budget && budget->Exceeded() ? budget->m_strTooLarge
             : zip.Error().isEmpty()      ? QStringLiteral("Damaged workbook: shared strings\n")
                                          : zip.Error();
    return false;
}

bool ReadXlsx(const QString& path, std::vector<CWorkbookSheet>& sheets, QString* error) {
    CZip zip(path);
    if (!zip.IsOpen()) {
        *error = zip.Error().isEmpty() ? QStringLiteral("Not a workbook\n") : zip.Error();
        return false;
    }
    CWorkbookIndex index;
    if (!index.Read(zip, error, nullptr)) return false;
    CSharedStrings shared;
    if (!ReadSharedStrings(zip, index, shared, error, nullptr)) return false;
    for (const auto& e : index.m_aSheets) {
        if (e.part.isEmpty() || !e.worksheet) continue;
        CWorkbookSheet sheet;
        sheet.m_strName = e.name;
        CSheetReader reader(shared.m_aStrings, sheet.m_aRows);
        if (!zip.Stream(e.part, [&](const QByteArray& p) { return reader.Feed(p); }) || !reader.Finished()) {
            *error = zip.Error().isEmpty() ? QStringLiteral("Damaged workbook: sheet %1\n").arg(e.name)
                                           : zip.Error();
            return false;
        }
        sheets.push_back(std::move(sheet));
    }
    return true;
}

CWorkbookRead ReadXlsxSheet(const QString& path, const QString& name, CWorkbookSheet* sheet, QString* error,
                            const CWorkbookBounds& bounds, CSheetRowsSink* sink) {
    CZip zip(path);
    if (!zip.IsOpen()) {
        *error = zip.Error().isEmpty() ? QStringLiteral("Not a workbook\n") : zip.Error();
        return CWorkbookRead::Failed;
    }
    CReadBudget budget;
    budget.m_Bounds = bounds;
    const auto result = [&] { return budget.Exceeded() ? CWorkbookRead::TooLarge : CWorkbookRead::Failed; };
    CWorkbookIndex index;
    if (!index.Read(zip, error, &budget)) return result();
    const CWorkbookIndex::Entry* entry = nullptr;
    for (const auto& e : index.m_aSheets)
        if (!entry && e.worksheet && !e.part.isEmpty() && e.name.compare(name, Qt::CaseInsensitive) == 0)
            entry = &e;
    if (!entry) {
        *error = QStringLiteral("The workbook has no sheet %1\n").arg(name);
        return CWorkbookRead::NoSheet;
    }
    CSharedStrings shared;
    if (!ReadSharedStrings(zip, index, shared, error, &budget)) return result();
    sheet->m_strName = entry->name;
    sheet->m_aRows.clear();
    const qint64 usedBefore = budget.m_nUsed;
    const auto read = [&](CSheetReader& reader) {
        budget.m_nUsed = usedBefore;
        return zip.Stream(
            entry->part, [&](const QByteArray& p) { return reader.Feed(p); }, &budget);
    };
    // Rows are handed on as they are read and let go; a sheet whose rows are out of order is read
    // once more, keeping every row (without empty cells) to hand them on in order at the end.
    auto reader = std::make_unique<CSheetReader>(shared.m_aStrings, sheet->m_aRows, bounds, sink,
                                                 CSheetReader::Handing);
    bool ok = read(*reader);
    if (reader->m_bOutOfOrder) {
        sink->Revoked();
        reader = std::make_unique<CSheetReader>(shared.m_aStrings, sheet->m_aRows, bounds, sink,
                                                CSheetReader::Collecting);
        ok = read(*reader);
    }
    if (!reader->m_strTooLarge.isEmpty()) {
        sheet->m_aRows.clear();
        *error = reader->m_strTooLarge;
        return CWorkbookRead::TooLarge;
    }
    if (!ok || !reader->Finished()) {
        sheet->m_aRows.clear();
        *error = budget.Exceeded()        ? budget.m_strTooLarge
                 : !zip.Error().isEmpty() ? zip.Error()
                                          : QStringLiteral("Damaged workbook: sheet %1\n").arg(entry->name);
        return result();
    }
    reader->Flush();
    return CWorkbookRead::Ok;
}

QString FormatNumber(double d) {
    if (d == double(qint64(d)) && std::abs(d) < 1e15) return QString::number(qint64(d));
    return QString::number(d, 'g', 15);
}

// Every sheet, or only the one named (found without regard to case) when only is not empty.
bool ReadXls(const QString& path, std::vector<CWorkbookSheet>& sheets, QString* error,
             const QString& only = QString()) {
    const void* h = nullptr;
    if (freexl_open(QFile::encodeName(path).constData(), &h) != FREEXL_OK) {
        if (h) freexl_close(h);
        *error = QStringLiteral("Cannot read the legacy workbook\n");
        return false;
    }
    unsigned int count = 0;
    freexl_get_info(h, FREEXL_BIFF_SHEET_COUNT, &count);
    bool ok = true;
    for (unsigned int i = 0; i < count && ok; ++i) {
        CWorkbookSheet sheet;
        const char* name = nullptr;
        unsigned int rows = 0;
        unsigned short cols = 0;
        if (freexl_get_worksheet_name(h, (unsigned short)i, &name) != FREEXL_OK ||
            freexl_select_active_worksheet(h, (unsigned short)i) != FREEXL_OK ||
            freexl_worksheet_dimensions(h, &rows, &cols) != FREEXL_OK) {
            ok = false;
            break;
        }
        sheet.m_strName = QString::fromUtf8(name);
        if (!only.isEmpty() && sheet.m_strName.compare(only, Qt::CaseInsensitive) != 0) continue;
        sheet.m_aRows.resize(rows);
        for (unsigned int r = 0; r < rows && ok; ++r) {
            QStringList& row = sheet.m_aRows[r];
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(h, r, c, &v) != FREEXL_OK) {
                    ok = false;
                    break;
                }
                QString text;
                switch (v.type) {
                case FREEXL_CELL_INT:
                    text = QString::number(v.value.int_value);
                    break;
                case FREEXL_CELL_DOUBLE:
                    text = FormatNumber(v.value.double_value);
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME:
                    text = QString::fromUtf8(v.value.text_value);
                    break;
                default:
                    break;
                }
                if (text.isEmpty()) continue;
                while (row.size() < c)
                    row.append(QString());
                row.append(text);
            }
        }
        sheets.push_back(std::move(sheet));
    }
    freexl_close(h);
    if (!ok) *error = QStringLiteral("Cannot read the legacy workbook\n");
    return ok;
}

} // namespace

namespace {

const char kRelationshipsNs[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char kWorksheetType[] = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
const char kWorksheetContent[] = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";

// Inserts text right before the end tag of the first element named `element` (its local name);
// the rest of the part stays byte for byte. The element's prefix, if any, replaces "%p" in text.
bool InsertBeforeEnd(QByteArray* xml, const QString& element, const QString& text) {
    // Character offsets of the reader are offsets in the decoded text.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8.decode(*xml);
    if (utf8.hasError()) return false;
    QXmlStreamReader x(decoded);
    qsizetype end = -1;
    QString prefix;
    bool empty = false;
    int depth = 0, elementDepth = -1;
    while (!x.atEnd() && end < 0) {
        const auto token = x.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            if (elementDepth < 0 && x.name() == element) {
                elementDepth = depth;
                prefix = x.prefix().toString();
                // An element written as <x/> has no end tag of its own.
                const qsizetype close = decoded.lastIndexOf('>', x.characterOffset() - 1);
                empty = close > 0 && decoded[close - 1] == '/';
                if (empty) end = close - 1;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (depth == elementDepth) end = decoded.lastIndexOf('<', x.characterOffset() - 1);
            --depth;
        }
    }
    if (x.hasError() || end < 0) return false;
    QString insert = text;
    insert.replace(QLatin1String("%p"), prefix.isEmpty() ? QString() : prefix + ':');
    QString result = decoded.left(end);
    if (empty) {
        // <x/> becomes <x>...</x>.
        result += '>' + insert + "</" + (prefix.isEmpty() ? QString() : prefix + ':') + element + '>' +
                  decoded.mid(end + 2);
    } else {
        result += insert + decoded.mid(end);
    }
    *xml = result.toUtf8();
    return true;
}

QString XmlAttr(const QString& s) {
    return s.toHtmlEscaped();
}

// The sheet's part, handed to the sink in pieces of about a megabyte (false from the sink stops
// it), so that a large sheet is never held whole; its rows come a group at a time, in order. The
// markup of a cell is fixed text, written as it stands with only the cell's own text escaped: a
// stream writer's calls for each tag took most of the copy's time.
class CSheetXml {
public:
    explicit CSheetXml(std::function<bool(const QByteArray&)> sink) : m_Sink(std::move(sink)) {
        m_out.reserve(1 << 20);
        m_out +=
            QLatin1String("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                          "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                          "<sheetData>");
    }
    // Rows first..last-1, the first of them the sheet's row `number` (from 1). A row without text
    // is left out: the sheet holds only rows with cells.
    bool Rows(const QStringList* first, const QStringList* last, size_t number) {
        for (const QStringList* row = first; row != last; ++row, ++number) {
            if (std::all_of(row->begin(), row->end(), [](const QString& c) { return c.isEmpty(); })) continue;
            const QString n = QString::number(number);
            m_out += QLatin1String("<row r=\"") + n + QLatin1String("\">");
            for (int c = 0; c < row->size(); ++c)
                if (!row->at(c).isEmpty()) Cell(c, n, row->at(c));
            if (!EndRow()) return false;
        }
        return true;
    }
    // Rows at their own numbers.
    bool Rows(const CSheetRow* first, const CSheetRow* last) {
        for (const CSheetRow* row = first; row != last; ++row) {
            if (row->m_aCells.empty()) continue;
            const QString n = QString::number(row->m_nRow + 1);
            m_out += QLatin1String("<row r=\"") + n + QLatin1String("\">");
            for (const auto& [c, text] : row->m_aCells)
                if (!text.isEmpty()) Cell(c, n, text);
            if (!EndRow()) return false;
        }
        return true;
    }
    bool End() {
        m_out += QLatin1String("</sheetData></worksheet>");
        return Flush();
    }

private:
    void Cell(int c, const QString& row, const QString& text) {
        while (m_aColumns.size() <= c)
            m_aColumns << ColumnName(int(m_aColumns.size()));
        m_out += QLatin1String("<c r=\"") + m_aColumns[c] + row +
                 QLatin1String("\" t=\"inlineStr\"><is><t xml:space=\"preserve\">") +
                 EncodeXString(text).toHtmlEscaped() + QLatin1String("</t></is></c>");
    }
    bool EndRow() {
        m_out += QLatin1String("</row>");
        return m_out.size() < (1 << 19) || Flush();
    }
    bool Flush() {
        const bool ok = m_out.isEmpty() || m_Sink(m_out.toUtf8());
        m_out.resize(0);
        return ok;
    }
    std::function<bool(const QByteArray&)> m_Sink;
    QString m_out;
    QStringList m_aColumns;
};

// A zip being written; each entry either copied raw from another zip or deflated from bytes.
class CZipOut {
public:
    explicit CZipOut(const QByteArray& path) : m_zip(zipOpen64(path.constData(), APPEND_STATUS_CREATE)) {}
    ~CZipOut() {
        if (m_zip) zipClose(m_zip, nullptr);
    }
    CZipOut(const CZipOut&) = delete;
    CZipOut& operator=(const CZipOut&) = delete;
    bool IsOpen() const { return m_zip != nullptr; }
    bool Close() {
        const bool ok = zipClose(m_zip, nullptr) == ZIP_OK;
        m_zip = nullptr;
        return ok;
    }
    bool Add(const QByteArray& name, const QByteArray& data, uLong dosDate) {
        return AddStream(name, dosDate, Z_DEFAULT_COMPRESSION, data.size() >= 0xffffffffLL,
                         [&](const std::function<bool(const QByteArray&)>& write) { return write(data); });
    }
    // An entry whose bytes `produce` hands to the write function it is given, piece by piece.
    bool AddStream(const QByteArray& name, uLong dosDate, int level, bool large,
                   const std::function<bool(const std::function<bool(const QByteArray&)>&)>& produce) {
        zip_fileinfo info{};
        info.dosDate = dosDate;
        if (zipOpenNewFileInZip64(m_zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  level, large) != ZIP_OK)
            return false;
        const bool ok = produce([this](const QByteArray& piece) {
            return piece.isEmpty() ||
                   zipWriteInFileInZip(m_zip, piece.constData(), unsigned(piece.size())) == ZIP_OK;
        });
        return zipCloseFileInZip(m_zip) == ZIP_OK && ok;
    }
    // An entry of bytes packed beforehand, written as they are, in pieces (after each, piece()).
    bool AddPacked(const QByteArray& name, uLong dosDate, const CPackedSheet& packed,
                   const std::function<void()>& piece) {
        zip_fileinfo info{};
        info.dosDate = dosDate;
        // Marked as text as the zip writer marks what it packs itself.
        info.internal_fa = packed.IsText() ? Z_TEXT : 0;
        // The level only sets the entry's flags: the bytes are packed at it already.
        bool ok = zipOpenNewFileInZip2_64(m_zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                          Z_DEFLATED, Z_BEST_SPEED, 1,
                                          packed.Size() >= qint64(0xffffffffLL)) == ZIP_OK;
        const QByteArray& bytes = packed.Bytes();
        constexpr qsizetype kPiece = 1 << 20;
        for (qsizetype at = 0; ok && at < bytes.size(); at += kPiece) {
            const qsizetype n = std::min(kPiece, bytes.size() - at);
            ok = zipWriteInFileInZip(m_zip, bytes.constData() + at, unsigned(n)) == ZIP_OK;
            if (ok) piece();
        }
        return zipCloseFileInZipRaw64(m_zip, ZPOS64_T(packed.Size()), packed.Crc()) == ZIP_OK && ok;
    }
    // Copies the current entry of `from` as it is stored: the same compressed bytes and checksum.
    // The copy is checked as it is made: an entry that does not hold what it declares is never
    // passed on as if it did (*damaged says so).
    bool CopyRaw(unzFile from, const QByteArray& name, const unz_file_info64& fi, QString* damaged) {
        int method = 0, level = 0;
        if (unzOpenCurrentFile2(from, &method, &level, 1) != UNZ_OK) return false;
        zip_fileinfo info{};
        info.dosDate = fi.dosDate;
        info.internal_fa = fi.internal_fa;
        info.external_fa = fi.external_fa;
        bool ok = zipOpenNewFileInZip2_64(m_zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                          method, level, 1, fi.uncompressed_size >= 0xffffffffULL) == ZIP_OK;
        CUnpacker unpacker(method);
        QByteArray buf(1 << 16, Qt::Uninitialized);
        for (int n = 0; ok;) {
            n = unzReadCurrentFile(from, buf.data(), unsigned(buf.size()));
            if (n < 0) ok = false;
            if (n <= 0) break;
            ok = zipWriteInFileInZip(m_zip, buf.constData(), unsigned(n)) == ZIP_OK;
            if (ok && !unpacker.Feed(buf.constData(), n)) {
                *damaged =
                    QStringLiteral("Damaged workbook: %1 cannot be unpacked\n").arg(QString::fromUtf8(name));
                ok = false;
            }
        }
        if (unzCloseCurrentFile(from) != UNZ_OK) ok = false;
        if (ok) {
            *damaged = unpacker.Mismatch(QString::fromUtf8(name), fi);
            ok = damaged->isEmpty();
        }
        return zipCloseFileInZipRaw64(m_zip, fi.uncompressed_size, fi.crc) == ZIP_OK && ok;
    }

private:
    zipFile m_zip;
};

// The empty temporary a write fills beside the workbook (closed: the writer opens it by name); it
// goes away with the object unless the write put it in the workbook's place.
std::unique_ptr<QTemporaryFile> MakeTemporary(const QFileInfo& target, QString* error) {
    auto tmp = std::make_unique<QTemporaryFile>(CWorkbookFile::TemporaryPattern(target));
    if (!tmp->open()) {
        *error = QStringLiteral("Cannot write in this folder: %1\n").arg(tmp->errorString());
        return nullptr;
    }
    tmp->close();
    return tmp;
}

// While a write runs, a record in the program folder names its file, locked by the writer: a
// record that can be locked was left by a killed write and tells where its temporary lies.
const QString kRecordPrefix = QStringLiteral(".ksw-workbook-");

class CWriteRecord {
public:
    explicit CWriteRecord(const QString& target) : m_file(ModuleDir() + '/' + kRecordPrefix + "XXXXXX") {
        // Without a record (a folder that takes none) the next import of the file still cleans up.
        if (!m_file.open()) return;
        // Asking for its name puts the file in the folder (until then it may have none).
        m_file.fileName();
        flock(m_file.handle(), LOCK_EX);
        m_file.write(QFile::encodeName(target));
        m_file.flush();
    }

private:
    QTemporaryFile m_file;
};

void Hook(CWorkbookFile::WritePoint point) {
    if (const auto& hook = CWorkbookFile::WriteHook()) hook(point);
}

bool ReplaceWith(const QString& tmpName, const QString& target, QString* error) {
    QFile::Permissions perms = QFileInfo::exists(target) ? QFile::permissions(target)
                                                         : QFile::ReadOwner | QFile::WriteOwner |
                                                               QFile::ReadGroup | QFile::ReadOther;
    QFile::setPermissions(tmpName, perms);
    if (std::rename(QFile::encodeName(tmpName).constData(), QFile::encodeName(target).constData()) != 0) {
        *error =
            QStringLiteral("Cannot replace the file: %1\n").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    return true;
}

// Reads the index of the workbook; false with the reason when it cannot take a sheet of that name.
bool CanTakeSheet(CZip& zip, CWorkbookIndex* index, const QString& name, QString* error) {
    if (!zip.IsOpen() || !index->Read(zip, error, nullptr)) {
        if (error->isEmpty())
            *error = zip.Error().isEmpty() ? QStringLiteral("Not a workbook\n") : zip.Error();
        return false;
    }
    for (const auto& e : index->m_aSheets) {
        if (e.name.compare(name, Qt::CaseInsensitive) == 0) {
            *error = QStringLiteral("Table '%1' already exists\n").arg(name);
            return false;
        }
    }
    return true;
}

} // namespace

struct CPackedSheet::Impl {
    z_stream z{};
    bool ok = false;
    QByteArray packed;
    qsizetype used = 0;
    qint64 size = 0;
    uLong crc = crc32(0, nullptr, 0);
    size_t next = 1;
    CSheetXml xml{[this](const QByteArray& piece) { return Deflate(piece, Z_NO_FLUSH); }};

    bool Deflate(const QByteArray& in, int flush) {
        if (!ok) return false;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(in.constData()), uInt(in.size()));
        size += in.size();
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
        z.avail_in = uInt(in.size());
        for (;;) {
            if (packed.size() - used < (1 << 16))
                packed.resize(std::max<qsizetype>(2 * packed.size(), 1 << 20));
            z.next_out = reinterpret_cast<Bytef*>(packed.data() + used);
            z.avail_out = uInt(packed.size() - used);
            const int rc = deflate(&z, flush);
            used = packed.size() - z.avail_out;
            if (rc == Z_STREAM_ERROR || (rc == Z_BUF_ERROR && z.avail_out != 0)) return ok = false;
            if (flush == Z_FINISH ? rc == Z_STREAM_END : z.avail_out != 0) return true;
        }
    }
};

CPackedSheet::CPackedSheet() : d(std::make_unique<Impl>()) {
    // As a zip entry is packed (raw deflate), at the fastest level: the import waits for the copy.
    d->ok = deflateInit2(&d->z, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
}

CPackedSheet::~CPackedSheet() {
    deflateEnd(&d->z);
}

bool CPackedSheet::Add(const QStringList* first, const QStringList* last) {
    if (!d->ok) return false;
    const size_t number = d->next;
    d->next += size_t(last - first);
    return d->xml.Rows(first, last, number) && d->ok;
}

bool CPackedSheet::Add(const CSheetRow* first, const CSheetRow* last) {
    if (!d->ok) return false;
    if (first != last) d->next = size_t((last - 1)->m_nRow) + 2;
    return d->xml.Rows(first, last) && d->ok;
}

CSheetRow CSheetRow::FromCells(int row, QStringList&& cells) {
    CSheetRow r{row, {}};
    for (qsizetype c = 0; c < cells.size(); ++c)
        if (!cells[c].isEmpty()) r.m_aCells.emplace_back(int(c), std::move(cells[c]));
    return r;
}

QStringList CSheetRow::Cells(int count) const {
    QStringList cells(count);
    for (const auto& [c, text] : m_aCells)
        if (c < count) cells[c] = text;
    return cells;
}

bool CPackedSheet::Finish() {
    if (!d->xml.End() || !d->Deflate(QByteArray(), Z_FINISH)) return false;
    d->packed.truncate(d->used);
    return true;
}

const QByteArray& CPackedSheet::Bytes() const {
    return d->packed;
}

qint64 CPackedSheet::Size() const {
    return d->size;
}

unsigned long CPackedSheet::Crc() const {
    return d->crc;
}

bool CPackedSheet::IsText() const {
    return d->z.data_type == Z_TEXT;
}

bool CWorkbookFile::CanAddSheet(const QString& path, const QString& name) {
    if (Detect(path) != FormatXlsx) return false;
    CZip zip(path);
    CWorkbookIndex index;
    QString error;
    return CanTakeSheet(zip, &index, name, &error);
}

CWorkbookFile::Format CWorkbookFile::Detect(const QString& path) {
    // Only a regular file is a workbook: a pipe or a device is never opened to wait or read on.
    QFile f;
    switch (OpenRegularFile(path, std::numeric_limits<qint64>::max(), &f)) {
    case EFileRead::Ok:
        break;
    case EFileRead::Missing:
        return FormatMissing;
    case EFileRead::NotRegular:
        return FormatNotFile;
    default:
        return FormatUnknown;
    }
    const QByteArray head = f.read(8);
    if (head.startsWith("PK\x03\x04")) return FormatXlsx;
    if (head == QByteArray::fromHex("D0CF11E0A1B11AE1")) return FormatXls;
    return FormatUnknown;
}

bool CWorkbookFile::Read(const QString& path, std::vector<CWorkbookSheet>& sheets, QString* error) {
    sheets.clear();
    switch (Detect(path)) {
    case FormatXlsx:
        return ReadXlsx(path, sheets, error);
    case FormatXls:
        return ReadXls(path, sheets, error);
    case FormatMissing:
        *error = QStringLiteral("Error in opening file\n");
        return false;
    case FormatNotFile:
        *error = FileReadText(EFileRead::NotRegular, path, 0) + '\n';
        return false;
    default:
        *error = QStringLiteral("Not a workbook\n");
        return false;
    }
}

bool CWorkbookFile::Write(const QString& path, const std::vector<const CWorkbookSheet*>& sheets,
                          QString* error) {
    QFileInfo info(path);
    // A link keeps pointing at the workbook: the file it names is the one replaced.
    if (info.isSymLink()) info = QFileInfo(info.symLinkTarget());
    const QString target = info.absoluteFilePath();
    const CWriteRecord record(target);
    const std::unique_ptr<QTemporaryFile> tmp = MakeTemporary(info, error);
    if (!tmp) return false;
    const QByteArray tmpName = QFile::encodeName(tmp->fileName());

    const CNumbersInC numbers;
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(tmpName.constData(), &options);
    if (!wb) {
        *error = QStringLiteral("Cannot write the workbook\n");
        return false;
    }
    QString failure;
    for (const CWorkbookSheet* sheet : sheets) {
        lxw_worksheet* ws = workbook_add_worksheet(wb, sheet->m_strName.toUtf8().constData());
        if (!ws) {
            failure = QStringLiteral("Invalid sheet name: %1\n").arg(sheet->m_strName);
            break;
        }
        if (sheet->m_aRows.size() > size_t(kMaxRows)) {
            failure = QStringLiteral("Sheet %1 has more than %2 rows\n")
                          .arg(sheet->m_strName, QString::number(kMaxRows));
            break;
        }
        for (size_t r = 0; r < sheet->m_aRows.size() && failure.isEmpty(); ++r) {
            const QStringList& row = sheet->m_aRows[r];
            if (row.size() > kMaxColumns) {
                failure = QStringLiteral("Sheet %1 has more than %2 columns\n")
                              .arg(sheet->m_strName, QString::number(kMaxColumns));
                break;
            }
            for (int c = 0; c < row.size(); ++c) {
                if (row[c].isEmpty()) continue;
                if (row[c].size() > kMaxCellChars) {
                    failure = QStringLiteral("Cell %1%2 of sheet %3 holds more than %4 characters\n")
                                  .arg(ColumnName(c), QString::number(r + 1), sheet->m_strName,
                                       QString::number(kMaxCellChars));
                    break;
                }
                const QByteArray text = EncodeXString(row[c]).toUtf8();
                const lxw_error e =
                    worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), text.constData(), nullptr);
                if (e != LXW_NO_ERROR) {
                    failure =
                        QStringLiteral("Cell %1%2: %3\n")
                            .arg(ColumnName(c), QString::number(r + 1), QString::fromUtf8(lxw_strerror(e)));
                    break;
                }
            }
        }
        if (!failure.isEmpty()) break;
    }
    const lxw_error closed = workbook_close(wb);
    if (failure.isEmpty() && closed != LXW_NO_ERROR)
        failure = QStringLiteral("Cannot write the workbook: %1\n").arg(lxw_strerror(closed));
    if (!failure.isEmpty()) {
        *error = failure;
        return false;
    }
    if (!ReplaceWith(tmp->fileName(), target, error)) return false;
    tmp->setAutoRemove(false);
    return true;
}

CWorkbookRead CWorkbookFile::ReadSheet(const QString& path, const QString& name, CWorkbookSheet* sheet,
                                       QString* error, const CWorkbookBounds& bounds, CSheetRowsSink* sink) {
    sheet->m_aRows.clear();
    switch (Detect(path)) {
    case FormatXlsx:
        return ReadXlsxSheet(path, name, sheet, error, bounds, sink);
    case FormatXls: {
        // The legacy reader holds the whole file; its format has at most 65,536 rows of 256 columns.
        if (QFileInfo(path).size() > bounds.m_nBytes) {
            *error = QStringLiteral("%1 is larger than %2 MB\n")
                         .arg(QFileInfo(path).fileName(), QString::number(bounds.m_nBytes >> 20));
            return CWorkbookRead::TooLarge;
        }
        std::vector<CWorkbookSheet> sheets;
        if (!ReadXls(path, sheets, error, name)) return CWorkbookRead::Failed;
        if (sheets.empty()) {
            *error = QStringLiteral("The workbook has no sheet %1\n").arg(name);
            return CWorkbookRead::NoSheet;
        }
        *sheet = std::move(sheets.front());
        return CWorkbookRead::Ok;
    }
    case FormatMissing:
        *error = QStringLiteral("Error in opening file\n");
        return CWorkbookRead::Failed;
    case FormatNotFile:
        *error = FileReadText(EFileRead::NotRegular, path, 0) + '\n';
        return CWorkbookRead::Failed;
    default:
        *error = QStringLiteral("Not a workbook\n");
        return CWorkbookRead::Failed;
    }
}

bool CWorkbookFile::AddSheet(const QString& path, const CWorkbookSheet& sheet, QString* error) {
    CPackedSheet packed;
    return AddSheet(
        path, sheet.m_strName,
        [&]() -> const CPackedSheet* {
            const bool ok = packed.Add(sheet.m_aRows.data(), sheet.m_aRows.data() + sheet.m_aRows.size()) &&
                            packed.Finish();
            return ok ? &packed : nullptr;
        },
        error);
}

bool CWorkbookFile::AddSheet(const QString& path, const QString& name,
                             const std::function<const CPackedSheet*()>& packed, QString* error) {
    if (Detect(path) != FormatXlsx) {
        *error = QStringLiteral("Only an .xlsx workbook can gain a sheet\n");
        return false;
    }
    QFileInfo info(path);
    if (info.isSymLink()) info = QFileInfo(info.symLinkTarget());
    const QString target = info.absoluteFilePath();
    CZip zip(target);
    CWorkbookIndex index;
    if (!CanTakeSheet(zip, &index, name, error)) return false;
    // A sheet number, a relationship id and a part name nobody uses yet.
    int sheetId = 0;
    {
        QXmlStreamReader x(index.m_Xml);
        while (!x.atEnd())
            if (x.readNext() == QXmlStreamReader::StartElement && x.name() == QLatin1String("sheet"))
                sheetId = std::max(sheetId, x.attributes().value("sheetId").toInt());
    }
    ++sheetId;
    QString relId;
    for (int n = 1; relId.isEmpty(); ++n) {
        const QString id = QStringLiteral("rId%1").arg(n);
        if (std::none_of(index.m_aRels.begin(), index.m_aRels.end(),
                         [&](const CRelation& r) { return r.m_strId == id; }))
            relId = id;
    }
    const QString folder = FolderOf(index.m_strPart);
    const QString inFolder = folder.isEmpty() ? QString() : folder + '/';
    QString part, target2;
    for (int n = 1; part.isEmpty(); ++n) {
        const QString rel = QStringLiteral("worksheets/sheet%1.xml").arg(n);
        if (!zip.Has(inFolder + rel)) {
            part = inFolder + rel;
            target2 = rel;
        }
    }
    const QString relsPart = RelsOf(index.m_strPart);
    QByteArray workbookXml = index.m_Xml, relsXml, typesXml;
    if (!zip.ReadAll(relsPart, &relsXml) || !zip.ReadAll(QStringLiteral("[Content_Types].xml"), &typesXml)) {
        *error = QStringLiteral("Damaged workbook: its parts are not listed\n");
        return false;
    }
    const bool edited =
        InsertBeforeEnd(
            &workbookXml, QStringLiteral("sheets"),
            QStringLiteral("<%psheet xmlns:ksw=\"%1\" name=\"%2\" sheetId=\"%3\" ksw:id=\"%4\"/>")
                .arg(QLatin1String(kRelationshipsNs), XmlAttr(name), QString::number(sheetId), relId)) &&
        InsertBeforeEnd(&relsXml, QStringLiteral("Relationships"),
                        QStringLiteral("<%pRelationship Id=\"%1\" Type=\"%2\" Target=\"%3\"/>")
                            .arg(relId, QLatin1String(kWorksheetType), XmlAttr(target2))) &&
        InsertBeforeEnd(&typesXml, QStringLiteral("Types"),
                        QStringLiteral("<%pOverride PartName=\"/%1\" ContentType=\"%2\"/>")
                            .arg(XmlAttr(part), QLatin1String(kWorksheetContent)));
    if (!edited) {
        *error = QStringLiteral("Damaged workbook: its sheet list cannot be extended\n");
        return false;
    }

    const CWriteRecord record(target);
    const std::unique_ptr<QTemporaryFile> tmp = MakeTemporary(info, error);
    if (!tmp) return false;
    const QByteArray tmpName = QFile::encodeName(tmp->fileName());
    Hook(TemporaryMade);
    CZipOut out(tmpName);
    bool ok = out.IsOpen();
    uLong lastDate = 0;
    QString damaged;
    unzFile in = zip.Handle();
    for (int rc = unzGoToFirstFile(in); ok && rc == UNZ_OK; rc = unzGoToNextFile(in)) {
        unz_file_info64 fi{};
        char name[4096];
        if (unzGetCurrentFileInfo64(in, &fi, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) {
            ok = false;
            break;
        }
        lastDate = std::max<uLong>(lastDate, fi.dosDate);
        const QString entry = QString::fromUtf8(name);
        if (entry == index.m_strPart)
            ok = out.Add(name, workbookXml, fi.dosDate);
        else if (entry == relsPart)
            ok = out.Add(name, relsXml, fi.dosDate);
        else if (entry == QLatin1String("[Content_Types].xml"))
            ok = out.Add(name, typesXml, fi.dosDate);
        else
            ok = out.CopyRaw(in, name, fi, &damaged);
    }
    // The sheet's part comes packed (an import packs it while it reads the rows).
    if (ok) {
        const CPackedSheet* sheetPart = packed();
        ok = sheetPart && out.AddPacked(part.toUtf8(), lastDate, *sheetPart, [first = true]() mutable {
            if (std::exchange(first, false)) Hook(PartWritten);
        });
    }
    ok = out.Close() && ok;
    if (!damaged.isEmpty()) {
        *error = damaged;
        return false;
    }
    if (!ok) {
        *error = QStringLiteral("Cannot write the workbook: %1\n")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    Hook(Written);
    if (!ReplaceWith(tmp->fileName(), target, error)) return false;
    tmp->setAutoRemove(false);
    Hook(Replaced);
    return true;
}

QString CWorkbookFile::TemporaryPattern(const QFileInfo& target) {
    return target.absolutePath() + "/." + target.fileName() + kTemporaryMark + "XXXXXX";
}

void CWorkbookFile::RemoveStaleTemporaries(const QString& path) {
    QFileInfo info(path);
    if (info.isSymLink()) info = QFileInfo(info.symLinkTarget());
    // Only the names TemporaryPattern gives (made exclusively, so never a file of the user's):
    // the file's own name, hidden, our mark and six letters or digits.
    const QRegularExpression ours('^' + QRegularExpression::escape('.' + info.fileName() + kTemporaryMark) +
                                  QStringLiteral("[A-Za-z0-9]{6}$"));
    const QDir dir = info.absoluteDir();
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks))
        if (ours.match(name).hasMatch()) QFile::remove(dir.filePath(name));
}

void CWorkbookFile::RemoveTemporariesOfKilledWrites() {
    const QDir dir(ModuleDir());
    for (const QString& name :
         dir.entryList({kRecordPrefix + '*'}, QDir::Files | QDir::Hidden | QDir::NoSymLinks)) {
        QFile record(dir.filePath(name));
        if (!record.open(QIODevice::ReadOnly)) continue;
        // A write that still runs holds the lock of its record.
        if (flock(record.handle(), LOCK_EX | LOCK_NB) != 0) continue;
        const QByteArray target = record.read(1 << 16);
        if (!target.isEmpty()) RemoveStaleTemporaries(QFile::decodeName(target));
        record.remove();
    }
}

std::function<void(CWorkbookFile::WritePoint)>& CWorkbookFile::WriteHook() {
    static std::function<void(WritePoint)> hook;
    return hook;
}
