// The backup schedule as dates, in a time zone with daylight-saving changes.
#include "app/Registry.h"
#include "exchange/BackupSchedule.h"

#include <QScopeGuard>
#include <ctime>
#include <gtest/gtest.h>
#include <limits>

namespace {

// Every test of this program runs in Berlin time: the schedule must hold across its changes.
const bool kBerlin = [] {
    // This initialiser runs before main, so the zone is in place before a test builds its first
    // local time.
    qputenv("TZ", "Europe/Berlin");
    // The C library keeps the zone it read before; tzset makes it take up the changed TZ.
    tzset();
    return true;
}();

QDateTime At(const char* text) {
    return QDateTime::fromString(text, "yyyy-MM-dd HH:mm:ss");
}

// The weekday is part of the text, so a result on the wrong day shows at once, and an invalid date
// compares as "none" like the tables' expected values.
QString Text(const QDateTime& t) {
    return t.isValid() ? t.toString("yyyy-MM-dd HH:mm:ss ddd") : QString("none");
}

struct DueCase {
    const char* what;
    const char* now;
    const char* next; // nullptr: no valid date stored
    // Days for the weekly check, months for the monthly one.
    int period;
    const char* expected; // "none": not due
};

// The check is passed as a function pointer, so the weekly and the monthly tables go through the
// same loop; N is deduced from the table.
template <size_t N>
void CheckDue(const DueCase (&cases)[N], QDateTime (*due)(const QDateTime&, const QDateTime&, int)) {
    for (const DueCase& c : cases) {
        const QDateTime next = c.next ? At(c.next) : QDateTime();
        const QDateTime result = due(At(c.now), next, c.period);
        EXPECT_EQ(Text(result), c.expected) << c.what;
        // One check, one run: the following check finds nothing due.
        if (result.isValid()) {
            EXPECT_FALSE(due(At(c.now), result, c.period).isValid()) << c.what;
        }
    }
}

} // namespace

TEST(BackupSchedule, WeeklyChecks) {
    ASSERT_TRUE(kBerlin);
    // The expected day is today plus 7 plus the stored weekday minus today's, with Sunday as 1.
    // Monday found on Thursday gives 7 + 2 - 5 = 4 days, Saturday found on Sunday 7 + 7 - 1 = 13.
    // The steps are calendar days: 7 times 24 hours from 19 October 00:00:30 would end on Sunday
    // the 25th at 23:00:30, and from 22 March 23:00:30 on Monday the 30th.
    const DueCase cases[] = {
        {"found on its weekday: a week on", "2026-12-14 00:00:40", "2026-12-14 00:00:30", 7,
         "2026-12-21 00:00:30 Mon"},
        {"due Monday, found Thursday: the coming Monday", "2026-12-17 10:00:00", "2026-12-14 00:00:30", 7,
         "2026-12-21 00:00:30 Mon"},
        {"Saturday found on Sunday: 13 days", "2026-12-13 10:00:00", "2026-12-12 00:00:30", 7,
         "2026-12-26 00:00:30 Sat"},
        {"across the October change the weekday stays", "2026-10-19 00:00:40", "2026-10-19 00:00:30", 7,
         "2026-10-26 00:00:30 Mon"},
        {"across the March change the hour stays", "2026-03-22 23:30:00", "2026-03-22 23:00:30", 7,
         "2026-03-29 23:00:30 Sun"},
        {"not yet due", "2026-12-14 00:00:20", "2026-12-14 00:00:30", 7, "none"},
        {"no date stored", "2026-12-14 00:00:40", nullptr, 7, "none"},
        {"zero period", "2026-12-14 00:00:40", "2026-12-14 00:00:30", 0, "none"},
    };
    CheckDue(cases, WeeklyBackupDue);
}

TEST(BackupSchedule, MonthlyChecks) {
    // A day the target month lacks runs on into the next month: 30 January plus one month is "30
    // February", which is 2 March in 2026 and 1 March in 2024. The hour is kept but minutes and
    // seconds become 00:30, so 14:12:00 turns into 14:00:30.
    const DueCase cases[] = {
        {"day 30 carries past February", "2026-01-30 01:00:00", "2026-01-30 00:00:30", 1,
         "2026-03-02 00:00:30 Mon"},
        {"in a leap year by one day less", "2024-01-30 01:00:00", "2024-01-30 00:00:30", 1,
         "2024-03-01 00:00:30 Fri"},
        {"a date in late February is not due early", "2026-01-10 10:00:00", "2026-02-28 00:00:30", 1, "none"},
        {"late February found due moves once", "2026-02-28 09:00:00", "2026-02-28 08:00:30", 12,
         "2027-02-28 08:00:30 Sun"},
        {"29 February with twelve months", "2024-02-29 09:00:00", "2024-02-29 00:00:30", 12,
         "2025-03-01 00:00:30 Sat"},
        {"December to January", "2026-12-31 10:00:00", "2026-12-31 00:00:30", 1, "2027-01-31 00:00:30 Sun"},
        {"long overdue: the next date lies ahead", "2026-06-20 10:00:00", "2025-01-15 00:00:30", 1,
         "2026-07-15 00:00:30 Wed"},
        {"the hour is kept across the October change", "2026-09-25 15:00:00", "2026-09-25 14:12:00", 1,
         "2026-10-25 14:00:30 Sun"},
        {"zero months: not scheduled", "2026-01-30 01:00:00", "2026-01-30 00:00:30", 0, "none"},
        {"no date stored", "2026-01-30 01:00:00", nullptr, 1, "none"},
    };
    CheckDue(cases, MonthlyBackupDue);
}

