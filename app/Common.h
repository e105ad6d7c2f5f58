#pragma once
#include "platform/winmsg.h"
#include <QString>

class CCommon {
public:
    virtual ~CCommon() = default;
    static QString GetProgramDir();
    static BOOL CreateDirectories(const QString& path);
    static BOOL FileExist(const QString& path);
};
