#pragma once
// Every control of the set in its states, on one window: for people to look at and for the
// tests' screenshots. Not shipped.
#include <QWidget>

class CFlatButton;
class CSortListCtrl;
class CAdvComboBox;
class CCustomTabCtrl;
class CPieGauge;
class CThemeLibrary;

class CControlsGallery : public QWidget {
public:
    explicit CControlsGallery(QWidget* parent = nullptr);
    ~CControlsGallery() override;

    CFlatButton* m_pFocused = nullptr;
    CSortListCtrl* m_pList = nullptr;
    CAdvComboBox* m_pCombo = nullptr;
    CCustomTabCtrl* m_pTabs = nullptr;
    CPieGauge* m_pGauges[3] = {};
    CThemeLibrary* m_pTheme = nullptr;
};
