// The scope's dots are blended with the renderer's own arithmetic for a filled shape: every
// way of blending a row must give exactly what PixelRGB::blend gives, for every opacity and
// coverage level, and leave every byte outside the row as it was.

#include "ui/DotBlend.h"

#include <gtest/gtest.h>

#include <vector>

struct BlendCase
{
    DotBlend::Way way;
    const char* name;
    int start, pixels; // the row's covered columns
};

static void PrintTo (const BlendCase& c, std::ostream* out) { *out << c.name << " " << c.start << "+" << c.pixels; }

class DotBlendRows : public testing::TestWithParam<BlendCase>
{
};

TEST_P (DotBlendRows, MatchTheRenderersBlendToTheBit)
{
    const auto& c = GetParam();
    const auto blendRows = DotBlend::rowsBlender (c.way);

    if (blendRows == nullptr)
        GTEST_SKIP() << "this processor lacks " << c.name;

    const int rowPixels = c.start + c.pixels;
    constexpr int slack = 16; // what a wide blend may touch after the row
    const auto bytes = (size_t) (3 * rowPixels + slack);
    juce::Random random (11);

    for (int alpha = 0; alpha < 256; ++alpha)
    {
        const auto colour = juce::Colour ((juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256), (juce::uint8) alpha).getPixelARGB();

        // Two lines of the image, the row blended into the second
        std::vector<juce::uint8> original (2 * bytes);
        std::vector<DotBlend::Level> levels (2 * bytes, 0);
        std::vector<juce::uint8> coverages ((size_t) rowPixels, 0);

        for (auto& byte : original)
            byte = (juce::uint8) random.nextInt (256);

        for (int i = c.start; i < rowPixels; ++i)
        {
            // about a third of the pixels uncovered, a third fully covered, the rest anywhere between
            const auto kind = random.nextInt (3);
            const auto coverage = (juce::uint8) (kind == 0 ? 0 : (kind == 1 ? 255 : random.nextInt (256)));
            coverages[(size_t) i] = coverage;
            std::fill_n (levels.begin() + (long) bytes + 3 * i, 3, DotBlend::levelFor (coverage));
        }

        auto expected = original;

        for (int i = c.start; i < rowPixels; ++i)
        {
            auto& pixel = *reinterpret_cast<juce::PixelRGB*> (expected.data() + bytes + (size_t) (3 * i));
            const auto coverage = coverages[(size_t) i];

            if (coverage == 255)
                pixel.blend (colour);
            else
                pixel.blend (colour, coverage);
        }

        const DotBlend::Colour blendColour (colour);
        auto blended = original;
        const std::uint8_t spans[] { 0, 0, (std::uint8_t) c.start, (std::uint8_t) rowPixels };

        DotBlend::SpriteRows rows;
        rows.line = blended.data();
        rows.lineStride = (int) bytes;
        rows.levels = levels.data();
        rows.levelStride = (int) bytes;
        rows.spans = spans;
        rows.firstRow = 1;
        rows.endRow = 2;
        blendRows (rows, blendColour);

        ASSERT_EQ (blended, expected) << "alpha " << alpha;
    }
}

// Rows that end in a group of 16 bytes, in a half group of 8 or fewer, or in both, rows whose
// groups start at each byte of a pixel, and a row that starts past its sprite's left edge
INSTANTIATE_TEST_SUITE_P (Ways,
                          DotBlendRows,
                          testing::ValuesIn ([]
                                             {
                                                 std::vector<BlendCase> cases;

                                                 for (const auto& [way, name] : { std::pair (DotBlend::Way::portable, "portable"),
                                                                                  std::pair (DotBlend::Way::sse2, "sse2"),
                                                                                  std::pair (DotBlend::Way::avx2, "avx2") })
                                                     for (const auto& [start, pixels] : { std::pair (0, 1), std::pair (0, 2), std::pair (0, 5), std::pair (0, 8), std::pair (0, 21), std::pair (3, 14) })
                                                         cases.push_back ({ way, name, start, pixels });

                                                 return cases; }()),
                          [] (const auto& testCase)
                          { return std::string (testCase.param.name) + "_" + std::to_string (testCase.param.start) + "_" + std::to_string (testCase.param.pixels); });
