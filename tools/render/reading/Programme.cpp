/*
 * Reads a container's packets once and hands them to one or more decoders, then combines those
 * decoders into a single programme of channels. Demuxer::next gives each stream its own packets
 * and queues, up to a byte limit, the packets of other chosen streams that arrive in between.
 * Programme::open fixes the order: open the demuxer, choose the streams, switch on only those in
 * the demuxer, open a Decoding for each, check that they share rate and start, and name the
 * channels. Reading stops when the first stream runs short. The other streams are then drained so
 * their ends can be compared, and their warnings, damage and format changes are merged.
 */
#include "reading/Decoding.h"

#include "common/Notation.h"
#include "reading/ChannelNames.h"
#include "reading/Formats.h"

#include <algorithm>
#include <set>

namespace
{
// Packets kept for one stream while another is read: streams that lie further apart in the file
// than this are not read together (an interleaved file keeps them a packet or two apart).
constexpr size_t mostBytesWaiting = (size_t) 64 << 20;

// The tens test comes first, so 11 to 13 and 111 to 113 take "th". For 112, tens is 12 and gives
// "112th"; for 22 it gives "22nd".
juce::String ordinal (int n)
{
    const auto tens = n % 100;
    const auto suffix = tens >= 11 && tens <= 13 ? "th" : n % 10 == 1 ? "st"
                                                      : n % 10 == 2   ? "nd"
                                                      : n % 10 == 3   ? "rd"
                                                                      : "th";
    return juce::String (n) + suffix;
}

juce::String streamsCounted (int n)
{
    return juce::String (n) + (n == 1 ? " audio stream" : " audio streams");
}

// "1 to 6", "1, 3 and 4"
juce::String listed (const std::vector<int>& numbers)
{
    // A run needs three or more numbers, each one more than the last. {1,2,3,4,5,6} gives "1 to
    // 6", {1,2} gives "1 and 2", and {1,3,4} gives "1, 3 and 4".
    auto isRun = numbers.size() > 2;

    for (size_t i = 1; i < numbers.size(); ++i)
        isRun = isRun && numbers[i] == numbers[i - 1] + 1;

    if (isRun)
        return juce::String (numbers.front()) + " to " + juce::String (numbers.back());

    juce::StringArray words;

    for (const auto n : numbers)
        words.add (juce::String (n));

    const auto last = words[words.size() - 1];
    words.remove (words.size() - 1);
    // A single number leaves no other words once the last is removed, so it is returned alone.
    return words.isEmpty() ? last : words.joinIntoString (", ") + " and " + last;
}
} // namespace

//==============================================================================
// The container's packets, handed to the streams that read them.

AudioInput::Demuxer::~Demuxer()
{
    // Queued packets are freed before the context is closed. Because custom I/O was set when
    // opening, the I/O context and its buffer are freed here. io->buffer is freed rather than the
    // buffer first allocated, since the context may have replaced it.
    for (auto& [index, queue] : waiting)
        for (auto* p : queue)
            av_packet_free (&p);

    av_packet_free (&packet);
    avformat_close_input (&format);

    if (io != nullptr)
        av_freep (&io->buffer);

    avio_context_free (&io);
}

// Every stream is discarded first, then the chosen ones are switched back on. waiting[s->index]
// creates an empty queue, and a queue's presence is what marks a stream whose packets are kept.
// This must run before Decoding::open, which may switch every stream back on to judge the file's
// length.
void AudioInput::Demuxer::decode (const std::vector<AVStream*>& streams)
{
    for (unsigned int i = 0; i < format->nb_streams; ++i)
        format->streams[i]->discard = AVDISCARD_ALL;

    for (auto* s : streams)
    {
        s->discard = AVDISCARD_DEFAULT;
        waiting[s->index];
    }
}

