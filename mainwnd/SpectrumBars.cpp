/*
 * Turns timer ticks into bar levels and paints them. Start sizes the level and peak vectors, fills
 * the step colours and runs two timers; both end in OnTimer, where m_nSource picks the recording
 * or the playback path. Sample ticks set new levels and raise the peaks, decay ticks lower both,
 * and paintEvent draws the result through an off-screen image. m_bRunning guards the vectors,
 * which are empty after Stop.
 */
#include "mainwnd/SpectrumBars.h"

#include "app/MainApp.h"
#include "device/CallCapture.h"
#include "mainwnd/MainDlg.h"
#include "platform/sound.h"

#include <QPainter>
#include <QTimer>
#include <cstdlib>
#include <ctime>

namespace {
constexpr unsigned char kDampingCodes[] = {0x05, 0x12, 0x13, 0x17, 0x18, 0x1A, 0x1F, 0x50, 0x51, 0x54, 0x55,
                                           0x56, 0x57, 0x6D, 0x72, 0x7C, 0x93, 0x96, 0x97, 0x98, 0x9A, 0x9F,
                                           0xD0, 0xD1, 0xD4, 0xD5, 0xD6, 0xD7, 0xEC, 0xF3, 0xFC};
} // namespace

CSpectrumBars::CSpectrumBars(QWidget* parent) : QWidget(parent) {
    setObjectName("spectrum");
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_pSampleTimer = new QTimer(this);
    m_pDecayTimer = new QTimer(this);
    connect(m_pSampleTimer, &QTimer::timeout, this, [this] { OnTimer(TIMER_SPECTRUM_SAMPLE); });
    connect(m_pDecayTimer, &QTimer::timeout, this, [this] { OnTimer(TIMER_SPECTRUM_DECAY); });
}

CSpectrumBars::~CSpectrumBars() {
    Stop();
}

bool CSpectrumBars::IsDampingCode(unsigned char code) {
    for (unsigned char c : kDampingCodes)
        if (c == code) return true;
    return false;
}

// Ticks are delivered by the event loop, so none can reach the vectors before they are sized
// below, even though the timers start first. On a running display this restarts both timers and
// zeroes levels and peaks.
void CSpectrumBars::Start(int bands, signed char steps, int samplePeriod, int decayPeriod) {
    m_nSamplePeriod = samplePeriod > 50 ? samplePeriod : 50;
    m_nDecayPeriod = decayPeriod > 50 ? decayPeriod : 50;
    m_pSampleTimer->start(m_nSamplePeriod);
    m_pDecayTimer->start(m_nDecayPeriod);
    std::srand(unsigned(std::time(nullptr)));
    m_bRunning = true;
    // At most 127 bands, so that work[c + 1] in PlaybackSpectrum stays inside its array; zero or
    // less gives 10.
    m_nBands = bands > 0 ? std::min(bands, kWorkBands - 1) : 10;
    const bool badSteps = steps < 1 || steps > kMaxSteps;
    m_nSteps = badSteps ? 8 : steps;
    // The green value wraps past 255 on purpose: the top steps come out darker.
    const int g = 255 / (m_nSteps + 4);
    // With 8 steps g is 255 / 12 = 21: step 6 gets green 252, and step 7 gets 294 % 256 = 38.
    for (int s = 0; s < m_nSteps; ++s)
        m_StepBrushes[size_t(s)] = qRgb(0, (2 * g * s) % 256, 0);
    m_pLevels.assign(size_t(m_nBands), 0.0f);
    m_pPeaks.assign(size_t(m_nBands), 0.0f);
    if (badSteps && m_pOwner)
        m_pOwner->ShowMessage(1, theApp.Msg("#:CAUTION"), theApp.Msg("#:MAXSTEPMESSAGE"));
}

void CSpectrumBars::StartIfIdle(int bands, signed char steps, int samplePeriod, int decayPeriod) {
    if (m_bRunning) {
        if (m_pOwner) m_pOwner->ShowMessage(2, theApp.Msg("#:CAUTION"), theApp.Msg("#:GRAPMESSAGE"));
        return;
    }
    Start(bands, steps, samplePeriod, decayPeriod);
}

