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
#include "device/CallFiler.h"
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

QString CMainDlg::LangText(const QString& key) {
    CLangFile lang(m_Foundation.LanguageNumber());
    return lang.GetText(key);
}

int CMainDlg::RecordingLengthMs(const QString& path) {
    FSOUND_STREAM* stream =
        FSOUND_Stream_Open(path, FSOUND_MPEGACCURATE | FSOUND_SIGNED | FSOUND_MONO | FSOUND_16BITS, 0, 0);
    if (!stream) return -1;
    const int ms = FSOUND_Stream_GetLengthMs(stream);
    FSOUND_Stream_Stop(stream);
    FSOUND_Stream_Close(stream);
    return ms;
}

void CMainDlg::DropFiledCall() {
    QString error;
    if (!m_CallFiler.DropPending(&error))
        ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:DBMESSAGE") + "\n" + error);
}

void CMainDlg::SaveRecording(const QString& fileName) {
    m_strLastFiledPath.clear();
    QString wave = GetWaveDir();
    const QString mode =
        m_strActiveRecordMode.isEmpty() ? GetRegString("mode_wave_usb", "wave") : m_strActiveRecordMode;
    m_strActiveRecordMode.clear();
    const bool usb = mode == QLatin1String("usb");
    QString length = m_edtTime->text();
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
            DropFiledCall();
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
        length = CCallFiler::LengthText(rate ? long(frames / rate) : 0);
    }
    if (length == QLatin1String("00:00:00")) {
        // Under a second: nothing is stored. The call record that was just written would point
        // at no recording, so it goes too.
        if (spooled) QFile::remove(spool);
        DropFiledCall();
        return;
    }
    if (!CheckFolders()) {
        DropFiledCall();
        // The next recording would write over it.
        if (spooled) KeepUnfiledRecording(spool);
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
            const QString direct =
                fileName.isEmpty() ? QString() : wave + "/" + CCallFiler::FreeFileName(wave, fileName);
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
                if (stored == fileName || m_CallFiler.Rename(stored)) {
                    ShowFiledCall(m_CallFiler.Finish(stored, direct, length, false));
                    return;
                }
                QFile::remove(direct);
            }
            ShowMessage(
                1, theApp.Msg("#:CAUTION"),
                theApp.Msg(e.m_cause == CFileException::diskFull ? "#:DISKMESSAGE" : "#:WAVEMESSAGE"));
            DropFiledCall();
            return;
        }
    }
    // No call record (the pane has said why): the recording is kept where the user is told.
    if (fileName.isEmpty()) {
        KeepUnfiledRecording(source);
        return;
    }
    const CCallFiler::Result filed = m_CallFiler.File(source, wave, length, m_pLink->m_nSelectWave == 1, usb);
    if (!filed.filed) {
        ShowMessage(1, theApp.Msg("#:CAUTION"),
                    filed.keptPath.isEmpty() ? theApp.Msg("#:FILEMESSAGE")
                                             : LangText("#:RECORDINGKEPTMESSAGE") + "\n" + filed.keptPath);
        return;
    }
    ShowFiledCall(filed);
    if (spoolFailure != CFileException::none)
        ShowMessage(2, theApp.Msg("#:CAUTION"),
                    spoolFailure == CFileException::diskFull ? LangText("#:RECORDCUTMESSAGE")
                                                             : theApp.Msg("#:WAVEMESSAGE"));
}

void CMainDlg::KeepUnfiledRecording(const QString& source) {
    const QString kept =
        CCallFiler::KeepUnfiled(source, CCallRecord::UnnamedFileName(QDateTime::currentDateTime()));
    if (kept.isEmpty()) return;
    LogIfEnabled("KSW : Recording not filed, kept in " + kept);
    ShowMessage(1, theApp.Msg("#:CAUTION"), LangText("#:RECORDINGKEPTMESSAGE") + "\n" + kept);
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

void CMainDlg::ShowFiledCall(const CCallFiler::Result& filed) {
    m_strLastFiledPath = filed.path;
    if (!filed.lengthError.isEmpty()) {
        ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:DBMESSAGE"));
        return;
    }
    if (!m_pCallListPage || filed.call.listSeq <= 0) return;
    // The new row shows the call record as it was filed, under the name and length it was stored with.
    m_pCallListPage->AddRow(filed.call);
    m_pCallListPage->m_nCurRow = 0;
    m_pCallListPage->SelectRow(0);
    m_pCallListPage->setFocus();
    if (!filed.noticeKey.isEmpty()) ShowMessage(2, theApp.Msg("#:NOTIFY"), LangText(filed.noticeKey));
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
