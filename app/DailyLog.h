#pragma once
#include <QString>
#include <cstdio>
#include <mutex>

// One log file a program start, in <program>/Log/YYYYMMDD.log; lines from any thread.
class CDailyLog {
public:
    CDailyLog() = default;
    virtual ~CDailyLog();
    CDailyLog(const CDailyLog&) = delete;
    CDailyLog& operator=(const CDailyLog&) = delete;

    int Open(const QString& folder, const QString& name);
    void Write(const QString& text);
    void Close();
    static QString GetDateStamp();
    static QString GetProgramDir();

private:
    std::FILE* m_pFile = nullptr;
    std::mutex m_lock;
};
