#pragma once
// Pixel processing behind the toolbar's three looks: a chain of processors runs over a 32-bit
// top-down copy of a bitmap; the lightness processor works through an RGB/HLS colour value.
// One chosen colour (the image lists' transparent magenta) passes through unchanged.
#include "controls/ctlsys.h"

#include <QImage>
#include <QList>
#include <QPixmap>
#include <QSize>
#include <cstdint>
#include <vector>

using BYTE = std::uint8_t;

struct RGBQUAD {
    BYTE rgbBlue = 0;
    BYTE rgbGreen = 0;
    BYTE rgbRed = 0;
    BYTE rgbReserved = 0;
};

class CPixelProcessor {
public:
    CPixelProcessor() = default;
    virtual ~CPixelProcessor() = default;
    virtual QSize CalcDestSize(QSize in) { return in; }
    virtual BOOL Process(const RGBQUAD* src, int srcWidth, int srcHeight, RGBQUAD* dst, int dstWidth,
                         int dstHeight) = 0;
    void SetKeepColor(int red, int green, int blue);
    BOOL IsKeepColor(const RGBQUAD* pixel) const;

protected:
    BOOL m_bKeepColor = FALSE;
    int m_nKeepRed = 0;
    int m_nKeepGreen = 0;
    int m_nKeepBlue = 0;
};

class CGrayProcessor : public CPixelProcessor {
public:
    BOOL Process(const RGBQUAD* src, int srcWidth, int srcHeight, RGBQUAD* dst, int dstWidth,
                 int dstHeight) override;
};

class CLightnessProcessor : public CPixelProcessor {
public:
    explicit CLightnessProcessor(float amount) : m_fAmount(amount) {}
    BOOL Process(const RGBQUAD* src, int srcWidth, int srcHeight, RGBQUAD* dst, int dstWidth,
                 int dstHeight) override;

private:
    float m_fAmount;
};

class CHlsColor {
public:
    explicit CHlsColor(COLORREF c = 0);
    void SetRGB(BYTE red, BYTE green, BYTE blue);
    float GetLightness();
    void SetLightness(float lightness);
    float GetHue();
    float GetSaturation();
    BYTE GetRed();
    BYTE GetGreen();
    BYTE GetBlue();

private:
    void ToHLS();
    void ToRGB();

    BYTE m_red = 0, m_green = 0, m_blue = 0, m_reserved = 0;
    float m_hue = 0, m_saturation = 0, m_lightness = 0;
    BYTE m_bRGB = 1, m_bHLS = 0;
};

using CPixelProcessorList = std::vector<CPixelProcessor*>; // not owned

class CProcessedBitmap {
public:
    explicit CProcessedBitmap(COLORREF background);
    ~CProcessedBitmap() = default;

    void Attach(const QImage& image) { m_image = image; }
    const QImage& GetImage() const { return m_image; }
    BOOL Process(const CPixelProcessorList& list);
    BOOL MakeDisabled(COLORREF keep);
    BOOL MakeNormal(COLORREF keep);

private:
    COLORREF m_crBackground;
    QImage m_image;
};

// Fills a width x height pixel buffer with a colour, by doubling copies.
void FillPixels(RGBQUAD* buffer, int width, int height, COLORREF colour);

// The toolbar's three looks from one strip of square images: hot (as it is), normal (slightly
// lighter) and disabled (grey, much lighter), the mask colour transparent in each.
struct CToolbarImages {
    QList<QPixmap> hot;
    QList<QPixmap> normal;
    QList<QPixmap> disabled;
};
CToolbarImages MakeToolbarImages(const QImage& strip, COLORREF mask = RGB(255, 0, 255), int size = 28);
