/*
 * Provides two call panes for the main dialog: one stores a new call in userlist_tbl and returns
 * its wave file name, the other answers cell queries from rows in memory. UseSimCallPanes puts
 * both into the pane factory, so it must run before the factory is asked for them.
 */
#include "tests/sim/SimPanes.h"

#include "app/MTDao.h"
#include "app/TextUtil.h"

#include <QDateTime>

QString CSimCallInfoPane::InsertNewCall() {
    const QDateTime now = QDateTime::currentDateTime();
    // The name is written back to the dialog, so it stays there after the insert.
    if (m_pMain->m_strFirstName.trimmed().isEmpty() && m_pMain->m_strLastName.trimmed().isEmpty())
        m_pMain->m_strFirstName = "Unknown";
    QString name = (m_pMain->m_strFirstName + m_pMain->m_strLastName).trimmed();
    name.replace("|", "@()@!@");
    const QString fileName = StripFileNameChars(name) + "_" + now.toString("yyyyMMddHHmmss") + ".wav";
    const long seq = m_pMain->GetQueryLong("select max(list_seq) from userlist_tbl") + 1;
    try {
        // The texts go in through one arg call, so a "%5" inside a name is not taken for a
        // placeholder.
        m_pMain->m_pDB->Execute(
            QString("INSERT INTO userlist_tbl (list_seq, user_fname, user_lname, cfg_code, phone_num, "
                    "call_subject, "
                    "call_memo, wave_name, write_date, rec_length) VALUES "
                    "(%1,'%2','%3','00','%4','','','%5','%6','%7')")
                .arg(seq)
                .arg(EscapeForDb(m_pMain->m_strFirstName), EscapeForDb(m_pMain->m_strLastName),
                     EscapeForDb(m_pMain->GetItemText(1075)), EscapeForDb(fileName),
                     now.toString("yyyy-MM-dd HH:mm:ss"), EscapeForDb(m_pMain->GetItemText(1062))));
    } catch (CDaoException&) {
        return QString();
    }
    // Reached only after a successful insert; a failed one returns a null string and keeps the
    // earlier number.
    m_nLastInsertedSeq = int(seq);
    return fileName;
}

QString CSimCallListPane::GetCellByColumnName(int row, const QString& name) const {
    if (row < 0 || row >= GetItemCount()) return QString();
    const Row& r = m_rows[size_t(row)];
    // Names must match exactly, including case; others give a null string.
    if (name == "SEQ") return QString::number(r.seq);
    if (name == "First Name") return r.first;
    if (name == "Last Name") return r.last;
    if (name == "Phone Number") return r.phone;
    if (name == "Length") return r.length;
    return QString();
}

void UseSimCallPanes() {
    PaneFactory().callInfo = [](CMainDlg* d) { return new CSimCallInfoPane(d); };
    PaneFactory().callList = [](CMainDlg* d) { return new CSimCallListPane(d); };
}