// Once released, the stream's queued packets are dropped and its key is removed, so next discards
// its later packets instead of queueing them.
void AudioInput::Demuxer::release (const AVStream& s)
{
    if (const auto found = waiting.find (s.index); found != waiting.end())
    {
        for (auto* p : found->second)
        {
            waitingBytes -= (size_t) p->size;
            av_packet_free (&p);
        }

        waiting.erase (found);
    }
}

int AudioInput::Demuxer::next (int streamIndex, AVPacket* into)
{
    // Queued packets are handed out first, in the order they were read from the file.
    if (const auto own = waiting.find (streamIndex); own != waiting.end() && ! own->second.empty())
    {
        auto* p = own->second.front();
        own->second.pop_front();
        waitingBytes -= (size_t) p->size;
        av_packet_move_ref (into, p);
        av_packet_free (&p);
        return 0;
    }

    // endedWith holds the first end or error. After that, each call returns it once the stream's
    // queue is empty.
    while (endedWith == 0)
    {
        if (const auto read = av_read_frame (format, packet); read < 0)
        {
            endedWith = read;
            break;
        }

        const auto index = packet->stream_index;

        // The furthest pts plus duration is recorded for every stream that reaches here, whether
        // chosen or not, for packetsEnd.
        if (packet->pts != AV_NOPTS_VALUE && index >= 0 && (size_t) index < ends.size())
            ends[(size_t) index] = ends[(size_t) index] == AV_NOPTS_VALUE ? packet->pts + packet->duration : std::max (ends[(size_t) index], packet->pts + packet->duration);

        if (index == streamIndex)
        {
            av_packet_move_ref (into, packet);
            return 0;
        }

        const auto other = waiting.find (index);

        // The packet belongs to a stream nobody reads, either not chosen or already released, and
        // it is dropped.
        if (other == waiting.end())
        {
            av_packet_unref (packet);
            continue;
        }

        auto* kept = av_packet_alloc();

        // waitingBytes counts all queues together. Going past 64 MB, or failing to allocate, ends
        // reading for every stream with ENOMEM and sets a reason in failure.
        if (kept == nullptr || waitingBytes + (size_t) packet->size > mostBytesWaiting)
        {
            av_packet_free (&kept);
            av_packet_unref (packet);
            failure = kept == nullptr ? "out of memory" : "its streams lie too far apart in the file to be read together";
            endedWith = AVERROR (ENOMEM);
            break;
        }

        av_packet_move_ref (kept, packet);
        waitingBytes += (size_t) kept->size;
        other->second.push_back (kept);
    }

    return endedWith;
}

// The latest packet end of any stream, in frames at rate, or 0 when none is known. At a time base
// of 1/1000, an end of 2000 at 48000 Hz gives 96000.
juce::int64 AudioInput::Demuxer::packetsEnd (int rate) const
{
    juce::int64 end = 0;

    for (size_t i = 0; i < ends.size(); ++i)
        if (ends[i] != AV_NOPTS_VALUE)
            end = std::max (end, (juce::int64) av_rescale_q (ends[i], format->streams[i]->time_base, AVRational { 1, rate }));

    return end;
}

//==============================================================================
bool AudioInput::Programme::open (std::unique_ptr<ByteSource> bytes, const InputChoice& choice, juce::String& error)
{
    // Each step needs the last: streams are chosen from the demuxer's audio list, and decoders
    // open only on the streams decode switched on.
    demuxer = std::make_unique<Demuxer>();
    std::vector<AVStream*> chosen;

    if (! demuxer->open (std::move (bytes), error) || ! chooseStreams (choice, chosen, error))
        return false;

    demuxer->decode (chosen);
    noteTheOtherStreams (chosen);

    for (size_t i = 0; i < chosen.size(); ++i)
    {
        auto decoding = std::make_unique<Decoding>();
        // With --streams, each decoder gets a default choice and so reads its single channel
        // whole. With one stream, --channels and the whole-programme choice pass through.
        const auto ok = decoding->open (*demuxer, chosen[i], choice.streams.empty() ? choice : InputChoice {}, error);
        decodings.push_back (std::move (decoding));

        if (! ok)
        {
            // The stream's name is added only for a list, where the error would otherwise not say
            // which stream failed.
            if (! choice.streams.empty())
                error = streamName (i) + " " + error;

            return false;
        }

        // The programme's width is the sum of each decoder's channels: one per stream for
        // --streams, or two or all of them for a single stream.
        channels += decodings.back()->channels;
    }

    return checkTheyAgree (error) && nameChannels (choice, error);
}

