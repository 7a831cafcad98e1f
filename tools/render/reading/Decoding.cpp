#include "reading/Decoding.h"

#include "common/Notation.h"
#include "reading/ByteSource.h"
#include "reading/SampleConversion.h"

#include <algorithm>
#include <cerrno>

juce::String AudioInput::Decoding::errorText (int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] {};
    av_strerror (code, text, sizeof (text));
    return text;
}

juce::String AudioInput::Decoding::seconds (juce::int64 frames, double rate)
{
    return juce::String ((double) frames / rate, 2) + " s";
}

juce::String AudioInput::Decoding::channelCount (int n)
{
    return n == 1 ? "mono" : n == 2 ? "stereo"
                                    : juce::String (n) + " channels";
}

//==============================================================================
// The next frame out of the decoder, reading and sending packets as it asks for them; false
// at the end of the stream.
bool AudioInput::Decoding::receiveFrame()
{
    auto errorsWithoutInput = 0;

    for (;;)
    {
        const auto received = avcodec_receive_frame (codec, frame);

        if (received == 0)
            return true;

        if (received == AVERROR_EOF)
            return false;

        if (received != AVERROR (EAGAIN))
        {
            noteDecodeError (received);

            // A decoder that reports errors without asking for more input is stuck.
            if (++errorsWithoutInput > 16)
                return false;

            continue;
        }

        if (flushed)
            return false;

        errorsWithoutInput = 0;
        const auto read = source->next (stream->index, packet);

        if (read < 0)
        {
            if (read != AVERROR_EOF)
                readError = source->failure.isNotEmpty() ? source->failure : errorText (read);

            avcodec_send_packet (codec, nullptr); // what the decoder still holds comes out
            flushed = true;
            continue;
        }

        if (firstPacketAt < 0)
            firstPacketAt = packet->pos;

        // The bytes of a frame cut off at the end are no frame: PCM decoders would reject the
        // whole packet for them.
        if (isPcm && stream->codecpar->block_align > 0)
            packet->size -= packet->size % stream->codecpar->block_align;

        if (const auto sent = avcodec_send_packet (codec, packet); sent < 0)
            noteDecodeError (sent);

        av_packet_unref (packet);
    }
}

void AudioInput::Decoding::noteDecodeError (int code)
{
    if (decodeErrors++ == 0)
    {
        firstErrorAt = taken;
        firstError = errorText (code);
    }

    lastErrorAt = taken;
    ++errorsSinceLastFrame;
    dropNextFrame = lossy;
}

// Decodes until there are frames to hand out; false at the end of the audio.
bool AudioInput::Decoding::refill()
{
    heldFrames = heldRead = 0;

    while (heldFrames == 0 && ! ended)
    {
        if (frameWaiting)
        {
            frameWaiting = false;
        }
        else if (! receiveFrame())
        {
            // What the converter still holds of the last part comes out before the end.
            if (resampler != nullptr)
            {
                convert (nullptr);
                continue;
            }

            finish();
            break;
        }

        if (! isOfThePartUnderWay (*frame))
        {
            // The part before hands out what its converter still holds first.
            if (resampler != nullptr)
            {
                frameWaiting = true;
                convert (nullptr);
                continue;
            }

            if (! startPart (*frame))
            {
                finish();
                break;
            }
        }

        if (resampler == nullptr)
        {
            take (frame, *frame);
        }
        else if (! convert (frame))
        {
            endings.add ("the stream's part from " + seconds (taken, rate) + " could not be converted; the rest is left out");
            endIsMissing = true;
            finish();
        }
    }

    return heldFrames > 0;
}

bool AudioInput::Decoding::isOfThePartUnderWay (const AVFrame& f) const
{
    return f.sample_rate == partRate && f.ch_layout.nb_channels == partChannels;
}

