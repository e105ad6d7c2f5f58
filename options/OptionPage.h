#pragma once
// A page of the options dialog: a child window that re-applies its texts when it is shown and
// the program's language changed. Its services come from the foundation it is given, its boxes
// go to the notice.
#include <QWidget>

class CFoundation;
class CLangFile;
class CUserNotice;

class COptionPage : public QWidget {
    Q_OBJECT
public:
    COptionPage(CFoundation& foundation, CUserNotice& notice, QWidget* parent);
    // Applies the texts of the program's current language when they differ from the last ones.
    void ApplyLanguageIfChanged();

protected:
    virtual void SetLanguage(CLangFile& lang) = 0;
    void showEvent(QShowEvent* e) override;
    // Enter and Escape on a page do nothing unless the page has a default button.
    void keyPressEvent(QKeyEvent* e) override;

    CFoundation& m_Foundation;
    CUserNotice& m_Notice;
    QString m_strLanguage;
};
