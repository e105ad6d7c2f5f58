// Filing a finished recording into the wave folder and the call list, and finding the recording of
// the selected call.
#include "mainwnd/MainDlg.h"

#include "app/LangFile.h"
#include "app/MTDao.h"
#include "app/MainApp.h"
#include "app/MainMessages.h"
#include "app/RecordRules.h"
#include "app/TextUtil.h"
#include "device/CallCapture.h"
#include "device/DeviceLink.h"
#include "device/WaveFileWriter.h"
#include "platform/paths.h"
#include "platform/sound.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>

namespace {
// A name free in the folder: the name itself, else name_2, name_3, ... before the extension.
QString FreeFileName(const QString& folder, const QString& name) {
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

QString LengthText(long seconds) {
    return QString::asprintf("%02ld:%02ld:%02ld", seconds / 3600, (seconds % 3600) / 60, seconds % 60);
}
} // namespace

QString CMainDlg::LangText(const QString& key) {
    CLangFile lang(m_Foundation.LanguageNumber());
    return lang.GetText(key);
}

bool CMainDlg::StoreRecordingFile(const QString& source, const QString& dest, bool keepSource) {
    QString why;
    if (m_pLink->m_nSelectWave == 1) {
        if (ConvertWaveToAdpcm(source, dest, &why)) return true;
        // A recording that cannot be compressed is filed as it is rather than lost.
        LogIfEnabled("KSW : ADPCM conversion failed (" + why + "), storing it uncompressed");
        m_strFilingNotice = LangText("#:ADPCMFAILEDMESSAGE");
    }
    if (StoreFileNoReplace(source, dest, !keepSource, &why)) return true;
    LogIfEnabled("KSW : Recording not stored (" + why + ")");
    return false;
}

QString CMainDlg::KeepUnfiledRecording(const QString& source, const QString& fileName) {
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

void CMainDlg::DeleteCallRecord(int seq) {
    if (seq <= 0 || !m_pDB) return;
    try {
        m_pDB->Execute(QString("delete from userlist_tbl where list_seq=%1").arg(seq));
    } catch (CDaoException& e) {
        ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:DBMESSAGE") + "\n" + e.m_strDescription);
    }
}

void CMainDlg::SaveRecording(const QString& fileName) {
    m_strLastFiledPath.clear();
    m_strFilingNotice.clear();
    QString wave = GetWaveDir();
    const QString mode =
        m_strActiveRecordMode.isEmpty() ? GetRegString("mode_wave_usb", "wave") : m_strActiveRecordMode;
    m_strActiveRecordMode.clear();
    const bool usb = mode == QLatin1String("usb");
    QString length = m_edtTime->text();
    const CCallRecord filed = m_pCallInfoPage ? m_pCallInfoPage->m_LastFiled : CCallRecord();
    const int seq = filed.listSeq;
    CWave recorded;
    const bool spooled = !usb && m_WaveRecorder.IsSpooling();
    const QString spool = SoundSpoolPath();
    // The sound card's recording ended before its Stop: the file holds it up to there.
    int spoolFailure = CFileException::none;
    if (!usb) {
        // The sound card is let go first; the length is that of the samples it recorded, not
        // the clock's (an input lost mid-call recorded less than the clock ran). Whole seconds,
        // cut, not rounded.
        if (!m_WaveRecorder.Close()) {
            ShowMessage(1, theApp.Msg("#:CAUTION"), theApp.Msg("#:WAVEMESSAGE"));
            if (!fileName.isEmpty()) DeleteCallRecord(seq);
            return;
        }
        const DWORD rate = m_WaveRecorder.GetFormat().nSamplesPerSec;
        DWORD frames = 0;
        if (spooled) {
            spoolFailure = m_WaveRecorder.SpoolFailure();
            if (!m_WaveRecorder.FinishSpool() && spoolFailure == CFileException::none)
                spoolFailure = CFileException::genericException;
            frames = m_WaveRecorder.GetSpooledFrames();
        } else {
            recorded = m_WaveRecorder.GetWave();
            frames = recorded.GetNumSamples();
        }
        length = LengthText(rate ? long(frames / rate) : 0);
    }
    if (length == QLatin1String("00:00:00")) {
        // Under a second: nothing is stored. The call record that was just written would point
        // at no recording, so it goes too.
        if (spooled) QFile::remove(spool);
        if (!fileName.isEmpty()) DeleteCallRecord(seq);
        return;
    }
    if (!CheckFolders()) {
        if (!fileName.isEmpty()) DeleteCallRecord(seq);
        // The next recording would write over it.
        if (spooled) {
            const QString kept = KeepUnfiledRecording(
                spool, "Call_" + QDateTime::currentDateTime().toString("yyyyMMddHHmmss") + ".wav");
            if (!kept.isEmpty())
                ShowMessage(1, theApp.Msg("#:CAUTION"), LangText("#:RECORDINGKEPTMESSAGE") + "\n" + kept);
        }
        return;
    }
    QString source = m_Common.GetProgramDir() + "/Wave/Tmp.wav";
    if (usb) {
        if (wave.isEmpty()) wave = ".";
    } else if (spooled) {
        // The recording is whole in its file already: it becomes Tmp.wav by a rename.
        if (QFileInfo::exists(source)) QFile::remove(source);
        if (!QFile::rename(spool, source)) source = spool;
    } else {
        try {
            recorded.Save(source);
        } catch (const CFileException& e) {
            QFile::remove(source);
            // The program folder is full or read-only: the wave folder may still take it whole.
            const QString direct = fileName.isEmpty() ? QString() : wave + "/" + FreeFileName(wave, fileName);
            bool saved = false;
            if (!direct.isEmpty() && direct != wave + "/") {
                try {
                    recorded.Save(direct + ".part");
                    saved = StoreFileNoReplace(direct + ".part", direct, true);
                } catch (const CFileException&) {
                }
                QFile::remove(direct + ".part");
            }
            if (saved) {
                const QString stored = QFileInfo(direct).fileName();
                if (stored == fileName || UpdateWaveName(seq, stored)) {
                    FileRecording(stored, direct, length, filed, false);
                    return;
                }
                QFile::remove(direct);
            }
            ShowMessage(
                1, theApp.Msg("#:CAUTION"),
                theApp.Msg(e.m_cause == CFileException::diskFull ? "#:DISKMESSAGE" : "#:WAVEMESSAGE"));
            if (!fileName.isEmpty()) DeleteCallRecord(seq);
            return;
        }
    }
    // No call record (the pane has said why): the recording is kept where the user is told.
    if (fileName.isEmpty()) {
        const QString kept = KeepUnfiledRecording(
            source, "Call_" + QDateTime::currentDateTime().toString("yyyyMMddHHmmss") + ".wav");
        if (!kept.isEmpty())
            ShowMessage(1, theApp.Msg("#:CAUTION"), LangText("#:RECORDINGKEPTMESSAGE") + "\n" + kept);
        return;
    }
    const bool plainName = QFileInfo(fileName).fileName() == fileName && !fileName.contains('\\');

    // An existing recording is never replaced, and the new call never points at it.
    const QString stored = plainName ? FreeFileName(wave, fileName) : QString();
    bool ok = !stored.isEmpty() && QFileInfo::exists(source);
    if (ok && stored != fileName) ok = UpdateWaveName(seq, stored);
    const QString dest = wave + "/" + stored;
    // A device recording's Tmp.wav is moved into place where it can be; the sound card's copy goes.
    if (ok) ok = StoreRecordingFile(source, dest, false);
    if (!ok) {
        // A call record exists only for a recording that exists, whole.
        DeleteCallRecord(seq);
        const QString kept =
            KeepUnfiledRecording(source, plainName ? fileName : QString("Call_%1.wav").arg(seq));
        LogIfEnabled("KSW : Recording not filed, kept in " + kept);
        ShowMessage(1, theApp.Msg("#:CAUTION"),
                    kept.isEmpty() ? theApp.Msg("#:FILEMESSAGE")
                                   : LangText("#:RECORDINGKEPTMESSAGE") + "\n" + kept);
        return;
    }
    QFile::remove(source);
    FileRecording(stored, dest, length, filed, usb);
    if (spoolFailure != CFileException::none)
        ShowMessage(2, theApp.Msg("#:CAUTION"),
                    spoolFailure == CFileException::diskFull ? LangText("#:RECORDCUTMESSAGE")
                                                             : theApp.Msg("#:WAVEMESSAGE"));
}

QString CMainDlg::SoundSpoolPath() {
    return m_Common.GetProgramDir() + "/Wave/tmpSound.hax";
}

void CMainDlg::KeepLeftRecordings() {
    // The module's temporary, the sound card's, and a finished one that was not filed yet.
    const QString folder = m_Common.GetProgramDir() + "/Wave";
    QStringList kept;
    for (const QString& left : {m_pCapture->TempFilePath(), SoundSpoolPath(), folder + "/Tmp.wav"}) {
        QString why;
        const QString path = KeepLeftRecording(left, &why);
        if (!path.isEmpty()) {
            LogIfEnabled("KSW : A recording the program left was kept as " + path);
            kept << QDir::toNativeSeparators(path);
        } else if (!why.isEmpty()) {
            LogIfEnabled("KSW : A recording the program left could not be kept (" + why + ")");
        }
    }
    if (!kept.isEmpty())
        ShowMessage(1, theApp.Msg("#:CAUTION"), LangText("#:RECORDINGLEFTMESSAGE") + "\n" + kept.join("\n"));
}

bool CMainDlg::UpdateWaveName(int seq, const QString& stored) {
    if (!m_pDB) return false;
    try {
        m_pDB->Execute(QString("UPDATE userlist_tbl set wave_name='%1' where list_seq=%2")
                           .arg(EscapeForDb(stored), QString::number(seq)));
        return m_pDB->GetRecordsAffected() == 1;
    } catch (CDaoException&) {
        return false;
    }
}

void CMainDlg::FileRecording(const QString& stored, const QString& dest, QString length,
                             const CCallRecord& filed, bool measure) {
    m_strLastFiledPath = dest;
    if (measure) {
        FSOUND_STREAM* stream =
            FSOUND_Stream_Open(dest, FSOUND_MPEGACCURATE | FSOUND_SIGNED | FSOUND_MONO | FSOUND_16BITS, 0, 0);
        if (stream) {
            length = LengthText(FSOUND_Stream_GetLengthMs(stream) / 1000);
            FSOUND_Stream_Stop(stream);
            FSOUND_Stream_Close(stream);
        }
        // Without a playback engine the clock's length stands.
    }
    // The call record was written with the clock's length; it keeps the recording's.
    if (m_pDB) {
        try {
            m_pDB->Execute(QString("UPDATE userlist_tbl set rec_length='%1' where list_seq=%2")
                               .arg(EscapeForDb(length), QString::number(filed.listSeq)));
        } catch (CDaoException&) {
            ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:DBMESSAGE"));
            return;
        }
    }

    if (!m_pCallListPage || filed.listSeq <= 0) return;
    // The new row shows the call record as it was filed, under the name and length it was stored with.
    CCallRecord row = filed;
    row.waveName = stored;
    row.length = length;
    m_pCallListPage->AddRow(row);
    m_pCallListPage->m_nCurRow = 0;
    m_pCallListPage->SelectRow(0);
    m_pCallListPage->setFocus();
    if (!m_strFilingNotice.isEmpty()) ShowMessage(2, theApp.Msg("#:NOTIFY"), m_strFilingNotice);
}

QString CMainDlg::GetSelectedRecordingPath() {
    // Play from the call search: the recording of its row, from the database its rows came from.
    if (m_bPlayFromSearch) return m_pCallSearchDlg ? m_pCallSearchDlg->GetPlayRecordingPath() : QString();
    if (!m_pCallListPage) return QString();
    const int row = m_pCallListPage->m_nCurRow;
    long seq = 0;
    if (!ParseListNumber(m_pCallListPage->GetCellByColumnName(row, "SEQ"), &seq)) return QString();
    const QString name = m_pCallListPage->GetCellByColumnName(row, "First Name") +
                         m_pCallListPage->GetCellByColumnName(row, "Last Name");
    const QString query =
        QString("select wave_name from userlist_tbl where list_seq = %1 order by write_date DESC").arg(seq);
    QString waveName;
    if (m_bBackupView) {
        const QString path = BackupDbPath(GetBackupDir(), name);
        SendMessage(this, WM_BACKUPDB_OPEN, reinterpret_cast<WPARAM>(&path), 0);
        if (m_pBackupDB) {
            try {
                CMTDaoRecordset rs(m_pBackupDB);
                rs.Open(2, query, 0);
                for (; !rs.IsEOF(); rs.MoveNext())
                    waveName = rs.GetFieldString(0);
                rs.Close();
            } catch (CDaoException&) {
                ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:DBMESSAGE"));
            }
        } else {
            ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:DBMESSAGE"));
        }
        SendMessage(this, WM_BACKUPDB_CLOSE, 0, 0);
    } else {
        waveName = GetQueryString(query);
    }
    // The stored name is the file's name as it was written: never unescaped ("@()@!@" stays).
    if (waveName == QLatin1String("(null)")) waveName.clear();
    // A stored name that is not a plain file name leads nowhere.
    if (QFileInfo(waveName).fileName() != waveName || waveName.contains('\\')) waveName.clear();
    return m_bBackupView ? GetBackupDir() + "/Wave/" + waveName : GetWaveDir() + "/" + waveName;
}
