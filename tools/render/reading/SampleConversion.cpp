/*
 * Converts one channel of an FFmpeg-decoded frame into 32-bit floats. The public convertChannel
 * works out where the channel's samples lie: in the channel's own plane for a planar format, or
 * interleaved in plane 0 for a packed one. It passes that start index and stride to a typed loop
 * with a per-format scaling lambda. Callers use isConvertible to learn which formats it handles.
 */
#include "reading/SampleConversion.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C"
{
#include <libavutil/frame.h>
#include <libavutil/samplefmt.h>
}

namespace sampleconversion
{
namespace
{
    template <typename Sample, typename ToFloat>
    void convertChannel (const uint8_t* plane, size_t first, size_t step, int count, float* out, ToFloat toFloat) noexcept
    {
        // `first` and `step` count samples, not bytes, so the pointer is cast to Sample before it
        // is offset.
        const auto* in = reinterpret_cast<const Sample*> (plane) + first;

        if (step == 1)
            for (int i = 0; i < count; ++i)
                out[i] = toFloat (in[i]);
        else
            for (int i = 0; i < count; ++i)
                out[i] = toFloat (in[(size_t) i * step]);
    }

    Clamped convertDoubles (const double* in, size_t step, int count, float* out) noexcept
    {
        Clamped clamped;

        for (int i = 0; i < count; ++i)
        {
            const auto x = in[(size_t) i * step];
            out[i] = (float) x;

            // A finite double such as 1e39 turns into an infinite float and is replaced by
            // ±FLT_MAX. A double that is already infinite or NaN is left as it converts and is not
            // counted.
            if (std::isinf (out[i]) && std::isfinite (x))
            {
                out[i] = x > 0.0 ? FLT_MAX : -FLT_MAX;
                // `first` is taken only at the first clamp, and `count` rises at every one;
                // indices are positions in `out`.
                clamped.first = clamped.count++ == 0 ? i : clamped.first;
            }
        }

        return clamped;
    }
} // namespace

bool isFloatFormat (int format)
{
    const auto packed = av_get_packed_sample_fmt ((AVSampleFormat) format);
    return packed == AV_SAMPLE_FMT_FLT || packed == AV_SAMPLE_FMT_DBL;
}

bool isConvertible (int format)
{
    const auto packed = av_get_packed_sample_fmt ((AVSampleFormat) format);
    return packed == AV_SAMPLE_FMT_U8 || packed == AV_SAMPLE_FMT_S16 || packed == AV_SAMPLE_FMT_S32 || packed == AV_SAMPLE_FMT_S64 || packed == AV_SAMPLE_FMT_FLT
           || packed == AV_SAMPLE_FMT_DBL;
}

Clamped convertChannel (const AVFrame& f, int channel, int from, int count, float* out) noexcept
{
    const auto format = (AVSampleFormat) f.format;
    const auto planar = av_sample_fmt_is_planar (format) != 0;
    const auto* plane = f.extended_data[planar ? channel : 0];
    const auto step = planar ? (size_t) 1 : (size_t) f.ch_layout.nb_channels;
    // Example, packed stereo, channel 1 from frame 10: the samples start at 10 × 2 + 1 = 21 and
    // step by 2. Planar, they start at 10 in channel 1's plane and step by 1.
    const auto first = (size_t) from * step + (planar ? 0 : (size_t) channel);
    const auto packed = av_get_packed_sample_fmt (format);

    // Integers are divided by 2^(bits - 1): an S16 sample of 16384 gives 0.5, and -32768 gives
    // -1.0. Unsigned 8-bit is centred on 0x80 first, so 0 gives -1.0 and 255 gives 127/128. A
    // 32-bit float is copied unchanged.
    if (packed == AV_SAMPLE_FMT_FLT)
        convertChannel<float> (plane, first, step, count, out, [] (float x)
                               { return x; });
    else if (packed == AV_SAMPLE_FMT_S32)
        convertChannel<int32_t> (plane, first, step, count, out, [] (int32_t x)
                                 { return (float) x * (1.0f / (1U << 31)); });
    else if (packed == AV_SAMPLE_FMT_S16)
        convertChannel<int16_t> (plane, first, step, count, out, [] (int16_t x)
                                 { return (float) x * (1.0f / (1 << 15)); });
    else if (packed == AV_SAMPLE_FMT_U8)
        convertChannel<uint8_t> (plane, first, step, count, out, [] (uint8_t x)
                                 { return (float) ((int) x - 0x80) * (1.0f / (1 << 7)); });
    else if (packed == AV_SAMPLE_FMT_S64)
        convertChannel<int64_t> (plane, first, step, count, out, [] (int64_t x)
                                 { return (float) x * (1.0f / (float) (UINT64_C (1) << 63)); });
    else if (packed == AV_SAMPLE_FMT_DBL)
        return convertDoubles (reinterpret_cast<const double*> (plane) + first, step, count, out);

    // Only the double branch can clamp, so every other format reports nothing; for a format no
    // branch takes, `out` is not written.
    return {};
}
} // namespace sampleconversion