TEST(BackupSchedule, FirstDatesOfTheDialog) {
    struct Case {
        const char* what;
        const char* now;
        bool weekly;
        int value; // weekday (1 = Sunday) or months
        // The hour goes with a weekday, the day of the month with a number of months.
        int other; // hour or day
        const char* expected;
    } cases[] = {
        {"Wednesday 14:00, Friday: this Friday", "2026-12-16 14:00:00", true, 6, 0,
         "2026-12-18 00:00:30 Fri"},
        {"Friday 14:00, Friday: next Friday", "2026-12-18 14:00:00", true, 6, 0, "2026-12-25 00:00:30 Fri"},
        {"Friday 00:20, Friday hour 0: today", "2026-12-18 00:20:00", true, 6, 0, "2026-12-18 00:00:30 Fri"},
        {"Saturday, Monday: two days", "2026-10-24 10:00:00", true, 2, 0, "2026-10-26 00:00:30 Mon"},
        {"31 January, one month", "2026-01-31 10:00:00", false, 1, 31, "2026-03-03 00:00:30 Tue"},
        {"31 January of a leap year", "2024-01-31 10:00:00", false, 1, 31, "2024-03-02 00:00:30 Sat"},
        {"December, two months", "2026-12-05 10:00:00", false, 2, 5, "2027-02-05 00:00:30 Fri"},
    };
    for (const Case& c : cases) {
        // On the chosen weekday itself the hour decides: at 14:00 hour 0 is over and the date
        // moves a week on, while at 00:20 the hour still matches and today's 00:00:30 is returned
        // although it has just passed.
        const QDateTime t = c.weekly ? FirstWeeklyBackup(At(c.now), c.value, c.other)
                                     : FirstMonthlyBackup(At(c.now), c.value, c.other);
        EXPECT_EQ(Text(t), c.expected) << c.what;
    }
    EXPECT_EQ(DateTextDaysFromNow(At("2026-10-19 00:30:00"), 6), "2026-10-25 00:30:00");
    // Sunday is 1 and Saturday 7, unlike QDate::dayOfWeek, which counts from Monday as 1.
    EXPECT_EQ(BackupWeekday(QDate(2026, 12, 13)), 1);
    EXPECT_EQ(BackupWeekday(QDate(2026, 12, 19)), 7);
}

// Stored dates are wall-clock times: a date on the day of a change reads back as stored.
TEST(BackupSchedule, StoredDatesKeepTheirClockOnChangeDays) {
    // Noon on 29 March is only 11 hours after midnight and on 25 October 13 hours, so a conversion
    // by elapsed time would be an hour off.
    for (const char* text : {"2026-10-25 12:00:30", "2026-03-29 12:00:30", "2026-10-25 00:00:30"}) {
        const QDateTime t = At(text);
        EXPECT_EQ(Text(COleDateTime::FromDateTime(t).ToDateTime()), Text(t)) << text;
    }
}

