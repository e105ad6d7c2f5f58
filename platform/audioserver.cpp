/*
 * Asks the sound server for its default source and counts its real inputs, in one blocking call on
 * a private main loop. Once the context is ready, OnState sends two requests whose replies fill
 * the Query on the caller's stack; the loop turns until both are in or something marks the query
 * failed. The callbacks run inside that loop on the calling thread, so the Query needs no lock.
 */
#include "platform/audioserver.h"

#include <pulse/pulseaudio.h>

namespace {

struct Query {
    AudioServerInfo info;
    bool haveServer = false;
    bool haveSources = false;
    bool failed = false;

    bool Finished() const { return failed || (haveServer && haveSources); }
};

void OnServerInfo(pa_context*, const pa_server_info* i, void* user) {
    auto* q = static_cast<Query*>(user);
    if (!i) {
        q->failed = true;
        return;
    }
    if (i->default_source_name) q->info.defaultSource = i->default_source_name;
    q->haveServer = true;
}

// Called once per source with eol 0, then once with a positive eol as the end mark; a negative eol
// reports an error. With two microphones and one output monitor, inputs ends at 2.
void OnSourceInfo(pa_context*, const pa_source_info* i, int eol, void* user) {
    auto* q = static_cast<Query*>(user);
    if (eol < 0) {
        q->failed = true;
    } else if (eol > 0) {
        q->haveSources = true;
    } else if (i && i->monitor_of_sink == PA_INVALID_INDEX) {
        ++q->info.inputs;
    }
}

void OnState(pa_context* c, void* user) {
    auto* q = static_cast<Query*>(user);
    switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY:
        if (pa_operation* op = pa_context_get_server_info(c, OnServerInfo, q))
            pa_operation_unref(op);
        else
            q->failed = true;
        if (pa_operation* op = pa_context_get_source_info_list(c, OnSourceInfo, q))
            pa_operation_unref(op);
        else
            q->failed = true;
        break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        q->failed = true;
        break;
    default:
        break;
    }
}

void OnTimeOut(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* user) {
    static_cast<Query*>(user)->failed = true;
}

} // namespace

std::optional<AudioServerInfo> QueryAudioServer(int timeoutMs) {
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop) return std::nullopt;
    pa_mainloop_api* api = pa_mainloop_get_api(loop);
    Query q;
    pa_context* context = pa_context_new(api, "ZQKSW");
    pa_time_event* timer = nullptr;
    if (!context) {
        q.failed = true;
    } else {
        pa_context_set_state_callback(context, OnState, &q);
        // Never start a server of our own: the one the user runs is asked, or none.
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) q.failed = true;
        // An absolute time in microseconds: 1000 ms adds 1000000. Set once, it bounds connecting
        // and both replies together.
        timer = pa_context_rttime_new(context, pa_rtclock_now() + pa_usec_t(timeoutMs) * PA_USEC_PER_MSEC,
                                      OnTimeOut, &q);
    }
    while (!q.Finished())
        if (pa_mainloop_iterate(loop, 1, nullptr) < 0) q.failed = true;
    if (timer) api->time_free(timer);
    if (context) {
        // Disconnecting moves the context to the terminated state, which would call OnState and
        // mark a finished query failed.
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
    }
    pa_mainloop_free(loop);
    if (q.failed) return std::nullopt;
    return q.info;
}
