#include "exchange/kswprint/PrintReport.h"

#include "app/LangFile.h"
#include "app/MTDao.h"
#include "app/RecordRules.h"
#include "app/TextUtil.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>

namespace {
QString Stored(const CMTDaoRecordset& rs, int column) {
    return MemoFromStored(UnescapeFromDb(rs.GetFieldString(column)));
}

constexpr int kMaxCellLines = 8;
} // namespace

bool LoadPrintReport(CMTDaoDatabase& db, int process, int language, CPrintReport* report) {
    CLangFile lang(language);
    QString sql;
    if (process == 1 || process == 3) {
        report->title = lang.GetText("#:print_title_calllist");
        report->headers = {lang.GetText("#:common_first_name"), lang.GetText("#:common_last_name"),
                           lang.GetText("#:common_phone_num"),  lang.GetText("#:common_date"),
                           lang.GetText("#:common_length"),     lang.GetText("#:common_subject"),
                           lang.GetText("#:common_memo")};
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
        sql = "select user_fname, user_lname, user_tel, user_mobile, job_title, user_email, user_company, "
              "user_memo from address_tbl order by ltrim(ifnull(user_lname,'')), ifnull(user_fname,''), "
              "user_seq";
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
    return true;
}

int RenderPrintReport(const CPrintReport& report, QPagedPaintDevice* device) {
    QPainter p(device);
    if (!p.isActive()) return 0;
    const QRectF page(0, 0, device->width(), device->height());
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
    std::vector<double> x(columns + 1, 0);
    for (int c = 0; c < columns; ++c)
        x[c + 1] = x[c] + page.width() * report.weights[c] / weightSum;

    const QFontMetricsF titleMetrics(titleFont, device);
    const QFontMetricsF cellMetrics(cellFont, device);
    const QFontMetricsF headMetrics(headFont, device);
    const QFontMetricsF footMetrics(footFont, device);
    const double titleHeight = titleMetrics.height() + cellMetrics.height() + pad * 4;
    const double footHeight = footMetrics.height() + pad * 2;
    const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

    auto heightOf = [&](const QStringList& cells, const QFontMetricsF& metrics) {
        double h = metrics.height();
        for (int c = 0; c < columns && c < cells.size(); ++c) {
            const QRectF r =
                metrics.boundingRect(QRectF(0, 0, x[c + 1] - x[c] - 2 * pad, 1e9), flags, cells[c]);
            h = std::max(h, r.height());
        }
        return std::min(h, metrics.height() * kMaxCellLines) + 2 * pad;
    };
    const double headHeight = heightOf(report.headers, headMetrics);
    const double bodyTop = titleHeight + headHeight;
    const double bodyBottom = page.height() - footHeight;

    // Page breaks first, so that every page can say how many there are.
    std::vector<double> heights;
    std::vector<size_t> pageStarts{0};
    double y = bodyTop;
    for (size_t i = 0; i < report.rows.size(); ++i) {
        const double h = std::min(heightOf(report.rows[i], cellMetrics), bodyBottom - bodyTop);
        heights.push_back(h);
        if (y + h > bodyBottom && i > pageStarts.back()) {
            pageStarts.push_back(i);
            y = bodyTop;
        }
        y += h;
    }
    const int pages = int(pageStarts.size());

    auto drawRow = [&](const QStringList& cells, double top, double h, const QFont& font, bool shaded) {
        if (shaded) p.fillRect(QRectF(0, top, page.width(), h), QColor(235, 235, 235));
        p.setFont(font);
        for (int c = 0; c < columns && c < cells.size(); ++c) {
            const QRectF cell(x[c] + pad, top + pad, x[c + 1] - x[c] - 2 * pad, h - 2 * pad);
            p.save();
            p.setClipRect(cell);
            p.drawText(cell, flags, cells[c]);
            p.restore();
        }
        p.drawLine(QPointF(0, top + h), QPointF(page.width(), top + h));
    };

    for (int n = 0; n < pages; ++n) {
        if (n > 0) device->newPage();
        p.setPen(Qt::black);
        p.setFont(titleFont);
        p.drawText(QRectF(0, 0, page.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignTop,
                   report.title);
        p.setFont(cellFont);
        p.drawText(QRectF(0, titleMetrics.height() + pad, page.width(), cellMetrics.height()),
                   Qt::AlignLeft | Qt::AlignTop, report.printedText);
        drawRow(report.headers, titleHeight, headHeight, headFont, true);
        p.drawLine(QPointF(0, titleHeight), QPointF(page.width(), titleHeight));
        const size_t end = n + 1 < pages ? pageStarts[n + 1] : report.rows.size();
        double top = bodyTop;
        for (size_t i = pageStarts[n]; i < end; ++i) {
            drawRow(report.rows[i], top, heights[i], cellFont, false);
            top += heights[i];
        }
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
