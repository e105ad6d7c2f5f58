/*
 * Runs chains of pixel processors over an image and builds the toolbar's normal, hot and disabled
 * pictures with them. Process unpacks the image into an RGBQUAD array, lets a processor write from
 * src to dst, feeds dst back as the next src, and packs the last result into a new image. The keep
 * colour has to be set on each processor of a chain, because SplitMasked finds the transparent
 * pixels afterwards by an exact colour match. The lightness step changes a pixel through
 * CHlsColor, which holds an RGB and an HLS form and converts when the wanted one is out of date.
 */
#include "controls/ProcessedBitmap.h"

#include <algorithm>
#include <cstring>

void CPixelProcessor::SetKeepColor(int red, int green, int blue) {
    m_nKeepRed = red;
    m_nKeepGreen = green;
    m_nKeepBlue = blue;
    m_bKeepColor = TRUE;
}

// The reserved byte takes no part in the match. Until SetKeepColor has been called nothing
// matches, not even black, which equals the initial zeros.
BOOL CPixelProcessor::IsKeepColor(const RGBQUAD* p) const {
    return m_bKeepColor && p->rgbRed == m_nKeepRed && p->rgbGreen == m_nKeepGreen &&
           p->rgbBlue == m_nKeepBlue;
}

BOOL CGrayProcessor::Process(const RGBQUAD* src, int srcWidth, int srcHeight, RGBQUAD* dst, int dstWidth,
                             int dstHeight) {
    // A destination smaller than the source is refused before anything is written. A larger one is
    // filled at its top left, which is why the two row lengths are used separately below.
    if (dstWidth < srcWidth || dstHeight < srcHeight) return FALSE;
    for (int y = 0; y < srcHeight; ++y) {
        for (int x = 0; x < srcWidth; ++x) {
            const RGBQUAD& s = src[y * srcWidth + x];
            RGBQUAD& d = dst[y * dstWidth + x];
            if (IsKeepColor(&s)) {
                d = s;
                continue;
            }
            // The weights 1, 6 and 3 add up to 10, so the result stays within a byte: red 200,
            // green 100, blue 50 give (50 + 600 + 600) / 10 = 125.
            const BYTE v = BYTE((s.rgbBlue + 6 * s.rgbGreen + 3 * s.rgbRed) / 10);
            d.rgbBlue = d.rgbGreen = d.rgbRed = v;
            d.rgbReserved = 0;
        }
    }
    return TRUE;
}

BOOL CLightnessProcessor::Process(const RGBQUAD* src, int srcWidth, int srcHeight, RGBQUAD* dst, int dstWidth,
                                  int dstHeight) {
    if (dstWidth < srcWidth || dstHeight < srcHeight) return FALSE;
    CHlsColor hls;
    for (int y = 0; y < srcHeight; ++y) {
        for (int x = 0; x < srcWidth; ++x) {
            const RGBQUAD& s = src[y * srcWidth + x];
            RGBQUAD& d = dst[y * dstWidth + x];
            if (IsKeepColor(&s)) {
                d = s;
                continue;
            }
            hls.SetRGB(s.rgbRed, s.rgbGreen, s.rgbBlue);
            // A pixel already at the limit in the wanted direction is not given a new lightness,
            // so its channels come back exactly as they were set, without the rounding of a trip
            // through HLS.
            const float l = hls.GetLightness();
            if (m_fAmount > 0.0f && l < 1.0f)
                hls.SetLightness(std::min(l + m_fAmount, 1.0f));
            else if (m_fAmount < 0.0f && l > 0.0f)
                hls.SetLightness(std::max(l + m_fAmount, 0.0f));
            d.rgbRed = hls.GetRed();
            d.rgbGreen = hls.GetGreen();
            d.rgbBlue = hls.GetBlue();
        }
    }
    return TRUE;
}

// ---------------------------------------------------------------------------------------------

CHlsColor::CHlsColor(COLORREF c)
    : m_red(BYTE(GetRValue(c))), m_green(BYTE(GetGValue(c))), m_blue(BYTE(GetBValue(c))), m_reserved(0) {}

// Marks the HLS form as out of date. Without that, a reused object would hand out the lightness of
// the pixel before.
void CHlsColor::SetRGB(BYTE red, BYTE green, BYTE blue) {
    m_red = red;
    m_green = green;
    m_blue = blue;
    m_bRGB = 1;
    m_bHLS = 0;
}

float CHlsColor::GetLightness() {
    if (!m_bHLS) ToHLS();
    return m_lightness;
}

float CHlsColor::GetHue() {
    if (!m_bHLS) ToHLS();
    return m_hue;
}

float CHlsColor::GetSaturation() {
    if (!m_bHLS) ToHLS();
    return m_saturation;
}

// The conversion comes first so that hue and saturation belong to the present colour. Afterwards
// HLS is the valid form, and the next channel read rebuilds RGB from it.
void CHlsColor::SetLightness(float lightness) {
    if (!m_bHLS) ToHLS();
    m_lightness = lightness;
    m_bRGB = 0;
}

