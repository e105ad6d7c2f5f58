// Filing a finished recording into the wave folder and the call list, and finding the recording of
// the selected call.
#include "mainwnd/MainDlg.h"

#include "app/MTDao.h"
#include "app/MainApp.h"
#include "app/MainMessages.h"
#include "app/RecordRules.h"
#include "app/TextUtil.h"
#include "device/DeviceLink.h"
#include "device/WaveFileWriter.h"
#include "platform/sound.h"

#include <QDateTime>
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
        const QString candidate = QString("%1_%2%3").arg(base).arg(i).arg(ext);
        if (!QFileInfo::exists(folder + "/" + candidate)) return candidate;
    }
    return QString();
}
} // namespace

bool CMainDlg::StoreRecordingFile(const QString& source, const QString& dest) {
    if (m_pLink->m_nSelectWave == 1) {
        QString why;
        if (ConvertWaveToAdpcm(source, dest, &why)) return true;
        // A recording that cannot be compressed is kept as it is rather than lost.
        LogIfEnabled("KSW : ADPCM conversion failed (" + why + "), stored as PCM");
    }
    return QFile::copy(source, dest);
}

void CMainDlg::SaveRecording(const QString& fileName) {
    m_strLastFiledPath.clear();
    QString wave = GetWaveDir();
    const QString mode =
        m_strActiveRecordMode.isEmpty() ? GetRegString("mode_wave_usb", "wave") : m_strActiveRecordMode;
    m_strActiveRecordMode.clear();
    const bool usb = mode == QLatin1String("usb");
    QString length = m_edtTime->text();
    if (length == QLatin1String("00:00:00")) {
        // Under a second: nothing is stored, but the sound card is let go. The call record that
        // was just written would point at no recording, so it goes too.
        if (!usb) m_WaveRecorder.Close();
        const int inserted = m_pCallInfoPage ? m_pCallInfoPage->m_nLastInsertedSeq : 0;
        if (inserted > 0 && !fileName.isEmpty() && m_pDB) {
            try {
                m_pDB->Execute(QString("delete from userlist_tbl where list_seq=%1").arg(inserted));
            } catch (CDaoException&) {
                ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:DBMESSAGE"));
            }
        }
        return;
    }
    if (!CheckFolders()) return;
    const QString source = m_Common.GetProgramDir() + "/Wave/Tmp.wav";
    if (usb) {
        if (wave.isEmpty()) wave = ".";
    } else {
        if (!m_WaveRecorder.Close()) {
            ShowMessage(1, theApp.Msg("#:CAUTION"), theApp.Msg("#:WAVEMESSAGE"));
            return;
        }
        try {
            m_WaveRecorder.GetWave().Save(source);
        } catch (const CFileException&) {
            ShowMessage(1, theApp.Msg("#:CAUTION"), theApp.Msg("#:WAVEMESSAGE"));
            return;
        }
        m_WaveRecorder.Close();
    }
    const int seq = m_pCallInfoPage ? m_pCallInfoPage->m_nLastInsertedSeq : 0;
    // No call record (the pane has said why), or a name that is not a plain file name: the
    // recording stays in Tmp.wav.
    if (fileName.isEmpty()) return;
    if (QFileInfo(fileName).fileName() != fileName || fileName.contains('\\')) {
        ShowMessage(1, theApp.Msg("#:CAUTION"), theApp.Msg("#:FILEMESSAGE"));
        return;
    }

    // An existing recording is never replaced, and the new call never points at it.
    QString stored = FreeFileName(wave, fileName);
    bool ok = !stored.isEmpty() && QFileInfo::exists(source);
    if (ok && stored != fileName && m_pDB) {
        try {
            m_pDB->Execute(QString("UPDATE userlist_tbl set wave_name='%1' where list_seq=%2")
                               .arg(EscapeForDb(stored))
                               .arg(seq));
        } catch (CDaoException&) {
            ok = false;
        }
    }
    const QString dest = wave + "/" + stored;
    if (ok) ok = StoreRecordingFile(source, dest);
    if (!ok) {
        // Tmp.wav stays where it is, so the recording can still be saved by hand.
        LogIfEnabled("KSW : Recording not stored, kept in " + source);
        ShowMessage(1, theApp.Msg("#:CAUTION"), theApp.Msg("#:FILEMESSAGE"));
        stored = fileName;
    } else {
        m_strLastFiledPath = dest;
        if (!usb) QFile::remove(source);
    }

    if (usb && ok) {
        FSOUND_STREAM* stream =
            FSOUND_Stream_Open(dest, FSOUND_MPEGACCURATE | FSOUND_SIGNED | FSOUND_MONO | FSOUND_16BITS, 0, 0);
        if (stream) {
            const int l = FSOUND_Stream_GetLengthMs(stream) / 1000;
            length = QString::asprintf("%02d:%02d:%02d", l / 3600, (l % 3600) / 60, l % 60);
            FSOUND_Stream_Stop(stream);
            FSOUND_Stream_Close(stream);
        }
        // Without a playback engine the clock's length stands.
        if (m_pDB) {
            try {
                m_pDB->Execute(QString("UPDATE userlist_tbl set rec_length='%1' where list_seq=%2")
                                   .arg(EscapeForDb(length))
                                   .arg(seq));
            } catch (CDaoException&) {
                ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:DBMESSAGE"));
                return;
            }
        }
    }

    if (!m_pCallListPage || !m_pDB) return;
    // The new row shows the call record as it was filed.
    const long s = seq > 0 ? seq : GetQueryLong("select max(list_seq) from userlist_tbl");
    auto field = [&](const char* column) {
        return UnescapeFromDb(
            GetQueryString(QString("select %1 from userlist_tbl where list_seq=%2").arg(column).arg(s)));
    };
    QString last = field("user_lname");
    last.remove("(null)");
    const QString date = QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
    m_pCallListPage->AddRow(int(s), field("user_fname"), last, field("cfg_code"), field("phone_num"),
                            field("call_subject"), field("call_memo"), stored, date, length);
    m_pCallListPage->m_nCurRow = 0;
    m_pCallListPage->SelectRow(0);
    m_pCallListPage->setFocus();
}

QString CMainDlg::GetSelectedRecordingPath() {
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
    waveName = UnescapeFromDb(waveName);
    // A stored name that is not a plain file name leads nowhere.
    if (QFileInfo(waveName).fileName() != waveName || waveName.contains('\\')) waveName.clear();
    return m_bBackupView ? GetBackupDir() + "/Wave/" + waveName : GetWaveDir() + "/" + waveName;
}
