#pragma once
// The busy popup: a box without caption with a text and a running progress bar, shown while a
// long job runs.
#include <QDialog>
#include <QPointer>

class QLabel;
class QProgressBar;
class QTimer;

// The bar position shared by every popup, so a new popup continues where the last one stopped.
extern int g_nProgressStep;

class CWaitProgressDlg : public QDialog {
    Q_OBJECT
public:
    enum { TIMER_PROGRESS_STEP = 1 };
    // The window is made at once; the owner (the main window) is remembered, not made its parent,
    // so that disabling the main window leaves the popup alone.
    explicit CWaitProgressDlg(QWidget* owner);
    ~CWaitProgressDlg() override;

    void SetText(const QString& text);
    QString Text() const;
    // Destroys the popup's window when it has one.
    void Close();
    bool HasWindow() const { return m_bHasWindow; }
    int Position() const;

    QLabel* m_text;
    QProgressBar* m_Progress;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void OnInitDialog();
    void OnTimer();

    QPointer<QWidget> m_pOwner;
    QTimer* m_pTimer;
    bool m_bHasWindow = true;
};