BYTE CHlsColor::GetRed() {
    if (!m_bRGB) ToRGB();
    return m_red;
}

BYTE CHlsColor::GetGreen() {
    if (!m_bRGB) ToRGB();
    return m_green;
}

BYTE CHlsColor::GetBlue() {
    if (!m_bRGB) ToRGB();
    return m_blue;
}

void CHlsColor::ToHLS() {
    const float r = m_red, g = m_green, b = m_blue;
    const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
    // Largest plus smallest channel runs from 0 to 510, so lightness runs from 0 to 1. Pure red
    // gives lightness 0.5, saturation 1 and hue 360; it is not turned into 0, since just values
    // above 360 wrap.
    m_lightness = (mx + mn) / 510.0f;
    // Greys have no spread between the channels, and the divisions by d below would divide by
    // zero.
    if (mx == mn) {
        m_saturation = 0.0f;
        m_hue = 0.0f;
    } else {
        const float d = mx - mn;
        m_saturation = m_lightness <= 0.5f ? d / (mx + mn) : d / (510.0f - mx - mn);
        const float rc = (mx - r) / d, gc = (mx - g) / d, bc = (mx - b) / d;
        // On a tie the later channel wins.
        if (r == mx) m_hue = (6.0f + bc - gc) * 60.0f;
        if (g == mx) m_hue = (2.0f + rc - bc) * 60.0f;
        if (b == mx) m_hue = (4.0f + gc - rc) * 60.0f;
        if (m_hue > 360.0f) m_hue -= 360.0f;
    }
    m_bHLS = 1;
}

namespace {
// Intermediates in double, so that a full channel stays full (1.0 x 255, not 254.99).
double HueValue(double m1, double m2, double h) {
    // One turn is enough, as callers pass a hue from 0 to 360 shifted by at most 120 either way.
    if (h > 360.0) h -= 360.0;
    if (h < 0.0) h += 360.0;
    if (h < 60.0) return m1 + (m2 - m1) * h / 60.0;
    if (h < 180.0) return m2;
    if (h < 240.0) return m1 + (m2 - m1) * (240.0 - h) / 60.0;
    return m1;
}
BYTE Channel(double v) {
    return BYTE(int(v * 255.0));
}
} // namespace

void CHlsColor::ToRGB() {
    if (m_saturation == 0.0f) {
        m_red = m_green = m_blue = Channel(m_lightness);
    } else {
        const double l = m_lightness, s = m_saturation, h = m_hue;
        // The channels lie between m1 and m2. Pure red raised to lightness 0.58 gives m2 = 1 and
        // m1 = 0.16, so red stays 255 while green and blue become 40, the fraction being cut off.
        const double m2 = l <= 0.5 ? l + l * s : l + s - l * s;
        const double m1 = 2.0 * l - m2;
        m_red = Channel(HueValue(m1, m2, h + 120.0));
        m_green = Channel(HueValue(m1, m2, h));
        m_blue = Channel(HueValue(m1, m2, h - 120.0));
    }
    m_bRGB = 1;
}

// ---------------------------------------------------------------------------------------------

void FillPixels(RGBQUAD* buffer, int width, int height, COLORREF colour) {
    const size_t count = size_t(width) * size_t(height);
    if (count == 0) return;
    // Black and white consist of equal bytes, so one memset does. For white this also sets the
    // reserved byte to 255, where the other colours leave it 0.
    if (colour == 0) {
        std::memset(static_cast<void*>(buffer), 0, count * sizeof(RGBQUAD));
        return;
    }
    if (colour == RGB(255, 255, 255) || colour == COLORREF(-1)) {
        std::memset(static_cast<void*>(buffer), 0xFF, count * sizeof(RGBQUAD));
        return;
    }
    buffer[0] = RGBQUAD{BYTE(GetBValue(colour)), BYTE(GetGValue(colour)), BYTE(GetRValue(colour)), 0};
    // Double the filled run along the first row, then double whole rows.
    size_t done = 1;
    // A width of 5 is filled to 1, 2, 4 and then 5 pixels. A copy is never longer than the run
    // already filled, so source and target do not overlap, as memcpy requires.
    while (done < size_t(width)) {
        const size_t n = std::min(done, size_t(width) - done);
        std::memcpy(static_cast<void*>(buffer + done), buffer, n * sizeof(RGBQUAD));
        done += n;
    }
    done = size_t(width);
    while (done < count) {
        const size_t n = std::min(done, count - done);
        std::memcpy(static_cast<void*>(buffer + done), buffer, n * sizeof(RGBQUAD));
        done += n;
    }
}

CProcessedBitmap::CProcessedBitmap(COLORREF background) : m_crBackground(background) {}

