#pragma once
// Filing a finished recording without a window: the call record written for it, the recording
// stored under the record's file name in the wave folder (converted when asked, never over another
// file), measured, and the record brought in line with what was stored. The window says what
// happened; the filer says why in the daily log.
#include "app/CallRecord.h"
#include "app/Foundation.h"

#include <QString>
#include <functional>

class CCallFiler {
public:
    // The foundation outlives the filer; its main database takes the records.
    explicit CCallFiler(CFoundation& foundation);

    // A recording's length in milliseconds, or below 0 when it cannot be read; without it the
    // clock's length stands.
    std::function<int(const QString& path)> m_fnLengthMs;

    // Writes the record of a finished recording; it is the call being filed until the next one.
    // The engine's failure is thrown on, and no call is being filed then.
    void Insert(const CCallRecord& call);
    // No call is being filed (a new recording's record is about to be made).
    void Forget() { m_Pending = CCallRecord(); }
    // The call being filed: list number 0 when none.
    const CCallRecord& Pending() const { return m_Pending; }
    // A recording that will not be filed: the record of the call being filed goes too, since it
    // would name no recording. False with the engine's text in *error when it could not.
    bool DropPending(QString* error = nullptr);

    struct Result {
        bool filed = false;
        // The record as filed (its file name and length as stored), and the stored file.
        CCallRecord call;
        QString path;
        // A compression failed and the recording was stored as it was: the language key of what
        // the user is told.
        QString noticeKey;
        // Not filed: where the recording was kept instead (empty when it could not be).
        QString keptPath;
        // Filed, but the length could not be written: the engine's text.
        QString lengthError;
    };
    // Files the recording in source for the call being filed into waveDir: under the record's
    // file name, or the first free one after it (the record then names that one), compressed to
    // Microsoft ADPCM when compress is set. source goes. clockLength is the length until measured
    // (with measure set, when the file can be read). Not filed: the record goes, and the
    // recording is kept under a name of its own beside source.
    Result File(const QString& source, const QString& waveDir, const QString& clockLength, bool compress,
                bool measure);
    // The recording was stored at path under the file name stored (already in the record): the
    // length (measured from the file when asked) into the record. The record as filed.
    Result Finish(const QString& stored, const QString& path, QString length, bool measure);
    // The record of the call being filed names the file stored instead; false when it does not.
    bool Rename(const QString& stored);

    // A name free in the folder: the name itself, else name_2, name_3, ... before the extension;
    // empty when none up to 999 is.
    static QString FreeFileName(const QString& folder, const QString& name);
    // Puts source at dest, converted when compress is set; never over a file there. A recording
    // that cannot be compressed is stored as it is (*noticeKey then says so). False when nothing
    // whole arrived at dest.
    bool StoreRecording(const QString& source, const QString& dest, bool compress, QString* noticeKey);
    // A recording that could not be filed, kept beside source as Unfiled_<fileName> (or under a
    // name of the moment when the folder cannot hold that one). Its path; source itself when it
    // could not be moved, empty when there is none.
    static QString KeepUnfiled(const QString& source, const QString& fileName);
    // "hh:mm:ss" of whole seconds.
    static QString LengthText(long seconds);

private:
    void Log(const QString& text) { m_Foundation.LogIfEnabled(text); }
    CFoundation& m_Foundation;
    CCallRecord m_Pending;
};