void CSpectrumBars::Stop() {
    if (!m_bRunning) return;
    // Cleared before the vectors are emptied: OnTimer and paintEvent index them only while this is
    // true.
    m_bRunning = false;
    m_pSampleTimer->stop();
    m_pDecayTimer->stop();
    m_pLevels.clear();
    m_pPeaks.clear();
    update();
}

QString CSpectrumBars::GetRecordingMode() const {
    return m_pOwner ? m_pOwner->GetSetting(Setting::ModeWaveUsb) : QStringLiteral("usb");
}

void CSpectrumBars::OnTimer(int id) {
    if (!m_bRunning) return;
    if (m_nSource == 1)
        RecordingLevel(id);
    else
        PlaybackSpectrum(id);
}

unsigned char CSpectrumBars::SampleByte() {
    // Only a block the reader has published and the drain (this thread) has not yet released is
    // read: the reader never writes into it, so no byte is read while it is being written. When
    // everything has been drained the last byte seen stands.
    if (!m_pOwner || !m_pOwner->m_pCapture) return m_nLastSample;
    const CCallCapture& cap = *m_pOwner->m_pCapture;
    const int write = cap.m_nRawWrite.load(std::memory_order_acquire);
    const int read = cap.m_nRawRead.load(std::memory_order_acquire);
    if (write != read) {
        // The write index is taken to stand just past the newest block, so step back one block;
        // adding the ring size keeps the result from going negative when the index has wrapped to
        // 0.
        const int block = (write - CCallCapture::kBlock + CCallCapture::kRingSize) % CCallCapture::kRingSize;
        m_nLastSample = cap.m_RawRing[size_t(block + 4)];
    }
    return m_nLastSample;
}

void CSpectrumBars::RecordingLevel(int id) {
    // A held recording freezes the bars.
    if (m_pOwner && m_pOwner->m_bHold) return;
    if (id == TIMER_SPECTRUM_SAMPLE) {
        const unsigned char sample = SampleByte();
        const bool low = GetRecordingMode() == QLatin1String("usb") && IsDampingCode(sample);
        for (int c = 0; c < m_nBands; ++c) {
            // The height is random; the sample only picks the range, 0 to 4 for a damping code in
            // usb mode, else 0 to 99 with the default maximum of 100. m_fMaxLevel must stay at 1
            // or more, since a remainder by zero is undefined.
            const float level = low ? float(std::rand() % 5) : float(std::rand() % int(m_fMaxLevel));
            m_pLevels[size_t(c)] = level;
            if (level > m_pPeaks[size_t(c)]) m_pPeaks[size_t(c)] = level;
        }
    } else if (id == TIMER_SPECTRUM_DECAY) {
        Decay();
    }
    update();
}

// Levels fall twice as fast as peaks, so the mark hangs above a sinking bar: from 95 each, three
// ticks give 65 and 80. Both stop at 0.
void CSpectrumBars::Decay() {
    for (int c = 0; c < m_nBands; ++c) {
        float& l = m_pLevels[size_t(c)];
        l = l > 10 ? l - 10 : 0;
        float& p = m_pPeaks[size_t(c)];
        p = p > 5 ? p - 5 : 0;
    }
}

void CSpectrumBars::PlaybackSpectrum(int id) {
    if (!m_pOwner) return;
    if (!FSOUND_IsPlaying(m_pOwner->m_nChannel) || (!m_pOwner->m_pStream && m_pOwner->m_nChannel == 0))
        return;
    const float* spectrum = FSOUND_DSP_GetSpectrum();
    float work[kWorkBands + 1] = {};
    float m = 1.0f, g = 4.0f;
    for (int c = 0; c < m_nBands; ++c) {
        // A band looks at four neighbouring bins from its start. With 10 bands the stride is 44,
        // so band 9 reads bins 396 to 399. For the band counts Start allows, the highest index
        // stays below 451.
        const int i = c * (448 / m_nBands);
        work[c] = m * spectrum[i];
        for (int k = 1; k <= 3; ++k)
            if (spectrum[i + k] > work[c]) work[c] = m * spectrum[i + k];
        if (work[c] > 1.0f) work[c] = 1.0f;
        // The weight grows towards the high bands by shrinking amounts, 1, 5.8, 10.4, 14.8 and so
        // on, as g loses 0.2 a band.
        m = m + g + 0.8f;
        g = g > 0 ? g - 0.2f : 0.0f;
    }
    for (int c = 0; c < m_nBands; ++c) {
        // A tall bar is averaged with its right neighbour, which this pass has not changed yet:
        // 0.8 beside 0.2 becomes 0.5. The last band meets the zero entry after the used ones, so
        // 0.8 becomes 0.4.
        if (work[c] > 0.5f) work[c] = (work[c] + work[c + 1]) / 2;
        if (work[c] > 1.0f) work[c] = 1.0f;
    }
    if (id == TIMER_SPECTRUM_SAMPLE) {
        for (int c = 0; c < m_nBands; ++c) {
            const float level = std::min(work[c] * 100.0f, 100.0f);
            m_pLevels[size_t(c)] = level;
            if (level > m_pPeaks[size_t(c)]) m_pPeaks[size_t(c)] = level;
        }
    } else if (id == TIMER_SPECTRUM_DECAY) {
        Decay();
    }
    update();
}

