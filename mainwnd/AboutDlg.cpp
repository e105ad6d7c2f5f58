/*
 * Builds a fixed-size modal box with built-in English texts, then swaps them for language-file
 * texts when it is shown under a language other than the one last applied. The constructor creates
 * the labels before OnInitDialog records their places. FitLines works from those places, so it has
 * to run after them and again after each change of texts. The owner supplies the language and the
 * firmware version.
 */
#include "mainwnd/AboutDlg.h"

#include "app/LangFile.h"
#include "controls/FlatButton.h"
#include "controls/ctlsys.h"
#include "mainwnd/Images.h"
#include "mainwnd/MainDlg.h"

#include <QKeyEvent>
#include <QLabel>
#include <QShowEvent>

CAboutDlg::CAboutDlg(CMainDlg* owner) : QDialog(owner), m_pOwner(owner) {
    setObjectName("CAboutDlg");
    setModal(true);
    setWindowTitle("About ZQKSW");
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(227, 225, 218));
    pal.setColor(QPalette::WindowText, Qt::black);
    setPalette(pal);
    setAutoFillBackground(true);
    // The dialog is the parent of each label, so Qt deletes them with it.
    auto label = [this](const char* name, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        return l;
    };
    m_icon = label("IDR_MAINFRAME", QString());
    m_icon->setPixmap(ProgramIcon().pixmap(32, 32));
    m_icon->setGeometry(18, 32, 32, 32);
    m_version = label("IDC_ABOUT_VERSION", "ZQKSW Version 1.0");
    m_deviceLine = label("IDC_ABOUT_DEVICE", "Supported device : VKA-3300 USB");
    m_firmwareLabel = label("IDC_ABOUT_FW_LABEL", "Firmware version :");
    m_firmware = label("IDC_ABOUT_FW_VERSION", QString());
    // The same in every language: the box never translates this line.
    m_fixedLine = label("IDC_ABOUT_FIXED", "ZQKSW \u00A9 2026");
    m_thirdLine = label("IDC_ABOUT_THIRD", QString());
    m_thirdLine->setWordWrap(true);
    m_thirdLine->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_btnOk = new CFlatButton(this);
    m_btnOk->setObjectName("IDOK");
    m_btnOk->setText("OK");
    connect(m_btnOk, &QPushButton::clicked, this, &QDialog::accept);
    OnInitDialog();
}

void CAboutDlg::OnInitDialog() {
    setFixedSize(403, 200);
    // These places stay as set here. FitLines measures from them and not from the current
    // geometry, so a line that grew for one language shrinks back for the next.
    m_places = {{m_version, MakeRect(68, 32, 341, 44)},       {m_deviceLine, MakeRect(68, 54, 374, 72)},
                {m_firmwareLabel, MakeRect(68, 78, 190, 93)}, {m_firmware, MakeRect(198, 77, 378, 92)},
                {m_fixedLine, MakeRect(68, 107, 224, 119)},   {m_thirdLine, MakeRect(68, 126, 301, 150)}};
    FitLines();
    m_btnOk->setGeometry(MakeRect(299, 102, 385, 125));
    m_btnOk->SetFlatStyle(FALSE, TRUE);
}

void CAboutDlg::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Without an owner the constructor's texts stay. This test also covers ApplyLanguage, which
    // uses m_pOwner unchecked.
    if (m_pOwner && m_pOwner->m_strLanguage != m_strLanguage) {
        m_strLanguage = m_pOwner->m_strLanguage;
        ApplyLanguage();
    }
}

void CAboutDlg::ApplyLanguage() {
    CLangFile lang(CFoundation::LanguageNumber(m_strLanguage));
    setWindowTitle(lang.GetText("#:about_window_title"));
    m_version->setText(lang.GetText("#:about_first_text"));
    m_deviceLine->setText(lang.GetText("#:about_second_text"));
    m_thirdLine->setText(lang.GetText("#:about_third_text"));
    m_btnOk->setText(lang.GetText("#:common_ok"));
    m_firmwareLabel->setText(lang.GetText("#:about_firmware_version"));
    // QString::replace edits in place, so it works on a copy and the owner's version text keeps
    // its "3300".
    QString firmware = m_pOwner->m_strFirmwareVersion;
    m_firmware->setText(firmware.replace("3300", "3324"));
    FitLines();
}

void CAboutDlg::FitLines() {
    // A line keeps its place and grows to the height of its text: a single line about its
    // middle, the wrapped third line downward.
    for (const auto& [line, place] : m_places) {
        if (line->wordWrap()) {
            // heightForWidth gives the height after wrapping at the place's width; sizeHint would
            // not be tied to that width.
            const int height = std::max(place.height(), line->heightForWidth(place.width()));
            line->setGeometry(place.left(), place.top(), place.width(), height);
            continue;
        }
        const int height = std::max(place.height(), line->sizeHint().height());
        // For a place with top 32 and height 12 the center is 37: a text 12 high gets top 37 - 5 =
        // 32, unchanged, and one 20 high gets 37 - 9 = 28.
        line->setGeometry(place.left(), place.center().y() - (height - 1) / 2, place.width(), height);
    }
}

void CAboutDlg::keyPressEvent(QKeyEvent* e) {
    // Enter is the OK button (it takes no default-button role); Escape closes the box.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        accept();
        return;
    }
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        reject();
        return;
    }
    QDialog::keyPressEvent(e);
}
