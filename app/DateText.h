#pragma once
// Dates and times as the lists, dialogs and exports show them: the user's locale's short formats,
// always with a four-digit year and with seconds (calls a second apart must read apart).
#include <QDateTime>
#include <QLocale>
#include <QString>

QString CallDateFormat(const QLocale& locale = QLocale::system());
QString CallTimeFormat(const QLocale& locale = QLocale::system());
QString CallDateTimeFormat(const QLocale& locale = QLocale::system());
QString CallDateTimeText(const QDateTime& when, const QLocale& locale = QLocale::system());