// The stream --stream names, or those of --streams, which must be mono: each is a channel.
bool AudioInput::Programme::chooseStreams (const InputChoice& choice, std::vector<AVStream*>& chosen, juce::String& error)
{
    const auto& audio = demuxer->audio;
    const auto count = (int) audio.size();
    const auto fromList = ! choice.streams.empty();
    // The 1-based stream numbers asked for. A single --stream becomes a list of one, so messages
    // and later checks can index it like a list.
    numbers = fromList ? choice.streams : std::vector<int> { choice.stream };

    if (audio.empty())
    {
        error = "has no audio stream";
        return false;
    }

    if (fromList && choice.channels)
    {
        error = "--channels picks channels of one stream; --streams takes whole mono streams, one a channel";
        return false;
    }

    if ((int) numbers.size() > largestProgramme)
    {
        error = "--streams asks for " + juce::String ((int) numbers.size()) + " streams, more than the " + juce::String (largestProgramme) + " a programme is read with";
        return false;
    }

    std::set<int> seen;

    for (const auto n : numbers)
    {
        if (n < 1 || n > count)
        {
            // The message shows the whole list. With 2 streams, --streams 1,3 gives "has 2 audio
            // streams; --streams 1 and 3 asks for the 3rd".
            error = "has " + streamsCounted (count) + "; " + (fromList ? "--streams" : "--stream") + " " + juce::String (fromList ? listed (numbers) : juce::String (n)) + " asks for the " + ordinal (n);
            return false;
        }

        // set::insert reports false on a repeat, so the same stream asked for twice is refused.
        if (! seen.insert (n).second)
        {
            error = "--streams asks for stream " + juce::String (n) + " twice";
            return false;
        }

        chosen.push_back (audio[(size_t) (n - 1)]);

        // Only --streams demands mono; a single --stream may hold any number of channels.
        if (const auto inStream = chosen.back()->codecpar->ch_layout.nb_channels; fromList && inStream != 1)
        {
            error = "stream " + juce::String (n) + " is " + Decoding::channelCount (inStream) + ", not mono: --streams takes mono streams, each a channel of the programme";
            return false;
        }
    }

    return true;
}

// Streams beside those read may be other languages, or the other channels of a programme:
// they are named, so that nobody takes those read for the whole.
void AudioInput::Programme::noteTheOtherStreams (const std::vector<AVStream*>& chosen)
{
    const auto& audio = demuxer->audio;

    // Nothing is noted when every audio stream is read.
    if (audio.size() <= chosen.size())
        return;

    juce::StringArray others;

    // Streams are numbered from 1 by their place in the demuxer's audio list, the same numbering
    // that --stream takes.
    for (size_t i = 0; i < audio.size(); ++i)
        if (std::find (chosen.begin(), chosen.end(), audio[i]) == chosen.end())
            others.add (juce::String ((int) i + 1) + " (" + formats::codecName (audio[i]->codecpar->codec_id) + ", " + Decoding::channelCount (audio[i]->codecpar->ch_layout.nb_channels) + ")");

    const auto count = juce::String ((int) audio.size());
    const auto theOthers = juce::String (others.size() == 1 ? "other is " : "others are ") + others.joinIntoString (", ");

    // A single stream from --stream gets the hint to pick another; a list is described as a
    // programme.
    if (chosen.size() == 1 && numbers.size() == 1)
        notes.add ("the file holds " + count + " audio streams, of which stream " + juce::String (numbers.front()) + " (" + Decoding::channelCount (chosen.front()->codecpar->ch_layout.nb_channels)
                   + ") is analysed; the " + theOthers + ": --stream N analyses another");
    else
        notes.add ("the file holds " + count + " audio streams, of which streams " + listed (numbers) + " are read as one programme; the " + theOthers);
}

