#pragma once
// The main window's bar display: the spectrum of a playback or a lively level during a recording,
// drawn as green steps on a dark grid, each band with an optional peak mark.
#include <QImage>
#include <QString>
#include <QWidget>
#include <array>
#include <vector>

class QTimer;
class CMainDlg;

class CSpectrumBars : public QWidget {
    Q_OBJECT
public:
    enum : int { TIMER_SPECTRUM_SAMPLE = 1, TIMER_SPECTRUM_DECAY = 2 };
    static constexpr int kMaxSteps = 32;
    static constexpr int kWorkBands = 128;

    explicit CSpectrumBars(QWidget* parent = nullptr);
    ~CSpectrumBars() override;

    // Starts without looking at whether the display runs.
    void Start(int bands, signed char steps, int samplePeriod, int decayPeriod);
    // Refuses with a caution box while the display runs, else Start.
    void StartIfIdle(int bands, signed char steps, int samplePeriod, int decayPeriod);
    void Stop();
    QString GetRecordingMode() const;
    // One tick of a timer (the timers call it; tests may too).
    void OnTimer(int id);
    // True for the A-law codes that keep the recording level low.
    static bool IsDampingCode(unsigned char code);

    bool IsRunning() const { return m_bRunning != 0; }
    const float* Levels() const { return m_pLevels.data(); }
    const float* Peaks() const { return m_pPeaks.data(); }
    QRgb StepColor(int step) const { return m_StepBrushes[size_t(step)]; }

    bool m_bRunning = false;
    signed char m_nSteps = 10;
    int m_nBands = 10;
    int m_nSamplePeriod = 250;
    int m_nDecayPeriod = 25;
    std::vector<float> m_pLevels;
    std::vector<float> m_pPeaks;
    float m_fMaxLevel = 100.0f;
    std::array<QRgb, kMaxSteps> m_StepBrushes{};
    CMainDlg* m_pOwner = nullptr;
    int m_nSource = 0;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // The latest A-law byte of the capture ring that is safe to read.
    unsigned char SampleByte();
    void RecordingLevel(int id);
    void PlaybackSpectrum(int id);
    void Decay();

    QImage m_MemBitmap;
    QTimer* m_pSampleTimer;
    QTimer* m_pDecayTimer;
    unsigned char m_nLastSample = 0;
};
