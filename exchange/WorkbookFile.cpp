#include "exchange/WorkbookFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QXmlStreamReader>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <clocale>
#include <freexl.h>
#include <functional>
#include <locale.h>
#include <unzip.h>
#include <xlsxwriter.h>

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

// "AB12" -> column 27, row 11 (both from 0); -1 where a part is missing.
void ParseCellRef(QStringView ref, int* col, int* row) {
    int c = 0, r = 0;
    qsizetype i = 0;
    for (; i < ref.size() && ref[i].isLetter(); ++i)
        c = c * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
    for (; i < ref.size() && ref[i].isDigit(); ++i)
        r = r * 10 + (ref[i].unicode() - '0');
    *col = c > 0 && c <= kMaxColumns ? c - 1 : -1;
    *row = r > 0 && r <= kMaxRows ? r - 1 : -1;
}

class CZip {
public:
    explicit CZip(const QString& path) : m_zip(unzOpen64(QFile::encodeName(path).constData())) {}
    ~CZip() {
        if (m_zip) unzClose(m_zip);
    }
    CZip(const CZip&) = delete;
    CZip& operator=(const CZip&) = delete;
    bool IsOpen() const { return m_zip != nullptr; }

    // Streams one entry to the sink in pieces; false when it is missing or damaged.
    bool Stream(const QString& name, const std::function<bool(const QByteArray&)>& sink) {
        if (unzLocateFile(m_zip, name.toUtf8().constData(), 2) != UNZ_OK) return false;
        if (unzOpenCurrentFile(m_zip) != UNZ_OK) return false;
        QByteArray buf(1 << 16, Qt::Uninitialized);
        bool ok = true;
        for (;;) {
            const int n = unzReadCurrentFile(m_zip, buf.data(), unsigned(buf.size()));
            if (n < 0) {
                ok = false;
                break;
            }
            if (n == 0) break;
            if (!sink(QByteArray(buf.constData(), n))) {
                ok = false;
                break;
            }
        }
        // The entry's checksum is tested on close.
        if (unzCloseCurrentFile(m_zip) != UNZ_OK) ok = false;
        return ok;
    }
    bool ReadAll(const QString& name, QByteArray* out) {
        out->clear();
        return Stream(name, [out](const QByteArray& piece) {
            out->append(piece);
            return out->size() < (64 << 20);
        });
    }

private:
    unzFile m_zip;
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
        }
        return !m_reader.hasError() || m_reader.error() == QXmlStreamReader::PrematureEndOfDocumentError;
    }
    bool Finished() const { return !m_reader.hasError(); }

protected:
    virtual void Start(QStringView name, const QXmlStreamAttributes& attrs) = 0;
    virtual void End(QStringView name) = 0;
    virtual void Text(QStringView text) = 0;

private:
    QXmlStreamReader m_reader;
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
    CSheetReader(const QStringList& shared, std::vector<QStringList>& rows)
        : m_Shared(shared), m_aRows(rows) {}
    QString m_strError;

