/*
 * Computes the dates of automatic backups by plain calendar arithmetic. Nothing is remembered
 * between calls, so the caller stores each date it gets. The First functions give a schedule its
 * starting date, the Due functions turn a stored date that has passed into the next one ahead, and
 * both monthly ones step through StepMonths.
 */
#include "exchange/BackupSchedule.h"

#include "app/Registry.h"

namespace {
const QTime kBackupTime(0, 0, 30);
} // namespace

int BackupWeekday(const QDate& date) {
    // Qt counts Monday 1 ... Sunday 7.
    return date.dayOfWeek() % 7 + 1;
}

bool IsBackupScheduled(int type, const QDateTime& next, int period) {
    if (!next.isValid() || next.date().year() < 100 || next.date().year() > 9999) return false;
    return type == 0 ? period >= 1 && period <= kMaxWeeklyPeriod : period >= 1 && period <= 12;
}

QString DateTextDaysFromNow(const QDateTime& now, int days) {
    return LocalDateTime(now.date().addDays(days), now.time()).toString("yyyy-MM-dd HH:mm:ss");
}

QDateTime StepMonths(int year, int month, int months, int day, const QTime& time) {
    // Counted from 0, so the division carries the year: November 2024 plus 3 gives 13, hence
    // February 2025. The - 11 rounds a negative index down, where C++ division would truncate
    // toward zero.
    const int index = month - 1 + months;
    const int y = year + (index >= 0 ? index / 12 : (index - 11) / 12);
    const int m = index - (y - year) * 12 + 1;
    return LocalDateTime(QDate(y, m, 1).addDays(day - 1), time);
}

QDateTime WeeklyBackupDue(const QDateTime& now, const QDateTime& next, int period) {
    if (!IsBackupScheduled(0, next, period) || now <= next) return {};
    // Keeps the weekday of the stored date: with period 7, a Monday backup found due on Wednesday
    // gives 7 + 2 - 4 = 5 days, the next Monday.
    const int days = period + BackupWeekday(next.date()) - BackupWeekday(now.date());
    const QTime time(next.time().hour(), 0, 30);
    QDate date = now.date().addDays(days);
    QDateTime result = LocalDateTime(date, time);
    // At most two steps: the date lies at most six days back.
    while (result.isValid() && result <= now) {
        date = date.addDays(7);
        result = LocalDateTime(date, time);
    }
    return result;
}

QDateTime MonthlyBackupDue(const QDateTime& now, const QDateTime& next, int months) {
    // Refusing a period of 0 here also protects the division by months and lets the loop below
    // end.
    if (!IsBackupScheduled(1, next, months) || now <= next) return {};
    const QTime time(next.time().hour(), 0, 30);
    QDate from = next.date();
    // A date long past (the program did not run for a while) moves on until it lies ahead: whole
    // periods at once to within a year of now, then one period at a time.
    const int behind = (now.date().year() - from.year()) * 12 + now.date().month() - from.month();
    // 50 months behind with a period of 5 skips 38 / 5 * 5 = 35 months, so the rhythm is kept.
    if (behind > 24)
        from =
            StepMonths(from.year(), from.month(), (behind - 12) / months * months, from.day(), time).date();
    QDateTime result = StepMonths(from.year(), from.month(), months, from.day(), time);
    while (result.isValid() && result <= now)
        result = StepMonths(result.date().year(), result.date().month(), months, result.date().day(), time);
    return result;
}

QDateTime FirstWeeklyBackup(const QDateTime& now, int weekday, int hour) {
    const int today = BackupWeekday(now.date());
    int days;
    // The hour matters only when today is the chosen weekday; it never enters the stored time.
    if (today > weekday)
        days = 7 - today + weekday;
    else if (today < weekday)
        days = weekday - today;
    else
        days = now.time().hour() > hour ? 7 : 0;
    return LocalDateTime(now.date().addDays(days), kBackupTime);
}

QDateTime FirstMonthlyBackup(const QDateTime& now, int months, int day) {
    return StepMonths(now.date().year(), now.date().month(), months, day, kBackupTime);
}
