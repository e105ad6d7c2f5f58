#pragma once
// A deleted call's recording: it goes to the desktop's trash, where the user can still restore it
// by hand, once no call of its database names it any more.
#include <QString>

class CMTDaoDatabase;

// The file name the call stores for its recording; empty when it stores none, or a name that is
// not a plain file name. Throws CDaoException on an engine error.
QString CallRecordingName(CMTDaoDatabase* db, long listSeq);
// After a call was deleted from db: moves folder/name to the trash unless a call of db still names
// it. False when the file is there and could not be moved.
bool TrashUnnamedRecording(CMTDaoDatabase* db, const QString& folder, const QString& name);
