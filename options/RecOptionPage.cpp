/*
 * Builds a page of recording options, fills it from the settings key and writes it back, keeping
 * the main window's device link in step. LoadSettings copies the stored values into members and
 * controls. Clicks and edits then change a member for some options, while the others stay in their
 * controls until saving. SaveCustomize and SaveGains each open the key themselves and write
 * different values, so both must run to store the whole page.
 */
#include "options/RecOptionPage.h"

#include "app/Foundation.h"
#include "app/LangFile.h"
#include "app/Settings.h"
#include "controls/FlatButton.h"
#include "controls/WidgetText.h"
#include "device/DeviceLink.h"
#include "mainwnd/MainDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

CRecOptionPage::CRecOptionPage(CMainDlg* main, CFoundation& foundation, CUserNotice& notice, QWidget* parent)
    : COptionPage(foundation, notice, parent), m_pMain(main) {
    setObjectName("RecOptionPage");
    auto label = [this](const QString& text, const QRect& r) {
        auto* l = new QLabel(text, this);
        l->setGeometry(r);
        return l;
    };
    m_stcCompression = label("Audio compression", {8, 6, 160, 18});
    m_cmbCompression = new QComboBox(this);
    m_cmbCompression->setGeometry(8, 26, 160, 24);
    m_cmbCompression->addItems({"Windows PCM", "Microsoft ADPCM"});
    m_cmbCompression->setCurrentIndex(0);

    m_stcGain = label("Line gain", {184, 6, 170, 18});
    // The TX and RX captions keep no pointer, so SetLanguage leaves them as they are; the page
    // owns them as their parent.
    label("TX", {184, 30, 22, 18});
    m_cmbTx = new QComboBox(this);
    m_cmbTx->setGeometry(206, 26, 66, 24);
    label("RX", {184, 58, 22, 18});
    m_cmbRx = new QComboBox(this);
    m_cmbRx->setGeometry(206, 54, 66, 24);
    for (QComboBox* box : {m_cmbTx, m_cmbRx}) {
        box->addItems(GainTexts());
        box->setMaxVisibleItems(12);
    }
    m_btnDefault = new CFlatButton(this);
    m_btnDefault->SetFlatStyle(FALSE, TRUE);
    // Push buttons in a QDialog are auto-default, so without this Enter could press the button and
    // reset the gains.
    m_btnDefault->setAutoDefault(false);
    m_btnDefault->setGeometry(276, 40, 82, 24);
    connect(m_btnDefault, &QPushButton::clicked, this, [this] { OnDefaultValue(); });

    m_stcBeep = label("Legal beep tone", {8, 92, 180, 18});
    m_chkBeep = new QCheckBox(this);
    m_chkBeep->setGeometry(190, 92, 20, 18);
    // clicked comes from the user and not from setChecked, so LoadSettings has to set m_bBeep
    // itself. The flip agrees with the tick only while both start out equal; a stored 5 shows as
    // ticked, and the first click makes it 0.
    connect(m_chkBeep, &QCheckBox::clicked, this, [this] { m_bBeep = m_bBeep ? 0 : 1; });
    m_stcPrice = label("Price per unit", {8, 120, 180, 18});
    m_edtPrice = new QLineEdit(this);
    m_edtPrice->setGeometry(190, 117, 90, 24);
    QFont priceFont("MS Sans Serif");
    priceFont.setPixelSize(18);
    priceFont.setWeight(QFont::Normal);
    SetEditFont(m_edtPrice, priceFont);
    m_edtCoin = new QLineEdit(this);
    m_edtCoin->setGeometry(286, 117, 40, 24);
    m_edtCoin->setText(m_strCoin);
    // textChanged also fires on setText, so the load writes the same text back into m_strCoin,
    // which does no harm.
    connect(m_edtCoin, &QLineEdit::textChanged, this, [this](const QString& t) { m_strCoin = t; });

    m_grpSpectrum = new QGroupBox("Spectrum display", this);
    m_grpSpectrum->setGeometry(8, 148, 348, 46);
    m_rdoMode1 = new QRadioButton("Mode1", m_grpSpectrum);
    m_rdoMode1->setGeometry(12, 20, 150, 20);
    m_rdoMode2 = new QRadioButton("Mode2", m_grpSpectrum);
    m_rdoMode2->setGeometry(176, 20, 150, 20);
    connect(m_rdoMode1, &QRadioButton::clicked, this, [this] { m_nSpecMode = 0; });
    connect(m_rdoMode2, &QRadioButton::clicked, this, [this] { m_nSpecMode = 1; });

    m_grpNation = new QGroupBox("Country code", this);
    m_grpNation->setGeometry(8, 198, 140, 58);
    m_stcCode = new QLabel("Code", m_grpNation);
    m_stcCode->setGeometry(10, 26, 52, 18);
    m_edtNationCode = new QLineEdit(m_grpNation);
    m_edtNationCode->setGeometry(64, 23, 66, 24);
    m_grpStart = new QGroupBox("Start mode", this);
    m_grpStart->setGeometry(154, 198, 202, 58);
    m_chkTray = new QCheckBox("Start in the notification area", m_grpStart);
    m_chkTray->setGeometry(8, 24, 192, 22);
    connect(m_chkTray, &QCheckBox::clicked, this, [this] { m_bTray = m_bTray ? 0 : 1; });
    m_chkRecYn = new QCheckBox("Record Play use", this);
    // Though hidden here, the box still carries the stored value from LoadSettings to
    // SaveCustomize; removing it would break that round trip.
    m_chkRecYn->hide();
}