// A new part of the stream, at another rate or with other channels: noted where it starts, and
// converted to the first part's rate and channels unless it returns to them. False where it
// cannot be converted.
bool AudioInput::Decoding::startPart (const AVFrame& f)
{
    // A decoder may find another rate than its container gave before any audio (AAC whose
    // spectral band replication doubles the rate): that is the stream's rate, not a change.
    if (decoded == 0 && f.ch_layout.nb_channels == channelsInStream && f.sample_rate >= lowestSampleRate && f.sample_rate <= highestSampleRate)
    {
        announced = av_rescale (announced, f.sample_rate, (int64_t) rate);
        startFrames = av_rescale (startFrames, f.sample_rate, (int64_t) rate);
        rate = partRate = f.sample_rate;
        return true;
    }

    changes.push_back ({ (double) taken / rate, (double) f.sample_rate, f.ch_layout.nb_channels });
    partRate = f.sample_rate;
    partChannels = f.ch_layout.nb_channels;
    expectedAt.reset(); // the timestamps of a new part start afresh

    if (f.sample_rate == (int) rate && f.ch_layout.nb_channels == channelsInStream)
        return true;

    AVChannelLayout from {};

    if (f.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_copy (&from, &f.ch_layout) < 0)
        av_channel_layout_default (&from, f.ch_layout.nb_channels);

    const auto made = swr_alloc_set_opts2 (&resampler, &firstLayout, AV_SAMPLE_FMT_FLTP, (int) rate, &from, (AVSampleFormat) f.format, f.sample_rate, 0, nullptr);
    av_channel_layout_uninit (&from);

    if (made < 0 || f.sample_rate <= 0 || swr_init (resampler) < 0 || (converted == nullptr && (converted = av_frame_alloc()) == nullptr))
    {
        swr_free (&resampler);
        endings.add ("the stream changes to " + channelCount (f.ch_layout.nb_channels) + " at " + formatSampleRate (f.sample_rate) + " after " + seconds (taken, rate)
                     + ", which cannot be converted; the rest is left out");
        endIsMissing = true;
        return false;
    }

    return true;
}

// Converts `in` (or with none, what the converter still holds, which then ends) to the first
// part's rate and channels, and holds the result for handing out; false where it cannot.
bool AudioInput::Decoding::convert (const AVFrame* in)
{
    av_frame_unref (converted);
    converted->format = AV_SAMPLE_FMT_FLTP;
    converted->sample_rate = (int) rate;
    converted->nb_samples = juce::jmax (1, swr_get_out_samples (resampler, in != nullptr ? in->nb_samples : 0));

    if (av_channel_layout_copy (&converted->ch_layout, &firstLayout) < 0 || av_frame_get_buffer (converted, 0) < 0)
        return false;

    const auto made = swr_convert (resampler, converted->extended_data, converted->nb_samples, in != nullptr ? (const uint8_t**) in->extended_data : nullptr, in != nullptr ? in->nb_samples : 0);
    converted->nb_samples = juce::jmax (0, made);

    if (in == nullptr)
        swr_free (&resampler);

    if (made < 0)
        return false;

    take (in, *converted);
    return true;
}

