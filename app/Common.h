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

// Whether two folder paths name one folder, or would once made: links, "..", a trailing slash
// and a second mount of the same folder are seen through.
bool IsSameFolder(const QString& a, const QString& b);

// A folder the options changed while calls name files in the old one: the recording folder, or
// the backup folder (its backup databases and their recordings).
struct CFolderChange {
    bool backup = false;
    QString from, to;
};
