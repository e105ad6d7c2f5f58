#pragma once
// What the audio server (PulseAudio, or PipeWire through its PulseAudio side) says about its
// inputs, asked afresh on every call over a connection of its own. Qt Multimedia marks no input
// as the default and never reconnects once its first connection failed, so the wave input asks
// the server itself.
#include <optional>
#include <string>

struct AudioServerInfo {
    std::string defaultSource; // the server's name of its default source; empty when it has none
    int inputs = 0;            // sources that are no monitor of an output
};

// Nothing when no server answers within the time-out (none runs, or it hangs).
std::optional<AudioServerInfo> QueryAudioServer(int timeoutMs = 1000);
