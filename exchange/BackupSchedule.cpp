#include "exchange/BackupSchedule.h"

namespace {
const QTime kBackupTime(0, 0, 30);
}

int BackupWeekday(const QDate& date) {
    // Qt counts Monday 1 ... Sunday 7.
    return date.dayOfWeek() % 7 + 1;
}

QString DateTextDaysFromNow(const QDateTime& now, int days) {
    return QDateTime(now.date().addDays(days), now.time()).toString("yyyy-MM-dd HH:mm:ss");
}

QDateTime StepMonths(int year, int month, int months, int day, const QTime& time) {
    const int index = month - 1 + months;
    const int y = year + (index >= 0 ? index / 12 : (index - 11) / 12);
    const int m = index - (y - year) * 12 + 1;
    return QDateTime(QDate(y, m, 1).addDays(day - 1), time);
}

QDateTime WeeklyBackupDue(const QDateTime& now, const QDateTime& next, int period) {
    if (!next.isValid() || period <= 0 || now <= next) return {};
    const int days = period + BackupWeekday(next.date()) - BackupWeekday(now.date());
    QDateTime result(now.date().addDays(days), QTime(next.time().hour(), 0, 30));
    while (result <= now)
        result = QDateTime(result.date().addDays(7), result.time());
    return result;
}

QDateTime MonthlyBackupDue(const QDateTime& now, const QDateTime& next, int months) {
    if (!next.isValid() || months <= 0 || now <= next) return {};
    const QTime time(next.time().hour(), 0, 30);
    QDateTime result = StepMonths(next.date().year(), next.date().month(), months, next.date().day(), time);
    // A date long past (the program did not run for a while) moves on until it lies ahead.
    while (result <= now)
        result = StepMonths(result.date().year(), result.date().month(), months, result.date().day(), time);
    return result;
}

QDateTime FirstWeeklyBackup(const QDateTime& now, int weekday, int hour) {
    const int today = BackupWeekday(now.date());
    int days;
    if (today > weekday)
        days = 7 - today + weekday;
    else if (today < weekday)
        days = weekday - today;
    else
        days = now.time().hour() > hour ? 7 : 0;
    return QDateTime(now.date().addDays(days), kBackupTime);
}

QDateTime FirstMonthlyBackup(const QDateTime& now, int months, int day) {
    return StepMonths(now.date().year(), now.date().month(), months, day, kBackupTime);
}
