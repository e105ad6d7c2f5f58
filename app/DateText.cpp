/*
 * Builds date and time formats from a locale's short ones, widening the year to four digits and
 * adding seconds where they are missing. A shared walk finds the runs of format letters; the
 * changes are made only after it ends, because it reads the same string.
 */
#include "app/DateText.h"

namespace {

// Calls f(start, length) for each run of one format letter outside quoted literals.
template <typename F> void ForEachRun(const QString& format, F f) {
    bool quoted = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        // A doubled quote flips the state twice and so leaves it as it was.
        if (c == '\'') {
            quoted = !quoted;
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        if (!quoted && c.isLetter())
            while (j < format.size() && format[j] == c)
                ++j;
        if (!quoted && c.isLetter() && !f(i, j - i)) return;
        i = j;
    }
}

QString WithFullYear(QString format) {
    QList<std::pair<qsizetype, qsizetype>> shortYears;
    ForEachRun(format, [&](qsizetype at, qsizetype n) {
        if (format[at] == 'y' && n < 4) shortYears.append({at, n});
        return true;
    });
    // Replacing from the back keeps the earlier positions valid while the text grows.
    for (auto it = shortYears.crbegin(); it != shortYears.crend(); ++it)
        format.replace(it->first, it->second, QStringLiteral("yyyy"));
    return format;
}

QString WithSeconds(QString format) {
    bool seconds = false;
    qsizetype minutesEnd = -1;
    QChar separator(':');
    ForEachRun(format, [&](qsizetype at, qsizetype n) {
        if (format[at] == 's') seconds = true;
        // Case matters here: 'm' is minutes, 'M' is the month.
        if (format[at] == 'm' && minutesEnd < 0) {
            minutesEnd = at + n;
            if (at > 0 && !format[at - 1].isLetterOrNumber() && format[at - 1] != '\'')
                separator = format[at - 1];
        }
        return true;
    });
    // "HH.mm" becomes "HH.mm.ss", and "h:mm AP" becomes "h:mm:ss AP".
    if (!seconds && minutesEnd >= 0) format.insert(minutesEnd, separator + QStringLiteral("ss"));
    return format;
}

} // namespace

QString CallDateFormat(const QLocale& locale) {
    return WithFullYear(locale.dateFormat(QLocale::ShortFormat));
}

QString CallTimeFormat(const QLocale& locale) {
    return WithSeconds(locale.timeFormat(QLocale::ShortFormat));
}

QString CallDateTimeFormat(const QLocale& locale) {
    return WithSeconds(WithFullYear(locale.dateTimeFormat(QLocale::ShortFormat)));
}

QString CallDateTimeText(const QDateTime& when, const QLocale& locale) {
    return locale.toString(when, CallDateTimeFormat(locale));
}