void CSpectrumBars::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    m_MemBitmap = QImage(size(), QImage::Format_RGB32);
}

void CSpectrumBars::paintEvent(QPaintEvent*) {
    if (m_MemBitmap.size() != size()) m_MemBitmap = QImage(size(), QImage::Format_RGB32);
    if (m_MemBitmap.isNull()) return;
    const int right = width(), bottom = height();
    QPainter p(&m_MemBitmap);
    // Rectangles fill their left and top edges but not their right and bottom ones.
    auto fill = [&](int l, int t, int r, int b, QColor c) {
        if (r > l && b > t) p.fillRect(l, t, r - l, b - t, c);
    };
    auto frame = [&](int l, int t, int r, int b, QColor c) {
        fill(l, t, r, t + 1, c);
        fill(l, b - 1, r, b, c);
        fill(l, t, l + 1, b, c);
        fill(r - 1, t, r, b, c);
    };
    // A new QImage holds undefined pixels, and the widget's opaque attribute means Qt clears
    // nothing, so the whole area is painted first.
    fill(0, 0, right, bottom, Qt::black);
    frame(0, 0, right, bottom, Qt::white);
    frame(1, 1, right, bottom, Qt::black);
    const QColor grid(39, 39, 39);
    for (int x = 0; x < right; x += 4)
        fill(x, 0, x + 1, bottom, grid);
    for (int y = 0; y < bottom; y += 4)
        fill(0, y, right, y + 1, grid);

    if (m_bRunning && m_nBands > 0 && m_nSteps > 0) {
        const float w = float(right) / float(m_nBands);
        const float k = float(bottom) / m_fMaxLevel;
        const float h = float(bottom) / float(m_nSteps);
        const bool peaks = m_pOwner && m_pOwner->GetSetting(Setting::SpecMode) == 1;
        for (int c = 0; c < m_nBands; ++c) {
            const int x1 = int(float(c) * w) + 2;
            const int x2 = int(float(c + 1) * w);
            const float level = m_pLevels[size_t(c)] * k;
            for (int s = 0; s < m_nSteps; ++s) {
                const QColor brush = QColor::fromRgb(m_StepBrushes[size_t(s)]);
                // Full steps are drawn until the level ends inside one, which is filled only up to
                // the level. At height 100 with 8 steps a step is 12.5 pixels; a level of 30 fills
                // two steps, then rows 68 to 72 of the third, and the loop stops. A level of 0
                // gives an empty rectangle, which fill drops.
                if (level > float(s + 1) * h) {
                    fill(x1, int(float(bottom) - float(s + 1) * h) - 2, x2,
                         int(float(bottom) - float(s) * h) - 2, brush);
                } else {
                    fill(x1, int(float(bottom) - level) - 2, x2, int(float(bottom) - float(s) * h) - 2,
                         brush);
                    break;
                }
            }
            if (peaks) {
                // A 2-pixel pen on the row of the peak.
                const int y = int(float(bottom) - m_pPeaks[size_t(c)] * k) - 2;
                fill(x1, y - 1, x2 - 1, y + 1, QColor(0, 255, 0));
            }
        }
    }
    p.end();
    QPainter out(this);
    out.drawImage(0, 0, m_MemBitmap);
}
