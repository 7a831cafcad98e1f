/*
 * Decodes a FLAC stream strictly forwards through libFLAC's callback interface. The constructor
 * reads up to the end of the metadata, where the STREAMINFO callback fills in the reader's format
 * and sizes one buffer per channel. readSamples then pulls one frame at a time through decodeNext,
 * whose write callback converts the frame into those buffers, and copies out what the caller asks
 * for. The error callback and the end of decoding record where damage began and where audio
 * stopped, both counted in frames delivered.
 */
#include "FlacReader.h"

#include <FLAC/stream_decoder.h>

#include <vector>

struct FlacReader::Decoder
{
    explicit Decoder (FlacReader& r)
        : reader (r)
        , flac (FLAC__stream_decoder_new())
    {
    }

    ~Decoder()
    {
        if (flac != nullptr)
        {
            FLAC__stream_decoder_finish (flac);
            FLAC__stream_decoder_delete (flac);
        }
    }

    // Asks the stream for at most 1 MiB at once so the count fits the int the stream takes; a read
    // error (negative) and an empty read both end the stream for libFLAC.
    static FLAC__StreamDecoderReadStatus read (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* self)
    {
        auto& input = *static_cast<Decoder*> (self)->reader.input;
        const auto got = input.read (buffer, (int) juce::jmin (*bytes, (size_t) 1 << 20));
        *bytes = (size_t) juce::jmax (0, got);
        return *bytes > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }

    static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[], void* self)
    {
        auto& d = *static_cast<Decoder*> (self);
        const auto frames = (size_t) frame->header.blocksize;
        // For 24-bit frames the shift is 8, so a sample of -1 becomes 0xFFFFFF00, that is -256.
        const auto shift = 32u - frame->header.bits_per_sample;

        // Samples go out left-aligned in 32 bits, as the framework's readers give integers.
        for (size_t channel = 0; channel < d.decoded.size(); ++channel)
        {
            auto& out = d.decoded[channel];
            out.resize (frames);
            // A frame with fewer channels than STREAMINFO announced repeats its last channel into
            // the rest.
            const auto* in = buffer[juce::jmin (channel, (size_t) frame->header.channels - 1)];

            for (size_t i = 0; i < frames; ++i)
                out[i] = (int) ((juce::uint32) in[i] << shift);
        }

        // The new frame replaces whatever was left of the old one; decodeNext waits for this to
        // become non-zero.
        d.ready = frames;
        d.next = 0;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* self)
    {
        if (block->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;

        auto& d = *static_cast<Decoder*> (self);
        const auto& info = block->data.stream_info;
        d.reader.sampleRate = (double) info.sample_rate;
        d.reader.numChannels = info.channels;
        d.reader.bitsPerSample = info.bits_per_sample;
        d.reader.lengthInSamples = (juce::int64) info.total_samples;
        // One vector per announced channel; write fills only these, so a stream without STREAMINFO
        // decodes into nothing.
        d.decoded.resize (info.channels);
    }

    static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* self)
    {
        auto& d = *static_cast<Decoder*> (self);

        // Only the first error counts: the frames handed out plus those still waiting in the
        // current frame, e.g. 1000 delivered with 96 of 4096 used gives 5000, the end of the audio
        // before the bad data.
        if (! d.reader.firstDamage)
            d.reader.firstDamage = d.reader.delivered + (juce::int64) (d.ready - d.next);
    }

    // Decodes the next frame into `decoded`; false once the decoder has nothing more to give.
    bool decodeNext()
    {
        ready = next = 0;

        while (ready == 0)
        {
            // A call may process metadata or lose sync and resync without writing a frame, so the
            // loop goes on until the write callback sets ready.
            if (! FLAC__stream_decoder_process_single (flac))
                return false;

            const auto state = FLAC__stream_decoder_get_state (flac);

            if (ready == 0 && (state == FLAC__STREAM_DECODER_END_OF_STREAM || state == FLAC__STREAM_DECODER_ABORTED))
                return false;
        }

        return true;
    }

    FlacReader& reader;
    FLAC__StreamDecoder* flac;
    std::vector<std::vector<int>> decoded; // the current frame, per channel
    size_t ready = 0, next = 0;
};

FlacReader::FlacReader (juce::InputStream* in)
    : AudioFormatReader (in, "FLAC file")
    , decoder (std::make_unique<Decoder> (*this))
{
    if (decoder->flac == nullptr)
        return;

    FLAC__stream_decoder_set_md5_checking (decoder->flac, false);

    if (FLAC__stream_decoder_init_stream (decoder->flac, Decoder::read, nullptr, nullptr, nullptr, nullptr, Decoder::write, Decoder::metadata, Decoder::error, decoder.get())
        != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return;

    // A missing STREAMINFO, or one with total_samples 0 (unknown length), leaves valid false.
    FLAC__stream_decoder_process_until_end_of_metadata (decoder->flac);
    valid = numChannels > 0 && sampleRate > 0.0 && lengthInSamples > 0 && bitsPerSample >= 4 && bitsPerSample <= 32;
}

FlacReader::~FlacReader() = default;

bool FlacReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer, juce::int64 startSampleInFile, int numSamples)
{
    // There is no seeking: a read that does not start where the last one ended fails.
    if (! valid || startSampleInFile != delivered)
        return false;

    while (numSamples > 0)
    {
        // Once endOfAudio is set the decoder is not asked again, so every later read returns
        // silence at once.
        if (decoder->next >= decoder->ready && (endOfAudio || ! decoder->decodeNext()))
        {
            // delivered no longer grows, so repeated calls store the same value; the rest of the
            // request is zero-filled and still reports success.
            endOfAudio = delivered;

            for (int channel = 0; channel < numDestChannels; ++channel)
                if (destChannels[channel] != nullptr)
                    std::fill_n (destChannels[channel] + startOffsetInDestBuffer, numSamples, 0);

            return true;
        }

        const auto count = (int) juce::jmin ((size_t) numSamples, decoder->ready - decoder->next);

        for (int channel = 0; channel < numDestChannels; ++channel)
            if (destChannels[channel] != nullptr)
                std::copy_n (decoder->decoded[(size_t) juce::jmin (channel, (int) numChannels - 1)].data() + decoder->next, count, destChannels[channel] + startOffsetInDestBuffer);

        decoder->next += (size_t) count;
        delivered += count;
        startOffsetInDestBuffer += count;
        numSamples -= count;
    }

    return true;
}
