#pragma once
// The module of the capture benchmarks: blocks of 62 samples (a count of bytes that changes from
// block to block), a recording started as the module's record request starts one, and no-ops for
// every other call the capture makes on its host. Its foundation serves the capture's log.
#include "app/Foundation.h"
#include "device/CallCapture.h"

#include <QDir>
#include <QObject>

class CBenchModule : public QObject, public CMsgTarget, public CCaptureHost {
public:
    LRESULT WindowProc(UINT, WPARAM, LPARAM) override { return 0; }
    QObject* CaptureWindow() override { return this; }
    void OnStreamLost() override {}
    void SendCommand(const QString&) override {}
    void SetRecMod(int) override {}
    void KillRecordStartTimeout() override {}

    CFoundation m_Foundation;

protected:
    // One full block of audio as the module sends it; its length.
    int Block(unsigned char* block) {
        block[0] = 0x3F;
        block[1] = 0;
        for (int i = 2; i < CCallCapture::kBlock; ++i)
            block[i] = static_cast<unsigned char>(m_next++);
        return CCallCapture::kBlock;
    }

private:
    unsigned m_next = 0;
};

// The capture records into dir/Wave/tmpWave.hax, the header's room left at its front.
inline void StartBenchRecording(CCallCapture& cap, const QString& dir) {
    QDir().mkpath(dir + "/Wave");
    cap.m_WaveWriter.Open(dir + "/Wave", "tmpWave.hax");
    cap.m_WaveWriter.SetFormat(1, 8000, 8);
    cap.m_WaveWriter.WriteHeader(0);
    cap.m_bDeviceRecording = 1;
    cap.m_bBulkReadRun = 1;
}