// Holds `samples` for handing out; `timed` is the frame as decoded, whose timestamps say where
// it belongs (none for what a converter held back).
void AudioInput::Decoding::take (const AVFrame* timed, const AVFrame& samples)
{
    // The timestamps say where the frame belongs; a jump forward is audio the file lacks. They
    // count in the part's own rate.
    if (timed != nullptr && timed->best_effort_timestamp != AV_NOPTS_VALUE)
    {
        const auto partFraction = AVRational { 1, partRate };
        const auto at = av_rescale_q (timed->best_effort_timestamp, stream->time_base, partFraction);
        const auto slack = std::max<juce::int64> ((juce::int64) (0.002 * partRate), 2 * av_rescale_q (1, stream->time_base, partFraction));

        // Where the first frame belongs says where the audio starts: most demuxers know it only
        // once they have read a packet.
        if (decoded == 0 && changes.empty())
            startFrames = std::max (startFrames, (juce::int64) at);

        if (expectedAt && at - *expectedAt > slack)
        {
            if (holes++ == 0)
                firstHoleAt = taken;

            missingFrames += av_rescale (at - *expectedAt, (int64_t) rate, partRate);
            dropNextFrame = lossy;
        }

        expectedAt = at + timed->nb_samples;
    }
    else if (timed != nullptr && expectedAt)
    {
        *expectedAt += timed->nb_samples;
    }

    if (errorsSinceLastFrame > 0)
    {
        lastErrorBeforeThisFrame = lastErrorAt;
        errorsSinceLastFrame = 0;
    }

    held = &samples;

    // A lossy decoder's first frame after damage lacks what the lost packets held (the other
    // half of its overlapping transform, an MP3's bit reservoir): decoders fill it with
    // silence or guesswork. It is left out with the damage.
    if (dropNextFrame)
    {
        dropNextFrame = false;
        decoded += samples.nb_samples;
        droppedFrames += samples.nb_samples;
        heldFrames = 0;
        return;
    }

    decoded += samples.nb_samples;
    largestFrame = std::max (largestFrame, samples.nb_samples);

    if (! sampleconversion::isConvertible (samples.format))
    {
        noteDecodeError (AVERROR (EINVAL));
        return;
    }

    auto first = (int) juce::jmin ((juce::int64) samples.nb_samples, skipAtStart);
    skipAtStart -= first;
    auto last = samples.nb_samples;

    if (endAt)
    {
        last = (int) juce::jlimit ((juce::int64) first, (juce::int64) last, first + *endAt - taken);

        if (taken + (last - first) >= *endAt)
            ended = true;
    }

    heldFirst = first;
    heldFrames = last - first;
    taken += heldFrames;
}

void AudioInput::Decoding::finish()
{
    if (ended)
        return;

    ended = true;

    if (const auto header = framesTheHeaderAnnounces(); header && *header > announced)
    {
        announced = *header;
        announcedExactly = true;
    }

    // An Ogg stream's pages say nothing of its length but by the mark that closes it.
    if (juce::String (format->iformat->name) == "ogg")
        closedOgg = oggStreamIsClosed (*source->bytes);

    // The holes reported already account for what is missing before the end, and audio that
    // starts late may be counted from the file's start. A stream that changed its rate part-way
    // announces its length in no one rate.
    const auto accountedFor = taken + missingFrames + droppedFrames + startFrames;
    const auto packetsEnd = judgedByEveryStream ? source->packetsEnd ((int) rate) : 0;

    if (judgedByEveryStream && announcedExactly && changes.empty() && std::max (accountedFor, packetsEnd) < announced - lengthSlack())
    {
        endings.add ("the file ends at " + seconds (std::max (accountedFor, packetsEnd), rate) + " although it announces " + seconds (announced, rate) + "; the rest is missing");
    }
    else if (! judgedByEveryStream && announcedExactly && changes.empty() && accountedFor < announced - lengthSlack())
    {
        missingAtEnd = announced - accountedFor;
        endings.add ("the audio ends at " + seconds (taken, rate) + " although the file announces " + seconds (announced, rate) + "; the rest is missing");
    }
    else if (! closedOgg)
    {
        endings.add ("the audio ends at " + seconds (taken, rate) + " without the mark that closes an Ogg stream; the rest is missing");
    }
    else if (readError.isNotEmpty())
    {
        endings.add ("the file could not be read past " + seconds (taken, rate) + " (" + readError + "); the rest is missing");
    }

    endIsMissing = endIsMissing || ! endings.isEmpty();

    // Where the audio is cut short, the packets after the last frame decoded are the one the
    // cut went through: said by the ending, not again as damage.
    if (! endings.isEmpty() && errorsSinceLastFrame > 0)
    {
        decodeErrors -= errorsSinceLastFrame;
        lastErrorAt = lastErrorBeforeThisFrame;
    }
}

int AudioInput::Decoding::read (juce::AudioBuffer<float>& buffer, int firstChannel, int maxFrames)
{
    auto count = 0;

    while (count < maxFrames && (heldRead < heldFrames || refill()))
    {
        const auto n = juce::jmin (maxFrames - count, heldFrames - heldRead);

        for (int c = 0; c < channels; ++c)
        {
            const auto beyond = sampleconversion::convertChannel (*held, picked[(size_t) c], heldFirst + heldRead, n, buffer.getWritePointer (firstChannel + c, count));

            if (beyond.count > 0)
            {
                if (! beyondFloat)
                    beyondFloat = BeyondFloatRange { 0, (double) (position + count + beyond.first) / rate };

                beyondFloat->samples += beyond.count;
            }
        }

        heldRead += n;
        count += n;
    }

    position += count;
    return count;
}

