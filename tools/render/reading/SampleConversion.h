#pragma once

struct AVFrame;

/** Decoded samples as 32-bit floats, straight into the reader's buffer, exactly as FFmpeg's own
    conversion makes them: integers scaled by 2^-(bits - 1), unsigned 8-bit centred first,
    doubles rounded. The formats are FFmpeg's AVSampleFormat, planar or packed. */
namespace sampleconversion
{
/** Samples too large for a 32-bit float, among those converted: how many, and the first's index. */
struct Clamped
{
    int count = 0, first = 0;
};

/** Whether the format holds floating point, of 32 or 64 bits. */
bool isFloatFormat (int format);

/** Whether convertChannel takes the format: whole numbers of 8 to 64 bits, and floats. */
bool isConvertible (int format);

/** `count` samples of one channel of a decoded frame, from its frame `from` on. A 64-bit float
    beyond 32-bit float's range is given as its largest value, not as infinity, which would count
    as a sample that is not a number. */
Clamped convertChannel (const AVFrame& f, int channel, int from, int count, float* out) noexcept;
} // namespace sampleconversion
