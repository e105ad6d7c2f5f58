#pragma once
// The automatic-backup schedule as dates: when a stored backup date is due, which date follows it,
// and the first date the schedule dialog stores. Dates step by calendar days and months, so a
// daylight-saving change never moves a weekday or an hour; a time that a change skips moves to the
// first one after it that exists.
#include <QDateTime>
#include <QString>

// Weekday numbering of the schedule: 1 = Sunday ... 7 = Saturday.
int BackupWeekday(const QDate& date);

// The longest weekly period kept, in days.
constexpr int kMaxWeeklyPeriod = 365;
// Whether the stored schedule of this kind (0 weekly, else monthly) holds a backup: a date of the
// store's range and a period of 1 to kMaxWeeklyPeriod days, or of 1 to 12 months. Any other value
// is garbage, and nothing is scheduled.
bool IsBackupScheduled(int type, const QDateTime& next, int period);

// The local date and time `days` calendar days after `now`, as "%Y-%m-%d %H:%M:%S".
QString DateTextDaysFromNow(const QDateTime& now, int days);

// Year, month + months (carrying into the next years), day `day` (a day the month lacks carries
// into the following month), at `time`.
QDateTime StepMonths(int year, int month, int months, int day, const QTime& time);

// The schedule check. Each returns the date that follows a backup found due at `now`, or an
// invalid date when nothing is due: nothing scheduled (IsBackupScheduled), or `now` not later
// than `next`. The date returned always lies after `now`, so one check runs at most one backup
// and the next check finds nothing due.
QDateTime WeeklyBackupDue(const QDateTime& now, const QDateTime& next, int period);
QDateTime MonthlyBackupDue(const QDateTime& now, const QDateTime& next, int months);

// The dialog's OK: the first backup on `weekday` (1 = Sunday) at 00:00:30, today when that is
// the weekday and the current hour is not past `hour`; or `months` ahead on `day` at 00:00:30.
QDateTime FirstWeeklyBackup(const QDateTime& now, int weekday, int hour);
QDateTime FirstMonthlyBackup(const QDateTime& now, int months, int day);
