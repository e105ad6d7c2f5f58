/*
 * Turns database rows into a paginated table drawn on a paged device. LoadPrintReport fills a
 * CPrintReport with texts, column weights and rows for one process number; RenderPrintReport then
 * lays that report out and paints it, without touching the database. Rendering takes two passes:
 * the first measures rows to fix the page starts and row heights, the second draws from them. Both
 * wrap cells through PrintCellLines with the same font, width and line limit, so the heights
 * measured match the lines drawn.
 */
#include "exchange/kswprint/PrintReport.h"

#include "app/LangFile.h"
#include "app/MTDao.h"
#include "app/RecordRules.h"
#include "app/TextUtil.h"

#include <QCollator>
#include <QDateTime>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>

namespace {
// Applied to each column, names and numbers as well as memos. The unescaping runs first, and its
// result feeds MemoFromStored.
QString Stored(const CMTDaoRecordset& rs, int column) {
    return MemoFromStored(UnescapeFromDb(rs.GetFieldString(column)));
}

// Bounds the height of a row: one long memo takes at most this many lines, and PrintCellLines
// marks the cut.
constexpr int kMaxCellLines = 8;
} // namespace

// Returns false for a process other than 1, 2 or 3, before anything is queried or the report is
// changed. Rows are appended to report->rows, so pass a report whose rows are empty.
bool LoadPrintReport(CMTDaoDatabase& db, int process, int language, CPrintReport* report) {
    CLangFile lang(language);
    QString sql;
    if (process == 1 || process == 3) {
        report->title = lang.GetText("#:print_title_calllist");
        // Headers, weights and the selected columns go by position: entry i of each describes the
        // same column, and the read loop takes as many columns as there are headers. Change all
        // three together.
        report->headers = {lang.GetText("#:common_first_name"), lang.GetText("#:common_last_name"),
                           lang.GetText("#:common_phone_num"),  lang.GetText("#:common_date"),
                           lang.GetText("#:common_length"),     lang.GetText("#:common_subject"),
                           lang.GetText("#:common_memo")};
        // Relative widths, not units. They add up to 100 here, but the renderer divides by the
        // actual sum.
        report->weights = {10, 12, 11, 13, 7, 18, 29};
        // Rows in the order the feed wrote them.
        sql = "select user_fname, user_lname, phone_num, write_date, rec_length, call_subject, call_memo "
              "from USERPRINT_TBL order by rowid";
    } else if (process == 2) {
        report->title = lang.GetText("#:print_title_address");
        report->headers = {lang.GetText("#:common_first_name"), lang.GetText("#:common_last_name"),
                           lang.GetText("#:common_phone_num2"), lang.GetText("#:common_mobile_num"),
                           lang.GetText("#:common_job_title"),  lang.GetText("#:common_email"),
                           lang.GetText("#:common_company"),    lang.GetText("#:common_memo")};
        report->weights = {10, 12, 11, 11, 10, 16, 12, 18};
        // Sorted below by the language's order.
        sql = "select user_fname, user_lname, user_tel, user_mobile, job_title, user_email, user_company, "
              "user_memo from address_tbl order by user_seq";
    } else {
        return false;
    }
    report->pageText = lang.GetText("#:print_page");
    report->emptyText = lang.GetText("#:print_empty");
    report->printedText =
        lang.GetText("#:print_printed").arg(QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm"));
    CMTDaoRecordset rs(&db);
    rs.Open(dbOpenDynaset, sql, 0);
    for (; !rs.IsEOF(); rs.MoveNext()) {
        QStringList row;
        for (int i = 0; i < report->headers.size(); ++i)
            row << Stored(rs, i).trimmed();
        report->rows.push_back(row);
    }
    if (process == 2) {
        // By last name, then first name, in the order of the print's language (as the lists sort).
        QCollator collator(language == 1 ? QLocale(QLocale::English, QLocale::UnitedStates)
                                         : QLocale(QLocale::German, QLocale::Germany));
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        // Indexes 1 and 0 are user_lname and user_fname of the select above. The stable sort
        // leaves entries with equal names, such as "Meier" and "meier", in their user_seq order.
        std::stable_sort(report->rows.begin(), report->rows.end(), [&](const QStringList& a, const QStringList& b) {
            const int last = collator.compare(a[1], b[1]);
            return last != 0 ? last < 0 : collator.compare(a[0], b[0]) < 0;
        });
    }
    return true;
}

// Wraps one cell's text to the width and returns at most maxLines lines. maxLines must be at least
// 1, because a cut is written into the last line kept.
QStringList PrintCellLines(const QString& text, const QFont& font, double width, QPaintDevice* device,
                           int maxLines) {
    QString plain;
    plain.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Embeddings, overrides and isolates (U+202A..U+202E, U+2066..U+2069).
        if ((u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == '\r') continue;
        // QTextLayout breaks at a line separator, not at '\n'. With '\r' dropped above, "\r\n"
        // gives one break instead of two.
        plain += c == '\n' ? QChar(QChar::LineSeparator) : c;
    }
    QTextLayout layout(plain, font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    std::vector<std::pair<int, int>> ranges;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width has to be set before the line's length is read and the next line is created,
        // since it decides where this line ends.
        line.setLineWidth(width);
        // Offsets into plain, not into text, whose positions shift when characters are dropped.
        ranges.emplace_back(line.textStart(), line.textLength());
    }
    layout.endLayout();
    QStringList lines;
    const int kept = std::min(int(ranges.size()), maxLines);
    for (int i = 0; i < kept; ++i) {
        QString line = plain.mid(ranges[size_t(i)].first, ranges[size_t(i)].second);
        // A line's length includes the separator that ended it, which must not be drawn.
        while (line.endsWith(QChar(QChar::LineSeparator)))
            line.chop(1);
        lines << line;
    }
    if (int(ranges.size()) > maxLines) {
        // The cut is marked: the last line kept runs on into "…".
        QString rest = plain.mid(ranges[size_t(kept - 1)].first);
        rest.replace(QChar(QChar::LineSeparator), QLatin1Char(' '));
        const QFontMetricsF metrics(font, device);
        QString cut = metrics.elidedText(rest, Qt::ElideRight, width);
        // Elision adds "…" only when the text is too wide. With nine one-letter lines a to i and
        // maxLines 8, the rest is "h i", which fits; appending the mark gives "h i…", so the
        // missing line break still shows.
        if (!cut.endsWith(QChar(0x2026))) cut = metrics.elidedText(rest + QChar(0x2026), Qt::ElideRight, width);
        lines.last() = cut;
    }
    return lines;
}

// Returns the number of pages painted: 0 when painting can't start, fewer than the total when
// progress stops it. report.weights needs an entry for each header and a sum above zero.
int RenderPrintReport(const CPrintReport& report, QPagedPaintDevice* device, const PrintProgress& progress) {
    QPainter p(device);
    if (!p.isActive()) return 0;
    const QRectF page(0, 0, device->width(), device->height());
    // Margins scale with the resolution: at 600 dpi, pad is 18 device units.
    const double dpi = device->logicalDpiY();
    const double pad = dpi * 0.03;

    QFont titleFont("DejaVu Sans");
    titleFont.setPointSizeF(14);
    titleFont.setBold(true);
    QFont headFont("DejaVu Sans");
    headFont.setPointSizeF(8);
    headFont.setBold(true);
    QFont cellFont("DejaVu Sans");
    cellFont.setPointSizeF(8);
    QFont footFont("DejaVu Sans");
    footFont.setPointSizeF(7);

    const int columns = report.headers.size();
    int weightSum = 0;
    for (int w : report.weights)
        weightSum += w;
    // Column edges, one more than the columns, so that x[c + 1] - x[c] is a width. On a page 1000
    // wide, weights 10, 12, 11 of 100 give edges 0, 100, 220, 330.
    std::vector<double> x(columns + 1, 0);
    for (int c = 0; c < columns; ++c)
        x[c + 1] = x[c] + page.width() * report.weights[c] / weightSum;

    const QFontMetricsF titleMetrics(titleFont, device);
    const QFontMetricsF cellMetrics(cellFont, device);
    const QFontMetricsF headMetrics(headFont, device);
    const QFontMetricsF footMetrics(footFont, device);
    const double titleHeight = titleMetrics.height() + cellMetrics.height() + pad * 4;
    const double footHeight = footMetrics.height() + pad * 2;
    // Each cell's lines, laid out once for the page breaks and the painting.
    auto linesOf = [&](const QStringList& cells, const QFont& font) {
        std::vector<QStringList> lines;
        // Goes by the headers, not the row: a short row is filled with empty cells, so drawRow can
        // index each column.
        for (int c = 0; c < columns; ++c)
            lines.push_back(PrintCellLines(c < cells.size() ? cells[c] : QString(), font, x[c + 1] - x[c] - 2 * pad,
                                           device, kMaxCellLines));
        return lines;
    };
    // The tallest cell sets the row height, at least one line. Three lines at a spacing of 12 with
    // a pad of 2 give 40.
    auto heightOf = [&](const std::vector<QStringList>& lines, const QFontMetricsF& metrics) {
        qsizetype most = 1;
        for (const QStringList& l : lines)
            most = std::max(most, l.size());
        return metrics.lineSpacing() * double(most) + 2 * pad;
    };
    const std::vector<QStringList> headLines = linesOf(report.headers, headFont);
    const double headHeight = heightOf(headLines, headMetrics);
    const double bodyTop = titleHeight + headHeight;
    const double bodyBottom = page.height() - footHeight;

    // Page breaks first, so that every page can say how many there are.
    std::vector<double> heights;
    std::vector<size_t> pageStarts{0};
    double y = bodyTop;
    for (size_t i = 0; i < report.rows.size(); ++i) {
        // Capped at the body height, so a row taller than a page still fits on one; drawRow clips
        // what is left over.
        const double h = std::min(heightOf(linesOf(report.rows[i], cellFont), cellMetrics), bodyBottom - bodyTop);
        heights.push_back(h);
        // The second condition keeps a page's first row on it, so no page is left without rows.
        // With a body of 100 and rows of 40, 40 and 30, the third would reach 110 and starts page
        // two: pageStarts is {0, 2}.
        if (y + h > bodyBottom && i > pageStarts.back()) {
            pageStarts.push_back(i);
            y = bodyTop;
        }
        y += h;
    }
    const int pages = int(pageStarts.size());

    auto drawRow = [&](const std::vector<QStringList>& lines, double top, double h, const QFont& font,
                       const QFontMetricsF& metrics, bool shaded) {
        if (shaded) p.fillRect(QRectF(0, top, page.width(), h), QColor(235, 235, 235));
        p.setFont(font);
        for (int c = 0; c < columns; ++c) {
            const QRectF cell(x[c] + pad, top + pad, x[c + 1] - x[c] - 2 * pad, h - 2 * pad);
            // The clip holds for this cell only; restoring lifts it so the rule below can span the
            // page.
            p.save();
            p.setClipRect(cell);
            for (qsizetype i = 0; i < lines[size_t(c)].size(); ++i)
                p.drawText(QRectF(cell.left(), cell.top() + metrics.lineSpacing() * double(i), cell.width(),
                                  metrics.lineSpacing()),
                           Qt::AlignLeft | Qt::AlignTop, lines[size_t(c)][i]);
            p.restore();
        }
        p.drawLine(QPointF(0, top + h), QPointF(page.width(), top + h));
    };

    for (int n = 0; n < pages; ++n) {
        // Asked before the page is begun, so a stop leaves n finished pages and no blank one. An
        // empty progress function is allowed.
        if (progress && !progress(n + 1, pages)) return n;
        // The painter already stands on the first page; a call for n = 0 would put a blank sheet
        // in front.
        if (n > 0) device->newPage();
        p.setPen(Qt::black);
        p.setFont(titleFont);
        p.drawText(QRectF(0, 0, page.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignTop,
                   report.title);
        p.setFont(cellFont);
        p.drawText(QRectF(0, titleMetrics.height() + pad, page.width(), cellMetrics.height()),
                   Qt::AlignLeft | Qt::AlignTop, report.printedText);
        drawRow(headLines, titleHeight, headHeight, headFont, headMetrics, true);
        p.drawLine(QPointF(0, titleHeight), QPointF(page.width(), titleHeight));
        const size_t end = n + 1 < pages ? pageStarts[n + 1] : report.rows.size();
        double top = bodyTop;
        for (size_t i = pageStarts[n]; i < end; ++i) {
            drawRow(linesOf(report.rows[i], cellFont), top, heights[i], cellFont, cellMetrics, false);
            top += heights[i];
        }
        // pageStarts holds 0 even without rows, so an empty report still prints one page with
        // title, headers and this text.
        if (report.rows.empty()) {
            p.setFont(cellFont);
            p.drawText(QRectF(pad, bodyTop + pad, page.width(), cellMetrics.height()),
                       Qt::AlignLeft | Qt::AlignTop, report.emptyText);
        }
        p.setFont(footFont);
        p.drawText(QRectF(0, bodyBottom + pad, page.width(), footMetrics.height()),
                   Qt::AlignRight | Qt::AlignTop, report.pageText.arg(n + 1).arg(pages));
    }
    return pages;
}