// Streams read side by side must keep the same time: the same rate, and the same start.
bool AudioInput::Programme::checkTheyAgree (juce::String& error) const
{
    const auto& lead = first();

    for (size_t i = 1; i < decodings.size(); ++i)
    {
        const auto& d = *decodings[i];
        const auto both = "streams " + juce::String (numbers.front()) + " and " + juce::String (numbers[i]);

        // Rates are compared rounded to whole hertz.
        if (juce::roundToInt (d.rate) != juce::roundToInt (lead.rate))
        {
            error = both + " differ: " + formatSampleRate (lead.rate) + " and " + formatSampleRate (d.rate) + "; the streams of a programme share one sample rate";
            return false;
        }

        // Starts may differ by up to one packet's frames, as given by packetSlack.
        if (std::abs (d.startFrames - lead.startFrames) > packetSlack())
        {
            error = both + " start apart, at " + formatClock ((double) lead.startFrames / lead.rate, 3) + " and " + formatClock ((double) d.startFrames / d.rate, 3)
                    + "; the streams of a programme start together";
            return false;
        }
    }

    return true;
}

// The channels' positions: those --layout gives, or the stream's own. Where nothing names them,
// FFmpeg's usual layout for the count is taken and, for a programme of more than two channels,
// said.
bool AudioInput::Programme::nameChannels (const InputChoice& choice, juce::String& error)
{
    // A single stream's layout names all of its channels even when --channels picks two of them;
    // the picked ones are taken from it at the end.
    const auto count = several() ? channels : first().channelsInStream;
    // The decoder's positions are those its frames come in, which a container may not name
    // (an Ogg stream's); the container's otherwise.
    const AVChannelLayout* own = nullptr;

    if (! several())
    {
        const auto& decoder = first().codec->ch_layout;
        // The decoder's layout is used only when it names positions and matches the stream's
        // count; otherwise the container's is used.
        own = decoder.order != AV_CHANNEL_ORDER_UNSPEC && decoder.nb_channels == count ? &decoder : &first().stream->codecpar->ch_layout;
    }

    AVChannelLayout layout {};
    juce::String assumed;

    if (choice.layout)
    {
        if (! channelnames::fromName (layout, *choice.layout))
        {
            error = "--layout: no channel layout is named '" + *choice.layout + "' (such as stereo, 5.1 or 7.1; ffmpeg -layouts lists them)";
            av_channel_layout_uninit (&layout);
            return false;
        }

        if (layout.nb_channels != count)
        {
            error = "--layout " + *choice.layout + " names " + juce::String (layout.nb_channels) + " channels, and "
                    + (choice.streams.empty() ? "the stream has " + juce::String (count) : "--streams takes " + juce::String (count));
            av_channel_layout_uninit (&layout);
            return false;
        }
    }
    else if (own == nullptr ? ! positionsOfTheStreams (layout) : own->order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_copy (&layout, own) < 0)
    {
        av_channel_layout_default (&layout, count);
        assumed = choice.streams.empty() ? "the file names no channel positions; its " + juce::String (count) + " channels"
                                         : "without --layout, the " + juce::String (count) + " streams";
    }

    const auto all = channelnames::of (layout);

    if (several())
        names = all;
    else
        for (const auto c : first().picked)
            names.push_back (all[(size_t) c]);

    // An assumed stereo or mono is not noted; only programmes of more than two channels read whole
    // or from --streams are.
    if (assumed.isNotEmpty() && count > 2 && (choice.wholeProgramme || ! choice.streams.empty()))
    {
        const auto order = juce::StringArray (all.data(), (int) all.size()).joinIntoString (", ");
        // Where even the usual layout for the count has no positions, the channels are named only
        // by their order.
        notes.add (layout.order == AV_CHANNEL_ORDER_UNSPEC ? assumed + " have no usual layout and are named by their order: " + order
                                                           : assumed + " are taken as " + channelnames::describe (layout) + ": " + order);
    }

    // Frees whatever the layout holds, including the custom map that positionsOfTheStreams
    // allocated.
    av_channel_layout_uninit (&layout);
    return true;
}