// What was lost, by how much where that is known: what could not be decoded, the holes where
// the timestamps jump, and an end before the one announced.
std::optional<Damage> AudioInput::Decoding::damage() const
{
    if (decodeErrors == 0 && holes == 0 && droppedFrames == 0 && ! endIsMissing)
        return std::nullopt;

    juce::StringArray what;
    std::optional<juce::int64> lost = missingFrames + droppedFrames;

    if (*lost > 0)
        what.add (seconds (*lost, rate) + " of audio " + (decodeErrors > 0 ? "could not be decoded" : "are missing where the file's timestamps jump"));
    else if (decodeErrors > 0)
        what.add (juce::String (decodeErrors) + (decodeErrors == 1 ? " packet" : " packets") + " of audio could not be decoded");

    if (missingAtEnd)
        what.add (seconds (*missingAtEnd, rate) + " of audio " + (*missingAtEnd == 1 ? "is" : "are") + " missing: the audio ends at " + seconds (taken, rate) + ", the file announces "
                  + seconds (announced, rate));
    else if (endIsMissing)
        what.add (endings.joinIntoString ("; ").replace ("; the rest is missing", "").replace ("; the rest is left out", "") + ": the rest is missing");

    // Packets that failed without a hole to show for them lost what they held, by an amount
    // nothing tells; so does an end that nothing announced.
    if ((decodeErrors > 0 && holes == 0 && droppedFrames == 0) || (endIsMissing && ! missingAtEnd))
        lost.reset();
    else
        *lost += missingAtEnd.value_or (0);

    return Damage { lost ? std::optional<double> ((double) *lost / rate) : std::nullopt, what.joinIntoString ("; ") };
}

juce::StringArray AudioInput::Decoding::warnings() const
{
    juce::StringArray all (notes);

    const auto first = seconds (firstErrorAt, rate), last = seconds (lastErrorAt, rate);

    if (decodeErrors == 1)
        all.add ("the audio could not be decoded at " + first + " (" + firstError + "); what could not be decoded is left out");
    else if (decodeErrors > 1)
        all.add ("the audio could not be decoded in " + juce::String (decodeErrors) + " packets " + (first == last ? "at " + first : "from " + first + " to " + last) + " ("
                 + firstError + "); what could not be decoded is left out");

    if (holes > 0)
        all.add (seconds (missingFrames, rate) + " of audio " + (holes == 1 ? "is" : "are") + " missing where the file's timestamps jump"
                 + (holes == 1 ? " at " : ", in " + juce::String (holes) + " places from ") + seconds (firstHoleAt, rate) + "; the hole is left out, not filled");

    for (const auto& change : changes)
        all.add ("the stream changes to " + channelCount (change.channels) + " at " + formatSampleRate (change.sampleRate) + " at " + formatClock (change.atSeconds, 3)
                 + (juce::roundToInt (change.sampleRate) == juce::roundToInt (rate) && change.channels == channelsInStream ? juce::String ("; what follows is read as it is")
                                                                                                                           : "; what follows is converted to the first part's " + channelCount (channelsInStream) + " at " + formatSampleRate (rate)));

    if (startsLate())
        all.add ("the audio starts " + formatClock ((double) startFrames / rate, 3) + " into the file; the figures' times count from the audio's start");

    if (beyondFloat)
        all.add (juce::String (beyondFloat->samples) + (beyondFloat->samples == 1 ? " sample lies" : " samples lie") + " beyond the range of 32-bit floats, the first at "
                 + formatClock (beyondFloat->firstAtSeconds, 3) + "; measured as the largest 32-bit float, far above full scale");

    all.addArray (endings);
    return all;
}
