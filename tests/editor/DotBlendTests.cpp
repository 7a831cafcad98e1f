// The scope's dots are blended with the renderer's own arithmetic for a filled shape: both
// ways of blending a row must give exactly what PixelRGB::blend gives, for every opacity
// and coverage level, and leave every byte after the row as it was.

#include "DotBlend.h"

#include <gtest/gtest.h>

#include <vector>

class DotBlendRows : public testing::TestWithParam<int>
{
};

TEST_P (DotBlendRows, MatchTheRenderersBlendToTheBit)
{
    const int pixels = GetParam();
    const int bytes = 3 * pixels;
    constexpr int slack = 16; // what a wide blend may touch after the row

    juce::Random random (11);

    for (int alpha = 0; alpha < 256; ++alpha)
    {
        const auto colour = juce::Colour ((juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256), (juce::uint8) random.nextInt (256), (juce::uint8) alpha).getPixelARGB();

        std::vector<juce::uint8> original ((size_t) (bytes + slack)), mask ((size_t) (bytes + slack), 0);

        for (auto& byte : original)
            byte = (juce::uint8) random.nextInt (256);

        for (int i = 0; i < pixels; ++i)
        {
            // about a third of the pixels uncovered, a third fully covered, the rest anywhere between
            const auto kind = random.nextInt (3);
            const auto level = kind == 0 ? 0 : (kind == 1 ? 255 : random.nextInt (256));
            std::fill_n (mask.begin() + 3 * i, 3, (juce::uint8) level);
        }

        auto expected = original;

        for (int i = 0; i < pixels; ++i)
        {
            auto& pixel = *reinterpret_cast<juce::PixelRGB*> (expected.data() + 3 * i);
            const auto level = mask[(size_t) (3 * i)];

            if (level == 255)
                pixel.blend (colour);
            else
                pixel.blend (colour, level);
        }

        const DotBlend::Colour blendColour (colour);
        auto exact = original;
        auto wide = original;
        DotBlend::blendRowExact (exact.data(), mask.data(), pixels, blendColour);
        DotBlend::blendRowWide (wide.data(), mask.data(), pixels, blendColour);

        ASSERT_EQ (exact, expected) << "alpha " << alpha;
        ASSERT_EQ (wide, expected) << "alpha " << alpha;
    }
}

// Rows that end in a group of 16 bytes, in a half group of 8 or fewer, or in both, and a
// row of 63 bytes whose groups start at each byte of a pixel
INSTANTIATE_TEST_SUITE_P (Lengths, DotBlendRows, testing::Values (1, 2, 5, 8, 21));