// Mono streams may each name their position (a MOV's tracks, labelled L, R, C, ...): where
// every one names another, they are the programme's layout. Plain mono streams all say "centre".
bool AudioInput::Programme::positionsOfTheStreams (AVChannelLayout& layout) const
{
    // Each stream's first channel position is taken. A stream with no positions, an error, an
    // unused or unknown position, or one already taken makes this fail. Two plain mono streams
    // both say centre, so they fail.
    std::vector<AVChannel> positions;

    for (const auto& d : decodings)
    {
        const auto& own = d->stream->codecpar->ch_layout;
        const auto named = own.order == AV_CHANNEL_ORDER_UNSPEC ? AV_CHAN_NONE : av_channel_layout_channel_from_index (&own, 0);

        if (named < 0 || named == AV_CHAN_UNUSED || named == AV_CHAN_UNKNOWN || std::find (positions.begin(), positions.end(), named) != positions.end())
            return false;

        positions.push_back (named);
    }

    // The zeroed map becomes the layout's to own, and it is freed by av_channel_layout_uninit in
    // nameChannels.
    auto* map = static_cast<AVChannelCustom*> (av_calloc (positions.size(), sizeof (AVChannelCustom)));

    if (map == nullptr)
        return false;

    for (size_t i = 0; i < positions.size(); ++i)
        map[i].id = positions[i];

    layout.order = AV_CHANNEL_ORDER_CUSTOM;
    layout.nb_channels = (int) positions.size();
    layout.u.map = map;
    return true;
}

//==============================================================================
int AudioInput::Programme::read (juce::AudioBuffer<float>& buffer, int maxFrames)
{
    if (! several())
    {
        // A single stream fills the buffer from channel 0 with as many channels as it hands out.
        const auto count = decodings.front()->read (buffer, 0, maxFrames);
        position += count;
        return count;
    }

    if (ended)
        return 0;

    // Each stream reads into its channel; where one ends, so does the programme.
    auto count = maxFrames;

    // Stream i writes buffer channel i, and the programme's count is the shortest read. A stream
    // that reads short is released so that its packets stop being queued.
    for (size_t i = 0; i < decodings.size(); ++i)
    {
        const auto read = decodings[i]->read (buffer, (int) i, maxFrames);

        if (read < maxFrames)
            demuxer->release (*decodings[i]->stream);

        count = std::min (count, read);
    }

    position += count;

    // A short read means at least one stream has ended, which ends the programme.
    if (count < maxFrames)
        readToTheEnds();

    return count;
}

// Once the first stream has ended, the others are read to their ends, which are compared.
void AudioInput::Programme::readToTheEnds()
{
    // Set first so that later reads return 0. Each stream is drained into a one-channel scratch
    // buffer so that its position reaches its own end, and the samples are thrown away.
    ended = true;
    juce::AudioBuffer<float> rest (1, 16384);

    for (auto& d : decodings)
    {
        while (d->read (rest, 0, rest.getNumSamples()) > 0)
        {
        }

        demuxer->release (*d->stream);
    }

    const auto byLength = [] (const auto& a, const auto& b)
    { return a->position < b->position; };
    // Indices of the longest and shortest streams by frames read. Ends 480000 and 478000 apart,
    // with a slack of 1152, differ by 2000 and are recorded.
    const auto longest = (size_t) (std::max_element (decodings.begin(), decodings.end(), byLength) - decodings.begin());
    const auto shortest = (size_t) (std::min_element (decodings.begin(), decodings.end(), byLength) - decodings.begin());

    if (decodings[longest]->position - decodings[shortest]->position > packetSlack())
        endApart = std::pair (longest, shortest);
}