void CRecOptionPage::SetLanguage(CLangFile& lang) {
    m_stcCompression->setText(lang.GetText("#:rec_option_audiocompression"));
    m_stcBeep->setText(lang.GetText("#:rec_option_legalbeep"));
    m_stcPrice->setText(lang.GetText("#:rec_option_priceunit"));
    m_grpSpectrum->setTitle(lang.GetText("#:rec_option_spectrum"));
    m_rdoMode1->setText(lang.GetText("#:rec_option_mode1"));
    m_rdoMode2->setText(lang.GetText("#:rec_option_mode2"));
    m_grpNation->setTitle(lang.GetText("#:rec_option_nationtextcode"));
    m_stcCode->setText(lang.GetText("#:rec_option_code_text"));
    m_stcGain->setText(lang.GetText("#:rec_option_voice_gain"));
    m_btnDefault->setText(lang.GetText("#:rec_option_voice_init"));
    m_grpStart->setTitle(lang.GetText("#:option_ksw_start_mode"));
    m_chkTray->setText(lang.GetText("#:option_ksw_tray_icon_start"));
}

bool CRecOptionPage::SelectPrefix(QComboBox* box, const QString& text) {
    const int n = box->count();
    // Counting from 1 and taking the remainder visits three items in the order 1, 2, 0. An empty
    // box never enters the loop, so there is no division by zero. Since a prefix is enough, the
    // order of the items decides which one wins when several begin with the text.
    for (int k = 1; k <= n; ++k) {
        const int i = k % n;
        if (box->itemText(i).startsWith(text)) {
            box->setCurrentIndex(i);
            return true;
        }
    }
    // The selection has not been touched, which lets the caller choose a fallback.
    return false;
}