BOOL CProcessedBitmap::Process(const CPixelProcessorList& list) {
    if (m_image.isNull()) return FALSE;
    if (list.empty()) return TRUE;
    const QSize size = m_image.size();
    // The working buffer takes the largest width and height that occur along the chain, so one
    // allocation serves all the steps.
    QSize bufSize = size, cur = size;
    for (CPixelProcessor* p : list) {
        cur = p->CalcDestSize(cur);
        bufSize = bufSize.expandedTo(cur);
    }
    // The bitmap's pixels, 32 bits top-down, reserved byte 0.
    const QImage rgb = m_image.convertToFormat(QImage::Format_RGB32);
    std::vector<RGBQUAD> src(size_t(size.width()) * size_t(size.height()));
    for (int y = 0; y < size.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const QRgb c = line[x];
            src[size_t(y) * size_t(size.width()) + size_t(x)] =
                RGBQUAD{BYTE(qBlue(c)), BYTE(qGreen(c)), BYTE(qRed(c)), 0};
        }
    }
    std::vector<RGBQUAD> dst(size_t(bufSize.width()) * size_t(bufSize.height()));
    FillPixels(dst.data(), bufSize.width(), bufSize.height(), m_crBackground);
    QSize in = size;
    for (size_t i = 0; i < list.size(); ++i) {
        const QSize out = list[i]->CalcDestSize(in);
        // From the second step on, the previous output becomes the input and the output is reset
        // to the background, so that nothing of the earlier step shows through where a processor
        // does not write.
        if (i > 0) {
            src = dst;
            FillPixels(dst.data(), bufSize.width(), bufSize.height(), m_crBackground);
        }
        if (!list[i]->Process(src.data(), in.width(), in.height(), dst.data(), bufSize.width(),
                              bufSize.height()))
            return FALSE;
        in = out;
    }
    QImage result(in, QImage::Format_RGB32);
    for (int y = 0; y < in.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < in.width(); ++x) {
            const RGBQUAD& q = dst[size_t(y) * size_t(bufSize.width()) + size_t(x)];
            line[x] = qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue);
        }
    }
    // The image is replaced at the very end; when a processor fails, the old image is still in
    // place.
    m_image = result;
    return TRUE;
}

// Grey first, then three lightness steps with the channels cut to whole bytes in between: a grey
// of 100 goes to 120, 140 and 160. The list holds bare pointers to these locals, which live until
// Process has returned.
BOOL CProcessedBitmap::MakeDisabled(COLORREF keep) {
    CGrayProcessor gray;
    CLightnessProcessor l1(0.08f), l2(0.08f), l3(0.08f);
    CPixelProcessorList list{&gray, &l1, &l2, &l3};
    for (CPixelProcessor* p : list)
        p->SetKeepColor(GetRValue(keep), GetGValue(keep), GetBValue(keep));
    return Process(list);
}

// Two small steps without the grey: a grey of 100 goes to 110 and then 120.
BOOL CProcessedBitmap::MakeNormal(COLORREF keep) {
    CLightnessProcessor l1(0.04f), l2(0.04f);
    CPixelProcessorList list{&l1, &l2};
    for (CPixelProcessor* p : list)
        p->SetKeepColor(GetRValue(keep), GetGValue(keep), GetBValue(keep));
    return Process(list);
}

namespace {
QList<QPixmap> SplitMasked(const QImage& strip, COLORREF mask, int size) {
    QList<QPixmap> out;
    if (strip.isNull() || size <= 0) return out;
    QImage img = strip.convertToFormat(QImage::Format_ARGB32);
    // The key has full alpha, and the pixel's alpha is forced to full for the comparison, so the
    // mask colour matches whatever the pixel's own alpha is. Matching pixels become fully
    // transparent.
    const QRgb key = qRgb(GetRValue(mask), GetGValue(mask), GetBValue(mask));
    for (int y = 0; y < img.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if ((line[x] | 0xFF000000u) == key) line[x] = 0;
    }
    // A remainder narrower than size is dropped: a strip 100 wide with size 28 gives three images.
    for (int x = 0; x + size <= img.width(); x += size)
        out.append(QPixmap::fromImage(img.copy(x, 0, size, size)));
    return out;
}
} // namespace

CToolbarImages MakeToolbarImages(const QImage& strip, COLORREF mask, int size) {
    CToolbarImages images;
    images.hot = SplitMasked(strip, mask, size);
    CProcessedBitmap disabled(RGB(255, 255, 255));
    disabled.Attach(strip);
    // A strip that cannot be processed, such as a null image, leaves the list for that look empty.
    if (disabled.MakeDisabled(RGB(255, 0, 255)))
        images.disabled = SplitMasked(disabled.GetImage(), mask, size);
    CProcessedBitmap normal(RGB(255, 255, 255));
    normal.Attach(strip);
    if (normal.MakeNormal(RGB(255, 0, 255))) images.normal = SplitMasked(normal.GetImage(), mask, size);
    return images;
}
