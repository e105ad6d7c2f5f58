/*
 * Runs one search at a time on a worker thread and brings its results back through calls queued on
 * this object's thread. Each queued call carries the generation it was made under and does nothing
 * once Start or Stop has raised the counter. OnDone closes a search that ran to its end, Stop one
 * that is cut short.
 */
#include "app/SearchRunner.h"

#include "app/MainApp.h"
#include "platform/winmsg.h"

#include <system_error>

CSearchRunner::CSearchRunner(CUserNotice& notice, QObject* parent) : QObject(parent), m_Notice(notice) {}

CSearchRunner::~CSearchRunner() {
    Stop();
}

void CSearchRunner::Start(Run run, const QString& busyText) {
    Stop();
    m_bSearching = true;
    m_Notice.ShowWaitPopup(busyText);
    const unsigned generation = ++m_nGeneration;
    m_bStop = false;
    // Work of a superseded search is dropped.
    Post post = [this, generation](std::function<void()> work) {
        QueueOnThreadOf(this, [this, generation, work = std::move(work)] {
            if (generation == m_nGeneration) work();
        });
    };
    try {
        m_hThread = std::thread([this, run = std::move(run), post = std::move(post), generation] {
            const auto notice = run(&m_bStop, post);
            QueueOnThreadOf(this, [this, generation, notice] { OnDone(generation, notice); });
        });
    } catch (const std::system_error&) {
        // Without a thread no OnDone will come, so the popup is closed here; Finished is not
        // emitted.
        CloseWait();
    }
}

void CSearchRunner::OnDone(unsigned generation, const std::pair<QString, QString>& notice) {
    if (generation != m_nGeneration) return;
    if (m_hThread.joinable()) m_hThread.join();
    CloseWait();
    if (!notice.second.isEmpty())
        m_Notice.ShowMessage(2, theApp.Msg(notice.first), theApp.Msg(notice.second));
    emit Finished();
}

void CSearchRunner::Stop() {
    ++m_nGeneration;
    if (m_hThread.joinable()) {
        m_bStop = true;
        m_hThread.join();
        // Cleared only after the join: any earlier, the worker could miss the request and run on.
        m_bStop = false;
    }
    CloseWait();
}

void CSearchRunner::CloseWait() {
    if (!m_bSearching) return;
    m_bSearching = false;
    m_Notice.CloseWaitPopup();
    emit WaitClosed();
}