void CRecOptionPage::LoadSettings() {
    CRegistry reg;
    // Without the key the page stays as it was built: m_nSpecMode is still -1 on a first load and
    // neither mode is checked.
    if (!OpenSettingsKey(reg)) return;
    using namespace Setting;
    const QString recYn = ReadSetting(reg, RecYn);
    const int beep = ReadSetting(reg, BeepTone);
    const int tray = ReadSetting(reg, TrayStart);
    // The raw number is kept. Anything but 0 checks Mode2, yet a stored 5 is saved again as 5
    // unless the user clicks a mode.
    m_nSpecMode = ReadSetting(reg, SpecMode);
    m_strCoin = ReadSetting(reg, Coin);
    // This takes effect on the link at once, as the dialog loads, and not only after OK.
    m_pMain->m_pLink->m_nSelectWave = ReadSetting(reg, SelectWave);

    m_edtCoin->setText(m_strCoin);
    // This setting is stored as text, so it goes through ParseGain to become a number; anything
    // other than zero ticks the box.
    m_chkRecYn->setChecked(ParseGain(recYn) != 0);
    m_chkBeep->setChecked(beep != 0);
    m_chkTray->setChecked(tray != 0);
    (m_nSpecMode == 0 ? m_rdoMode1 : m_rdoMode2)->setChecked(true);
    m_bBeep = beep;
    m_bTray = tray;
    m_edtPrice->setText(ReadSetting(reg, PriceUnit));
    m_edtNationCode->setText(ReadSetting(reg, NationCode));
    m_edtPrice->setEnabled(true);
    m_edtNationCode->setEnabled(true);
    m_cmbCompression->setCurrentIndex(m_pMain->m_pLink->m_nSelectWave == 0 ? 0 : 1);

    const QString tx = reg.ReadString(Tx.name, FormatGain(m_pMain->m_pLink->m_nTxGain));
    const QString rx = reg.ReadString(Rx.name, FormatGain(m_pMain->m_pLink->m_nRxGain));
    // The fallbacks are positions counted from 0, the tenth item for TX and the seventeenth for
    // RX. Reordering or shortening the list from GainTexts changes what they select.
    if (!SelectPrefix(m_cmbTx, tx)) m_cmbTx->setCurrentIndex(9);
    if (!SelectPrefix(m_cmbRx, rx)) m_cmbRx->setCurrentIndex(16);
}

void CRecOptionPage::OnDefaultValue() {
    // Only the boxes change here; the link and the stored gains follow when SaveGains runs. If no
    // item begins with the default, the box keeps its selection.
    SelectPrefix(m_cmbTx, Setting::Tx.def);
    SelectPrefix(m_cmbRx, Setting::Rx.def);
}

bool CRecOptionPage::SaveCustomize() {
    CRegistry reg;
    // Leaving before the first write keeps the link unchanged too.
    if (!OpenSettingsKey(reg)) return false;
    using namespace Setting;
    reg.WriteString(RecYn.name, m_chkRecYn->isChecked() ? "1" : "0");
    reg.WriteInt(BeepTone.name, m_bBeep);
    reg.WriteInt(TrayStart.name, m_bTray);
    reg.WriteInt(SpecMode.name, m_nSpecMode);
    reg.WriteString(Coin.name, m_strCoin);
    reg.WriteString(PriceUnit.name, m_edtPrice->text());
    reg.WriteString(NationCode.name, m_edtNationCode->text());
    // Index 0 gives 0 and everything else gives 1, even the -1 of a box with no selection.
    const int selectWave = m_cmbCompression->currentIndex() == 0 ? 0 : 1;
    reg.WriteInt(SelectWave.name, selectWave);
    // The next stored recording follows the choice.
    m_pMain->m_pLink->m_nSelectWave = selectWave;
    return true;
}

bool CRecOptionPage::SaveGains() {
    CRegistry reg;
    if (!OpenSettingsKey(reg)) return false;
    // The full item text is stored, so the prefix search in LoadSettings finds the same item
    // again, while the link takes the parsed number.
    const QString tx = m_cmbTx->currentText(), rx = m_cmbRx->currentText();
    reg.WriteString(Setting::Tx.name, tx);
    reg.WriteString(Setting::Rx.name, rx);
    m_pMain->m_pLink->m_nTxGain = ParseGain(tx);
    m_pMain->m_pLink->m_nRxGain = ParseGain(rx);
    return true;
}
