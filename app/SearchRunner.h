#pragma once
// A search on a worker, without a window: the busy popup while it runs, what it finds handed to
// the main thread unless a newer search replaced it, and its notice at its end, shown through a
// user notice. It lives on the main thread; a new search or a stop ends the running one and waits
// for its worker.
#include "app/UserNotice.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <thread>
#include <utility>

class CSearchRunner : public QObject {
    Q_OBJECT
public:
    // Hands work (a batch of rows) to the main thread; it is dropped there when a newer search
    // started or the search was stopped meanwhile.
    using Post = std::function<void(std::function<void()>)>;
    // Runs on the worker until it ends or stop is set; returns the notice to show once the search
    // has ended (caption and text keys; no text when none).
    using Run = std::function<std::pair<QString, QString>(const std::atomic<bool>* stop, const Post& post)>;

    explicit CSearchRunner(CUserNotice& notice, QObject* parent = nullptr);
    // Stops a running search.
    ~CSearchRunner() override;

    // Stops a running search, shows the busy popup with busyText and runs run on a worker.
    void Start(Run run, const QString& busyText);
    // Stops a running search and waits for its worker; what it handed over so far stays.
    void Stop();
    // Closes the busy popup: the search is over (its worker may still end).
    void CloseWait();
    bool IsSearching() const { return m_bSearching; }

signals:
    // The busy popup was closed.
    void WaitClosed();
    // A search ended by itself (finished, failed or found nothing) and its notice, if any, was shown.
    void Finished();

private:
    void OnDone(unsigned generation, const std::pair<QString, QString>& notice);

    CUserNotice& m_Notice;
    std::thread m_hThread;
    std::atomic<bool> m_bStop{false};
    // Counts the searches started and stopped; work of an older one is dropped.
    unsigned m_nGeneration = 0;
    bool m_bSearching = false;
};
