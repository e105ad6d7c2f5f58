#pragma once
// A folder that behaves as a FAT stick does: hard links into it are refused, and a rename into it
// from elsewhere crosses file systems. Optionally it lacks the no-replace rename too. The calls of
// this program (and of the libraries it links) reach these first.
#include <QString>

struct CNoLinkFolder {
    explicit CNoLinkFolder(const QString& folder, bool noRenameNoReplace = false);
    ~CNoLinkFolder();
    CNoLinkFolder(const CNoLinkFolder&) = delete;
    CNoLinkFolder& operator=(const CNoLinkFolder&) = delete;
};