protected:
    void Start(QStringView name, const QXmlStreamAttributes& attrs) override {
        if (name == QLatin1String("row")) {
            bool ok = false;
            const int r = attrs.value("r").toInt(&ok);
            m_nRow = ok && r > 0 && r <= kMaxRows ? r - 1 : m_nRow + 1;
            m_nNextCol = 0;
        } else if (name == QLatin1String("c")) {
            int col = -1, row = -1;
            const auto ref = attrs.value("r");
            if (!ref.isEmpty()) ParseCellRef(ref, &col, &row);
            if (row >= 0) m_nRow = row;
            m_nCol = col >= 0 ? col : m_nNextCol;
            m_strType = attrs.value("t").toString();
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
        if (name == QLatin1String("c")) {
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
    void Store() {
        m_nNextCol = m_nCol + 1;
        if (m_nRow < 0 || m_nRow >= kMaxRows || m_nCol < 0 || m_nCol >= kMaxColumns) return;
        QString text;
        if (m_strType == QLatin1String("s")) {
            bool ok = false;
            const int index = m_strValue.trimmed().toInt(&ok);
            if (ok && index >= 0 && index < m_Shared.size()) text = m_Shared[index];
        } else if (m_strType == QLatin1String("b")) {
            text =
                m_strValue.trimmed() == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        } else if (m_strType == QLatin1String("inlineStr") || m_strType == QLatin1String("str")) {
            text = DecodeXString(m_strValue);
        } else {
            text = m_strValue;
        }
        if (text.isEmpty()) return;
        if (size_t(m_nRow) >= m_aRows.size()) m_aRows.resize(size_t(m_nRow) + 1);
        QStringList& row = m_aRows[size_t(m_nRow)];
        while (row.size() <= m_nCol)
            row.append(QString());
        row[m_nCol] = text;
    }

    const QStringList& m_Shared;
    std::vector<QStringList>& m_aRows;
    int m_nRow = -1;
    int m_nCol = 0;
    int m_nNextCol = 0;
    QString m_strType;
    QString m_strValue;
    bool m_bInCell = false;
    bool m_bValue = false;
    bool m_bInline = false;
    bool m_bPhonetic = false;
};

bool ReadXlsx(const QString& path, std::vector<CWorkbookSheet>& sheets, QString* error) {
    CZip zip(path);
    if (!zip.IsOpen()) {
        *error = QStringLiteral("Not a workbook\n");
        return false;
    }
    QByteArray xml;
    QString workbookPart = QStringLiteral("xl/workbook.xml");
    if (zip.ReadAll(QStringLiteral("_rels/.rels"), &xml)) {
        for (const auto& rel : ParseRelations(xml, QString()))
            if (rel.m_strType.endsWith(QLatin1String("/officeDocument"))) workbookPart = rel.m_strTarget;
    }
    if (!zip.ReadAll(workbookPart, &xml)) {
        *error = QStringLiteral("Not a workbook\n");
        return false;
    }
    struct Entry {
        QString name, relId;
    };
    std::vector<Entry> entries;
    {
        QXmlStreamReader x(xml);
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
            entries.push_back(e);
        }
        if (x.hasError()) {
            *error = QStringLiteral("Damaged workbook: %1\n").arg(x.errorString());
            return false;
        }
    }
    std::vector<CRelation> rels;
    if (zip.ReadAll(RelsOf(workbookPart), &xml)) rels = ParseRelations(xml, FolderOf(workbookPart));

    CSharedStrings shared;
    for (const auto& rel : rels) {
        if (!rel.m_strType.endsWith(QLatin1String("/sharedStrings"))) continue;
        if (!zip.Stream(rel.m_strTarget, [&](const QByteArray& p) { return shared.Feed(p); }) ||
            !shared.Finished()) {
            *error = QStringLiteral("Damaged workbook: shared strings\n");
            return false;
        }
    }
    for (const auto& e : entries) {
        CWorkbookSheet sheet;
        sheet.m_strName = e.name;
        QString part;
        for (const auto& rel : rels)
            if (rel.m_strId == e.relId) part = rel.m_strTarget;
        // Chart sheets and others without cells are kept out.
        bool isWorksheet = false;
        for (const auto& rel : rels)
            if (rel.m_strId == e.relId && rel.m_strType.endsWith(QLatin1String("/worksheet")))
                isWorksheet = true;
        if (part.isEmpty() || !isWorksheet) continue;
        CSheetReader reader(shared.m_aStrings, sheet.m_aRows);
        if (!zip.Stream(part, [&](const QByteArray& p) { return reader.Feed(p); }) || !reader.Finished()) {
            *error = QStringLiteral("Damaged workbook: sheet %1\n").arg(e.name);
            return false;
        }
        sheets.push_back(std::move(sheet));
    }
    return true;
}

QString FormatNumber(double d) {
    if (d == double(qint64(d)) && std::abs(d) < 1e15) return QString::number(qint64(d));
    return QString::number(d, 'g', 15);
}

bool ReadXls(const QString& path, std::vector<CWorkbookSheet>& sheets, QString* error) {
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

CWorkbookFile::Format CWorkbookFile::Detect(const QString& path) {
    QFile f(path);
    if (!f.exists()) return FormatMissing;
    if (!f.open(QIODevice::ReadOnly)) return FormatUnknown;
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
    QTemporaryFile tmp(info.absolutePath() + "/." + info.fileName() + ".XXXXXX");
    if (!tmp.open()) {
        *error = QStringLiteral("Cannot write in this folder: %1\n").arg(tmp.errorString());
        return false;
    }
    tmp.close();
    const QByteArray tmpName = QFile::encodeName(tmp.fileName());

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
            failure = QStringLiteral("Sheet %1 has more than %2 rows\n").arg(sheet->m_strName, QString::number(kMaxRows));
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
    QFile::Permissions perms = QFileInfo::exists(target) ? QFile::permissions(target)
                                                         : QFile::ReadOwner | QFile::WriteOwner |
                                                               QFile::ReadGroup | QFile::ReadOther;
    QFile::setPermissions(tmp.fileName(), perms);
    if (std::rename(tmpName.constData(), QFile::encodeName(target).constData()) != 0) {
        *error =
            QStringLiteral("Cannot replace the file: %1\n").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    tmp.setAutoRemove(false);
    return true;
}
