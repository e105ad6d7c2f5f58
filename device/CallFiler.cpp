#include "device/CallFiler.h"

#include "app/MTDao.h"
#include "app/RecordRules.h"
#include "device/WaveFileWriter.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

CCallFiler::CCallFiler(CFoundation& foundation) : m_Foundation(foundation) {}

void CCallFiler::Insert(const CCallRecord& call) {
    Forget();
    call.Insert(m_Foundation.m_pDB);
    m_Pending = call;
}

bool CCallFiler::DropPending(QString* error) {
    const int seq = m_Pending.listSeq;
    Forget();
    if (seq <= 0 || !m_Foundation.m_pDB) return true;
    try {
        CCallRecord::Delete(m_Foundation.m_pDB, seq);
    } catch (const CDaoException& e) {
        Log("KSW : call record " + QString::number(seq) + " not deleted: " + e.m_strDescription);
        if (error) *error = e.m_strDescription;
        return false;
    }
    return true;
}

bool CCallFiler::Rename(const QString& stored) {
    if (!m_Foundation.m_pDB) return false;
    try {
        if (!CCallRecord::SetWaveName(m_Foundation.m_pDB, m_Pending.listSeq, stored)) return false;
    } catch (const CDaoException& e) {
        Log("KSW : call record not renamed: " + e.m_strDescription);
        return false;
    }
    m_Pending.waveName = stored;
    return true;
}

QString CCallFiler::FreeFileName(const QString& folder, const QString& name) {
    if (!QFileInfo::exists(folder + "/" + name)) return name;
    const QFileInfo info(name);
    const QString base = info.completeBaseName();
    const QString ext = info.suffix().isEmpty() ? QString() : "." + info.suffix();
    for (int i = 2; i < 1000; ++i) {
        const QString candidate = base + "_" + QString::number(i) + ext;
        if (!QFileInfo::exists(folder + "/" + candidate)) return candidate;
    }
    return QString();
}

QString CCallFiler::LengthText(long seconds) {
    return QString::asprintf("%02ld:%02ld:%02ld", seconds / 3600, (seconds % 3600) / 60, seconds % 60);
}

bool CCallFiler::StoreRecording(const QString& source, const QString& dest, bool compress,
                                QString* noticeKey) {
    QString why;
    if (compress) {
        if (ConvertWaveToAdpcm(source, dest, &why)) return true;
        // A recording that cannot be compressed is filed as it is rather than lost.
        Log("KSW : ADPCM conversion failed (" + why + "), storing it uncompressed");
        if (noticeKey) *noticeKey = "#:ADPCMFAILEDMESSAGE";
    }
    if (StoreFileNoReplace(source, dest, true, &why)) return true;
    Log("KSW : Recording not stored (" + why + ")");
    return false;
}

QString CCallFiler::KeepUnfiled(const QString& source, const QString& fileName) {
    // Beside Tmp.wav, under the call's own name: a rename takes no room, and no later call
    // writes there. A name the folder cannot hold gives way to one of the moment.
    const QString folder = QFileInfo(source).absolutePath();
    const int limit = FileNameLimit(folder);
    const QString names[] = {"Unfiled_" + fileName,
                             "Unfiled_" + QDateTime::currentDateTime().toString("yyyyMMddHHmmsszzz") +
                                 ".wav"};
    for (const QString& wanted : names) {
        const QString name = FreeFileName(folder, wanted);
        if (name.isEmpty() || name.toUtf8().size() > limit) continue;
        if (StoreFileNoReplace(source, folder + "/" + name, true)) return folder + "/" + name;
    }
    return QFileInfo::exists(source) ? source : QString();
}

CCallFiler::Result CCallFiler::File(const QString& source, const QString& waveDir, const QString& clockLength,
                                    bool compress, bool measure) {
    const QString fileName = m_Pending.waveName;
    const bool plainName =
        !fileName.isEmpty() && QFileInfo(fileName).fileName() == fileName && !fileName.contains('\\');
    // An existing recording is never replaced, and the new call never points at it.
    const QString stored = plainName ? FreeFileName(waveDir, fileName) : QString();
    bool ok = m_Pending.listSeq > 0 && !stored.isEmpty() && QFileInfo::exists(source);
    if (ok && stored != fileName) ok = Rename(stored);
    const QString dest = waveDir + "/" + stored;
    Result result;
    // A device recording's Tmp.wav is moved into place where it can be; the sound card's copy goes.
    if (ok) ok = StoreRecording(source, dest, compress, &result.noticeKey);
    if (!ok) {
        // A call record exists only for a recording that exists, whole.
        DropPending();
        result.noticeKey.clear();
        result.keptPath = KeepUnfiled(
            source, plainName ? fileName : CCallRecord::UnnamedFileName(QDateTime::currentDateTime()));
        Log("KSW : Recording not filed, kept in " + result.keptPath);
        return result;
    }
    QFile::remove(source);
    const QString notice = result.noticeKey;
    result = Finish(stored, dest, clockLength, measure);
    result.noticeKey = notice;
    return result;
}

CCallFiler::Result CCallFiler::Finish(const QString& stored, const QString& path, QString length,
                                      bool measure) {
    Result result;
    result.filed = true;
    result.path = path;
    if (measure && m_fnLengthMs) {
        // Without a playback engine the clock's length stands.
        const int ms = m_fnLengthMs(path);
        if (ms >= 0) length = LengthText(ms / 1000);
    }
    m_Pending.waveName = stored;
    m_Pending.length = length;
    result.call = m_Pending;
    // The call record was written with the clock's length; it keeps the recording's.
    if (m_Foundation.m_pDB && m_Pending.listSeq > 0) {
        try {
            CCallRecord::SetLength(m_Foundation.m_pDB, m_Pending.listSeq, length);
        } catch (const CDaoException& e) {
            Log("KSW : length of call " + QString::number(m_Pending.listSeq) +
                " not written: " + e.m_strDescription);
            result.lengthError = e.m_strDescription.isEmpty() ? QStringLiteral("?") : e.m_strDescription;
        }
    }
    Forget();
    return result;
}