// How far apart streams read together may start or end: a packet's frames.
juce::int64 AudioInput::Programme::packetSlack() const
{
    // Starts at 1, so a one-frame difference is always allowed; otherwise it is the largest codec
    // frame or decoded frame of any stream.
    juce::int64 most = 1;

    for (const auto& d : decodings)
        most = std::max (most, (juce::int64) std::max (d->codec->frame_size, d->largestFrame));

    return most;
}

//==============================================================================
juce::StringArray AudioInput::Programme::warnings() const
{
    // The programme's own notes come first. A single stream's warnings follow unprefixed, while
    // each stream of several is prefixed with its name.
    auto all = notes;

    if (! several())
    {
        all.addArray (first().warnings());
        return all;
    }

    for (size_t i = 0; i < decodings.size(); ++i)
        for (const auto& warning : decodings[i]->warnings())
            all.add (streamName (i) + ": " + warning);

    if (endApart)
    {
        const auto& [longest, shortest] = *endApart;
        all.add ("streams " + juce::String (numbers[longest]) + " and " + juce::String (numbers[shortest]) + " end apart, at " + Decoding::seconds (decodings[longest]->position, first().rate)
                 + " and " + Decoding::seconds (decodings[shortest]->position, first().rate) + "; the programme ends with the shorter, and what the others hold after it is left out");
    }

    return all;
}

std::optional<Damage> AudioInput::Programme::damage() const
{
    if (! several())
        return first().damage();

    juce::StringArray what;
    // The lost time starts at 0 and becomes unknown for good once any damaged stream cannot say
    // how much it lost. For example, 0.5 s and unknown gives unknown.
    std::optional<double> lost = 0.0;

    for (size_t i = 0; i < decodings.size(); ++i)
    {
        if (const auto d = decodings[i]->damage())
        {
            what.add (streamName (i) + ": " + d->what);
            lost = lost && d->seconds ? std::optional<double> (*lost + *d->seconds) : std::nullopt;
        }
    }

    if (endApart)
    {
        const auto& [longest, shortest] = *endApart;
        const auto& shorter = *decodings[shortest];
        what.add ("streams " + juce::String (numbers[longest]) + " and " + juce::String (numbers[shortest]) + " end apart, at " + Decoding::seconds (decodings[longest]->position, shorter.rate)
                  + " and " + Decoding::seconds (shorter.position, shorter.rate));

        // The time the longer stream runs past the shorter counts as lost, in seconds at the
        // shorter stream's rate.
        if (lost)
            *lost += (double) (decodings[longest]->position - shorter.position) / shorter.rate;
    }

    return what.isEmpty() ? std::nullopt : std::optional<Damage> (Damage { lost, what.joinIntoString ("; ") });
}

std::vector<FormatChange> AudioInput::Programme::formatChanges() const
{
    std::vector<FormatChange> all;

    for (const auto& d : decodings)
        all.insert (all.end(), d->changes.begin(), d->changes.end());

    // Stable sorting keeps stream order for changes at the same moment.
    std::stable_sort (all.begin(), all.end(), [] (const FormatChange& a, const FormatChange& b)
                      { return a.atSeconds < b.atSeconds; });
    return all;
}

std::optional<BeyondFloatRange> AudioInput::Programme::beyondFloatRange() const
{
    // Samples beyond float range are summed over all streams, and the earliest first occurrence is
    // kept.
    std::optional<BeyondFloatRange> all;

    for (const auto& d : decodings)
    {
        if (! d->beyondFloat)
            continue;

        if (! all)
            all = d->beyondFloat;
        else
            all = BeyondFloatRange { all->samples + d->beyondFloat->samples, std::min (all->firstAtSeconds, d->beyondFloat->firstAtSeconds) };
    }

    return all;
}