// Stored values that are garbage mean "not scheduled", and every check ends at once.
TEST(BackupSchedule, GarbageIsNotScheduled) {
    const QDateTime now = At("2026-12-14 10:00:00");
    // Qt accepts negative years, so this date is valid and has to be refused for its range.
    const QDateTime longAgo(QDate(-5, 1, 1), QTime(0, 0, 30));
    EXPECT_EQ(Text(MonthlyBackupDue(now, longAgo, 1)), "none") << "a date before year 1";
    EXPECT_EQ(Text(WeeklyBackupDue(now, longAgo, 7)), "none") << "a date before year 1";
    // The date is a week overdue, so only the period can make this "none"; the same holds for the
    // two month counts below.
    EXPECT_EQ(Text(WeeklyBackupDue(now, At("2026-12-07 00:00:30"), 0x7fffffff)), "none") << "weekly period";
    EXPECT_EQ(Text(MonthlyBackupDue(now, At("2026-11-07 00:00:30"), 13)), "none") << "thirteen months";
    EXPECT_EQ(Text(MonthlyBackupDue(now, At("2026-11-07 00:00:30"), -1)), "none") << "negative months";
    // The oldest date the store holds, long overdue: one step to the next date ahead.
    EXPECT_EQ(Text(MonthlyBackupDue(now, At("0100-01-15 00:00:30"), 1)), "2026-12-15 00:00:30 Tue");
    // That day was a Friday and today is a Monday, so the next date is 7 + 6 - 2 = 11 days ahead.
    EXPECT_EQ(Text(WeeklyBackupDue(now, At("0100-01-15 00:00:30"), 7)), "2026-12-25 00:00:30 Fri");
    const struct {
        const char* what;
        double value;
        COleDateTime::Status status;
    } stored[] = {
        {"NaN", std::numeric_limits<double>::quiet_NaN(), COleDateTime::valid},
        {"infinity", std::numeric_limits<double>::infinity(), COleDateTime::valid},
        {"minus infinity", -std::numeric_limits<double>::infinity(), COleDateTime::valid},
        {"before year 100", -700000.0, COleDateTime::valid},
        {"after year 9999", 3e6, COleDateTime::valid},
        {"a huge number", 1e300, COleDateTime::valid},
        {"status invalid", 46000.0, COleDateTime::invalid},
    };
    for (const auto& s : stored) {
        COleDateTime v;
        // The fields are set directly, so a bad number can carry the status valid and must be
        // refused by its value; 46000 is an ordinary date refused by its status alone.
        v.m_dt = s.value;
        v.m_status = s.status;
        EXPECT_FALSE(v.ToDateTime().isValid()) << s.what;
        EXPECT_FALSE(IsBackupScheduled(1, v.ToDateTime(), 1)) << s.what;
    }
    // With a valid date the period decides.
    EXPECT_TRUE(IsBackupScheduled(0, now, 7));
    EXPECT_FALSE(IsBackupScheduled(0, now, 0x7fffffff));
    EXPECT_FALSE(IsBackupScheduled(1, now, 0));
}

// Havana changes its clocks at midnight: 8 March 2026 has no 00:00 to 00:59. A backup time in
// that hour moves to the first time after it (01:00), and no check skips a week or a month.
TEST(BackupSchedule, AClockChangeAtMidnight) {
    qputenv("TZ", "America/Havana");
    tzset();
    // TZ belongs to the whole process, so the guard puts Berlin back for the other tests even when
    // an assertion leaves this one early.
    const auto berlin = qScopeGuard([] {
        qputenv("TZ", "Europe/Berlin");
        tzset();
    });
    // Without the gap the dates expected below would be wrong, so the test stops here.
    ASSERT_FALSE(QDateTime(QDate(2026, 3, 8), QTime(0, 0, 30)).isValid()) << "the zone has no gap here";
    EXPECT_EQ(Text(FirstWeeklyBackup(At("2026-03-07 10:00:00"), 1, 0)), "2026-03-08 01:00:00 Sun")
        << "Sunday chosen on the Saturday before";
    EXPECT_EQ(Text(FirstMonthlyBackup(At("2026-02-10 10:00:00"), 1, 8)), "2026-03-08 01:00:00 Sun");
    // The last case starts from a date already moved to 01:00:00: the following week keeps hour 1
    // and gets its 30 seconds back.
    const DueCase weekly[] = {
        {"a week on lands in the gap", "2026-03-01 00:00:40", "2026-03-01 00:00:30", 7,
         "2026-03-08 01:00:00 Sun"},
        {"found late in the week", "2026-03-04 10:00:00", "2026-03-01 00:00:30", 7,
         "2026-03-08 01:00:00 Sun"},
        {"after the change", "2026-03-08 01:00:40", "2026-03-08 01:00:00", 7, "2026-03-15 01:00:30 Sun"},
    };
    CheckDue(weekly, WeeklyBackupDue);
    const DueCase monthly[] = {
        {"a month on lands in the gap", "2026-02-08 00:00:40", "2026-02-08 00:00:30", 1,
         "2026-03-08 01:00:00 Sun"},
    };
    CheckDue(monthly, MonthlyBackupDue);
    // A date stored in the gap reads as the first time after it.
    COleDateTime inGap;
    // Whole days count from 30 December 1899, and the fraction is 30 of the day's 86400 seconds.
    inGap.m_dt = 46089.0 + 30.0 / 86400.0; // 8 March 2026 00:00:30
    EXPECT_EQ(Text(inGap.ToDateTime()), "2026-03-08 01:00:00 Sun");
    // One calendar day on is 00:30, which does not exist, so it becomes 01:00; 24 elapsed hours
    // would give 01:30.
    EXPECT_EQ(DateTextDaysFromNow(At("2026-03-07 00:30:00"), 1), "2026-03-08 01:00:00");
}
