/*
 * Checks the toolbar colour processing at three levels: the normal and disabled recipes on single
 * pixels, the processors and colour conversions beneath them, and the cutting of a whole strip
 * into three image lists. Pixels go in and come out as COLORREF through two small helpers, and
 * magenta serves as the transparent colour.
 */
#include "controls/ProcessedBitmap.h"

#include <gtest/gtest.h>

namespace {
QImage OnePixel(COLORREF c) {
    QImage img(1, 1, QImage::Format_RGB32);
    // COLORREF keeps red in the low byte and QRgb keeps blue there, so the channels are repacked,
    // not cast.
    img.setPixel(0, 0, qRgb(GetRValue(c), GetGValue(c), GetBValue(c)));
    return img;
}
COLORREF PixelOf(const QImage& img, int x = 0, int y = 0) {
    const QRgb c = img.pixel(x, y);
    return RGB(qRed(c), qGreen(c), qBlue(c));
}
} // namespace

// The rows agree with simple sums. For normal, black rises to 20 and red to (255, 40, 40), both
// about 0.08 more HLS lightness. For disabled, red gives 255 * 3 / 10 = 76 as grey, and 76 + 60 =
// 136, where 60 is what black gets.
TEST(ToolbarImages, RecipesAsATableOfColours) {
    constexpr COLORREF magenta = RGB(255, 0, 255);
    struct {
        COLORREF in, normal, disabled;
    } table[] = {
        {RGB(0, 0, 0), RGB(20, 20, 20), RGB(60, 60, 60)},
        {RGB(255, 255, 255), RGB(255, 255, 255), RGB(255, 255, 255)},
        {magenta, magenta, magenta},
        {RGB(255, 0, 0), RGB(255, 40, 40), RGB(136, 136, 136)},
    };
    for (const auto& t : table) {
        CProcessedBitmap normal(RGB(255, 255, 255));
        normal.Attach(OnePixel(t.in));
        ASSERT_TRUE(normal.MakeNormal(magenta));
        EXPECT_EQ(PixelOf(normal.GetImage()), t.normal) << std::hex << t.in;
        // A second bitmap is needed because MakeNormal has already changed the first one's image.
        CProcessedBitmap disabled(RGB(255, 255, 255));
        disabled.Attach(OnePixel(t.in));
        ASSERT_TRUE(disabled.MakeDisabled(magenta));
        EXPECT_EQ(PixelOf(disabled.GetImage()), t.disabled) << std::hex << t.in;
    }
}

TEST(ToolbarImages, ProcessorsAndConversions) {
    // RGBQUAD starts with blue, so this is red 10, green 20, blue 30, weighted 3, 6 and 1.
    RGBQUAD src{30, 20, 10, 0}, dst;
    CGrayProcessor gray;
    ASSERT_TRUE(gray.Process(&src, 1, 1, &dst, 1, 1));
    EXPECT_EQ(dst.rgbRed, 18); // (30 + 120 + 30) / 10
    EXPECT_EQ(dst.rgbGreen, 18);
    EXPECT_EQ(dst.rgbBlue, 18);

    // Conversions both ways: grey, a hue on each side of the wheel, darkening.
    CHlsColor c;
    c.SetRGB(0, 0, 255);
    EXPECT_FLOAT_EQ(c.GetHue(), 240.0f);
    EXPECT_FLOAT_EQ(c.GetSaturation(), 1.0f);
    EXPECT_FLOAT_EQ(c.GetLightness(), 0.5f);
    EXPECT_EQ(c.GetBlue(), 255);
    // At full saturation the largest channel is 2 * 0.25 * 255 = 127.5, cut to 127.
    c.SetLightness(0.25f);
    EXPECT_EQ(c.GetRed(), 0);
    EXPECT_EQ(c.GetBlue(), 127);
    CLightnessProcessor darker(-0.5f);
    RGBQUAD white{255, 255, 255, 0}, out;
    darker.Process(&white, 1, 1, &out, 1, 1);
    EXPECT_EQ(out.rgbRed, 127);

    // An empty chain leaves the bitmap untouched; no bitmap at all fails.
    CProcessedBitmap bmp(RGB(255, 255, 255));
    EXPECT_FALSE(bmp.Process({}));
    bmp.Attach(OnePixel(RGB(1, 2, 3)));
    EXPECT_TRUE(bmp.Process({}));
    EXPECT_EQ(PixelOf(bmp.GetImage()), RGB(1, 2, 3));

    std::vector<RGBQUAD> buf(7 * 3);
    FillPixels(buf.data(), 7, 3, RGB(10, 20, 30));
    for (const auto& q : buf)
        EXPECT_TRUE(q.rgbRed == 10 && q.rgbGreen == 20 && q.rgbBlue == 30 && q.rgbReserved == 0);
    // White sets the reserved byte too, while the mixed colour above leaves it 0.
    FillPixels(buf.data(), 7, 3, RGB(255, 255, 255));
    EXPECT_EQ(buf.back().rgbReserved, 0xFF);
}

TEST(ToolbarImages, StripBecomesThreeListsWithMagentaTransparent) {
    QImage strip(224, 28, QImage::Format_RGB32);
    strip.fill(qRgb(255, 0, 255));
    // One black pixel in the middle of each 28-pixel cell; for image 3 that is x = 98.
    for (int i = 0; i < 8; ++i)
        strip.setPixel(i * 28 + 14, 14, qRgb(0, 0, 0));
    const CToolbarImages images = MakeToolbarImages(strip);
    ASSERT_EQ(images.hot.size(), 8);
    ASSERT_EQ(images.normal.size(), 8);
    ASSERT_EQ(images.disabled.size(), 8);
    const QImage hot = images.hot[3].toImage(), normal = images.normal[3].toImage(),
                 disabled = images.disabled[3].toImage();
    EXPECT_EQ(hot.size(), QSize(28, 28));
    EXPECT_EQ(qAlpha(hot.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(normal.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(disabled.pixel(0, 0)), 0);
    // qRgb carries alpha 255, so these comparisons demand an opaque pixel as well as the right
    // colour.
    EXPECT_EQ(hot.pixel(14, 14), qRgb(0, 0, 0));
    EXPECT_EQ(normal.pixel(14, 14), qRgb(20, 20, 20));
    EXPECT_EQ(disabled.pixel(14, 14), qRgb(60, 60, 60));
}
