/*
 * Builds a dialog from a table of fields and lets callers reach its widgets by control id through
 * one map. The constructor lays out the rows and wires the buttons, but leaves fonts and button
 * style to PrepareControls, which it does not call. Texts in the chosen language arrive with the
 * first show that finds the main window's language different from the stored one. Update, by
 * button or by Enter, ends in the derived class's OnUpdate.
 */
#include "mainwnd/RecordEditDlg.h"

#include "app/LangFile.h"
#include "app/RecordRules.h"
#include "controls/FlatButton.h"
#include "controls/WidgetText.h"
#include "mainwnd/MainDlg.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <limits>

namespace {
constexpr int kLabelWidth = 112;
constexpr int kEditWidth = 206;
constexpr int kPitch = 28;
constexpr int kEditHeight = 22;
constexpr int kMemoHeight = 92;
constexpr int kButtonWidth = 84;
} // namespace

CRecordEditDlg::CRecordEditDlg(CMainDlg* main, QWidget* parent, const std::vector<Field>& fields, int updateId,
                               int closeId, const char* titleKey, const QString& title, EnterKey enter)
    : QDialog(parent), m_pMain(main), m_fields(fields), m_pszTitleKey(titleKey), m_enter(enter) {
    setWindowTitle(title);
    m_grpFields = new QGroupBox(this);
    // y is the top of the next row. One line edit and a memo take it from 22 to 50 to 148, so the
    // group is 338 by 152, the buttons start at 358 and the dialog is 452 by 168.
    int y = 22;
    for (const Field& f : m_fields) {
        auto* label = new QLabel(QString::fromUtf8(f.labelText), m_grpFields);
        label->setGeometry(10, y, kLabelWidth - 6, kEditHeight);
        // Ids must differ across labels, edits and both buttons: a repeated id replaces the
        // earlier widget in the map, and Item no longer finds it.
        m_items[f.labelId] = label;
        QWidget* edit;
        if (f.memo) {
            auto* memo = NewMemoEdit(m_grpFields, f.maxLength > 0 ? f.maxLength : std::numeric_limits<int>::max());
            memo->setGeometry(10 + kLabelWidth, y, kEditWidth, kMemoHeight);
            y += kMemoHeight + 6;
            edit = memo;
        } else {
            auto* line = new QLineEdit(m_grpFields);
            // With a limit of 0 the line edit keeps Qt's own cap of 32767 characters.
            if (f.maxLength > 0) line->setMaxLength(f.maxLength);
            line->setGeometry(10 + kLabelWidth, y, kEditWidth, kEditHeight);
            y += kPitch;
            edit = line;
        }
        m_items[f.editId] = edit;
    }
    const int groupWidth = 10 + kLabelWidth + kEditWidth + 10;
    m_grpFields->setGeometry(10, 6, groupWidth, y + 4);
    m_btnUpdate = new CFlatButton(this);
    m_btnUpdate->setText("Update");
    m_btnClose = new CFlatButton(this);
    m_btnClose->setText("Close");
    // A focused auto-default QPushButton takes Enter as a click. With this off the key goes on to
    // keyPressEvent, so Enter on Close does not discard the edits.
    for (CFlatButton* b : {m_btnUpdate, m_btnClose})
        b->setAutoDefault(false);
    m_btnUpdate->setGeometry(10 + groupWidth + 10, 14, kButtonWidth, 26);
    m_btnClose->setGeometry(10 + groupWidth + 10, 46, kButtonWidth, 26);
    m_items[updateId] = m_btnUpdate;
    m_items[closeId] = m_btnClose;
    for (const auto& [id, w] : m_items)
        w->setProperty("ctrlId", id);
    setFixedSize(10 + groupWidth + 10 + kButtonWidth + 10, y + 4 + 16);
    connect(m_btnUpdate, &QPushButton::clicked, this, [this] { OnUpdate(); });
    connect(m_btnClose, &QPushButton::clicked, this, [this] { OnCloseButton(); });
    m_Font = QFont("MS Sans Serif");
    m_Font.setPixelSize(18);
    m_Font.setWeight(QFont::Normal);
    m_Font.setStyleHint(QFont::SansSerif);
}

void CRecordEditDlg::PrepareControls() {
    for (CFlatButton* b : {m_btnUpdate, m_btnClose})
        b->SetFlatStyle(FALSE, TRUE);
    std::vector<QWidget*> fields;
    for (const Field& f : m_fields)
        fields.push_back(m_items[f.editId]);
    SetEditFonts(fields, m_Font);
}

QWidget* CRecordEditDlg::Item(int id) const {
    const auto it = m_items.find(id);
    return it == m_items.end() ? nullptr : it->second;
}

QString CRecordEditDlg::GetItemText(int id) const {
    QWidget* w = Item(id);
    const QString text = GetWidgetText(w);
    // Memo text is converted here and back in SetItemText, so callers handle only the stored form.
    return qobject_cast<QPlainTextEdit*>(w) ? MemoToStored(text) : text;
}

void CRecordEditDlg::SetItemText(int id, const QString& text) {
    QWidget* w = Item(id);
    SetWidgetText(w, qobject_cast<QPlainTextEdit*>(w) ? MemoFromStored(text) : text);
    // Setting text leaves the cursor at the end; moving it back shows the start of a long value.
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->setCursorPosition(0);
}

void CRecordEditDlg::SetReadOnly(int id, bool readOnly) {
    // Works on line edits alone: for a memo, a label or an unknown id nothing happens, and
    // IsReadOnly gives false.
    if (auto* e = qobject_cast<QLineEdit*>(Item(id))) e->setReadOnly(readOnly);
}

bool CRecordEditDlg::IsReadOnly(int id) const {
    auto* e = qobject_cast<QLineEdit*>(Item(id));
    return e && e->isReadOnly();
}

void CRecordEditDlg::SetLanguage(int language) {
    CLangFile lang(language);
    setWindowTitle(lang.GetText(m_pszTitleKey));
    for (const Field& f : m_fields)
        SetItemText(f.labelId, lang.GetText(f.labelKey));
    m_btnUpdate->setText(lang.GetText("#:common_update"));
    m_btnClose->setText(lang.GetText("#:common_close"));
}

void CRecordEditDlg::OnCloseButton() {
    reject();
}

void CRecordEditDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Compared on each show, so a hidden dialog picks up a language change when it next opens.
    if (m_pMain && m_pMain->m_strLanguage != m_strLanguage) {
        m_strLanguage = m_pMain->m_strLanguage;
        SetLanguage(CFoundation::LanguageNumber(m_strLanguage));
    }
}

void CRecordEditDlg::keyPressEvent(QKeyEvent* e) {
    // The memo takes Enter itself (a new line); elsewhere Enter never closes the dialog.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        // A held key repeats; skipping the repeats makes one press run one update.
        if (m_enter == EnterKey::Update && !e->isAutoRepeat()) OnUpdate();
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void CRecordEditDlg::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), m_pMain ? m_pMain->m_BkBrush : QColor(227, 225, 218));
}
