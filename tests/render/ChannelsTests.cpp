// Surround programmes as the reading hands them out: every channel of a stream, up to 16, named
// by its position; mono streams read side by side as the channels of one programme (--streams,
// --layout); and the renderer, which reads them but analyses two channels at most for now. Each
// channel of the files made here is a tone of its own level and pitch, so that what a channel
// holds is checked against what was written, not against FFmpeg's view of the file.

#include "FileCorpus.h"
#include "reading/AudioInput.h"
#include "reading/ReadAhead.h"

#include <numeric>

using namespace rendertest;

namespace
{
constexpr double rate = 48000.0;

// Channel i of a file (from 0): a sine of (200 + 100 i) Hz peaking at 0.05 (i + 1).
double levelOf (int channel) { return 0.05 * (channel + 1); }
double pitchOf (int channel) { return 200.0 + 100.0 * channel; }

// ffmpeg's aevalsrc expressions for `count` such channels.
juce::String toneExpressions (int count)
{
    juce::StringArray channels;

    for (int c = 0; c < count; ++c)
        channels.add (juce::String (levelOf (c)) + "*sin(2*PI*" + juce::String (pitchOf (c)) + "*t)");

    return channels.joinIntoString ("|");
}

juce::AudioBuffer<float> tones (int count, double seconds)
{
    return makeSignal (count, (int) (seconds * rate), [] (int c, int i)
                       { return levelOf (c) * std::sin (twoPi * pitchOf (c) * i / rate); });
}

// A file ffmpeg writes from one second of `count` tones in `layout`, with `options` after them.
juce::File writeTones (const juce::File& file, int count, const juce::String& layout, const juce::StringArray& options)
{
    juce::StringArray command { "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "aevalsrc=exprs=" + toneExpressions (count) + ":s=48000:d=1:c=" + layout };
    command.addArray (options);
    command.add (file.getFullPathName());
    juce::String said;
    EXPECT_TRUE (runTool (command, said)) << said;
    return file;
}

// A WAV of plain PCM, whose header names no channel positions, written byte by byte.
juce::File writeWavWithoutPositions (const juce::File& file, int channels, double seconds = 0.5)
{
    const auto bytes = WavBytes { 1, channels, rate, 32, WavBytes::interleave (tones (channels, seconds), 32, false) }.build();
    EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    return file;
}

// Six mono streams, each a channel of one second of six tones, in a MOV (each stream labelled
// with its 5.1 position), an MXF (after a video stream; no positions) or a Matroska file.
// `change` is a filter that one stream passes through on its way.
juce::File writeSixMonoStreams (const juce::File& file, int changed = 0, const juce::String& change = {})
{
    const auto mxf = file.hasFileExtension ("mxf");
    juce::StringArray command { "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "aevalsrc=exprs=" + toneExpressions (6) + ":s=48000:d=1:c=5.1" };
    juce::String graph = "[0:a]channelsplit=channel_layout=5.1[s1][s2][s3][s4][s5][s6]";

    if (change.isNotEmpty())
        graph << ";[s" << changed << "]" << change << "[changed]";

    if (mxf)
        command.addArray ({ "-f", "lavfi", "-i", "color=c=gray:s=64x64:r=25:d=1" });

    command.addArray ({ "-filter_complex", graph });

    if (mxf)
        command.addArray ({ "-map", "1:v", "-c:v", "mpeg2video" });

    for (int s = 1; s <= 6; ++s)
        command.addArray ({ "-map", s == changed ? juce::String ("[changed]") : "[s" + juce::String (s) + "]" });

    command.addArray ({ "-c:a", "pcm_s24le", file.getFullPathName() });
    juce::String said;
    EXPECT_TRUE (runTool (command, said)) << said;
    return file;
}

// What one channel holds: the peak of its sine, from its RMS, and its pitch, from its upward zero
// crossings.
struct Tone
{
    double level = 0.0, pitch = 0.0;
};

Tone toneOf (const juce::AudioBuffer<float>& audio, int channel, int frames)
{
    const auto* x = audio.getReadPointer (channel);
    auto squares = 0.0;
    auto crossings = 0;

    for (int i = 0; i < frames; ++i)
    {
        squares += (double) x[i] * x[i];
        crossings += i > 0 && x[i - 1] < 0.0f && x[i] >= 0.0f ? 1 : 0;
    }

    return { std::sqrt (2.0 * squares / frames), crossings * rate / frames };
}

// An input read to its end as the renderer reads it, through a read-ahead.
struct Reading
{
    juce::String error;
    int channels = 0;
    std::vector<juce::String> names;
    juce::StringArray warnings;
    std::vector<Tone> tones;
    juce::int64 frames = 0;
    std::optional<Damage> damage;
};

Reading readWhole (const juce::File& file, const InputChoice& choice)
{
    Reading r;
    auto input = AudioInput::open (file.getFullPathName().toStdString(), choice, r.error);

    if (input == nullptr)
        return r;

    r.channels = input->getNumChannels();
    r.names = input->getChannelNames();
    juce::AudioBuffer<float> audio (r.channels, (int) rate * 2), block (r.channels, 4096);
    ReadAhead ahead (
        r.channels, [&input] (juce::AudioBuffer<float>& into, int frames)
        { return input->read (into, frames); },
        1,
        4096);

    while (const auto read = ahead.read (block, block.getNumSamples()))
    {
        for (int c = 0; c < r.channels; ++c)
            audio.copyFrom (c, (int) r.frames, block, c, 0, read);

        r.frames += read;
    }

    r.warnings = input->getWarnings();
    r.damage = input->getDamage();

    for (int c = 0; c < r.channels; ++c)
        r.tones.push_back (toneOf (audio, c, (int) r.frames));

    return r;
}

InputChoice whole()
{
    InputChoice choice;
    choice.wholeProgramme = true;
    return choice;
}

InputChoice streams (std::vector<int> numbers, std::optional<juce::String> layout = std::nullopt)
{
    InputChoice choice;
    choice.streams = std::move (numbers);
    choice.layout = std::move (layout);
    return choice;
}

std::vector<juce::String> namesOf (const char* list)
{
    std::vector<juce::String> names;

    for (const auto& name : juce::StringArray::fromTokens (list, " ", ""))
        names.push_back (name);

    return names;
}

// That channel c of what was read holds tone `written[c]` of the file: its level and its pitch.
void expectTones (const Reading& r, const std::vector<int>& written, const juce::String& name)
{
    ASSERT_EQ (r.tones.size(), written.size()) << name;

    for (size_t c = 0; c < written.size(); ++c)
    {
        EXPECT_NEAR (r.tones[c].level, levelOf (written[c]), 0.002) << name << ", channel " << c + 1;
        EXPECT_NEAR (r.tones[c].pitch, pitchOf (written[c]), 2.5) << name << ", channel " << c + 1;
    }
}

std::vector<int> inOrder (int count)
{
    std::vector<int> order ((size_t) count);
    std::iota (order.begin(), order.end(), 0);
    return order;
}

bool anyContains (const juce::StringArray& lines, const juce::String& part)
{
    for (const auto& line : lines)
        if (line.contains (part))
            return true;

    return false;
}
} // namespace

// Every channel of a stream, read whole: each named by its position, and each holding what was
// written to it. A layout without side channels calls its back pair the surrounds; one with
// both calls the back pair the rear.
TEST (RenderChannels, AWholeStreamIsHandedOutWithItsChannelsNamed)
{
    Folder folder;

    struct Case
    {
        const char* name;
        juce::File file;
        const char* names;
    };

    const std::vector<Case> cases {
        { "5.1 WAV (back surrounds)", writeTones (folder / "5.1.wav", 6, "5.1", { "-c:a", "pcm_s24le" }), "L R C LFE Ls Rs" },
        { "5.1(side) WAV", writeTones (folder / "5.1 side.wav", 6, "5.1(side)", { "-c:a", "pcm_s24le" }), "L R C LFE Ls Rs" },
        { "7.1 FLAC", writeTones (folder / "7.1.flac", 8, "7.1", { "-c:a", "flac", "-sample_fmt", "s32" }), "L R C LFE Lb Rb Ls Rs" },
        { "quad WAV", writeTones (folder / "quad.wav", 4, "quad", { "-c:a", "pcm_s24le" }), "L R Ls Rs" },
        { "7.1(wide) WAV", writeTones (folder / "7.1 wide.wav", 8, "7.1(wide)", { "-c:a", "pcm_f32le" }), "L R C LFE Ls Rs Lc Rc" },
        { "16 channels with heights and wides, in a MOV", writeTones (folder / "hexadecagonal.mov", 16, "hexadecagonal", { "-c:a", "pcm_s24le" }), "L R C Lb Rb Cs Ls Rs Ltf Ctf Rtf Ltb Ctb Rtb Lw Rw" },
        { "stereo", writeTones (folder / "stereo.wav", 2, "stereo", { "-c:a", "pcm_s16le" }), "L R" },
        { "mono", writeTones (folder / "mono.wav", 1, "mono", { "-c:a", "pcm_s16le" }), "M" },
    };

    for (const auto& c : cases)
    {
        const auto r = readWhole (c.file, whole());
        ASSERT_TRUE (r.error.isEmpty()) << c.name << ": " << r.error;
        EXPECT_EQ (r.names, namesOf (c.names)) << c.name;
        EXPECT_EQ (r.channels, (int) r.names.size()) << c.name;
        EXPECT_EQ (r.frames, (juce::int64) rate) << c.name;
        EXPECT_TRUE (r.warnings.isEmpty()) << c.name << ": " << r.warnings.joinIntoString ("; ");
        expectTones (r, inOrder (r.channels), c.name);
    }
}

// A WAV of plain PCM names no positions: FFmpeg's usual layout for the count is taken, and said.
// A count with none keeps the channels' order for their names.
TEST (RenderChannels, ChannelsWithoutPositionsAreTakenInTheUsualLayoutAndSaidSo)
{
    Folder folder;
    const auto six = writeWavWithoutPositions (folder / "six.wav", 6);
    const auto nine = writeWavWithoutPositions (folder / "nine.wav", 9);

    // What the file holds, as ffmpeg sees it: six channels, no layout.
    juce::String said;
    ASSERT_TRUE (runTool ({ "ffprobe", "-v", "error", "-show_entries", "stream=channels,channel_layout", "-of", "compact", six.getFullPathName() }, said)) << said;
    ASSERT_TRUE (said.contains ("channels=6|channel_layout=unknown")) << said;

    struct Case
    {
        const char* name;
        juce::File file;
        InputChoice choice;
        const char* names;
        std::vector<int> written; // the file's channels read, from 0
        const char* warning; // the first; "" for none
    };

    InputChoice pair = whole();
    pair.channels = std::array { 3, 4 };
    InputChoice named = whole();
    named.layout = "5.1(side)";

    const std::vector<Case> cases {
        { "six channels", six, whole(), "L R C LFE Ls Rs", inOrder (6), "the file names no channel positions; its 6 channels are taken as 5.1: L, R, C, LFE, Ls, Rs" },
        { "two of them", six, pair, "C LFE", { 2, 3 }, "the file names no channel positions; its 6 channels are taken as 5.1: L, R, C, LFE, Ls, Rs" },
        { "--layout names them", six, named, "L R C LFE Ls Rs", inOrder (6), "" },
        { "nine channels", nine, whole(), "Ch1 Ch2 Ch3 Ch4 Ch5 Ch6 Ch7 Ch8 Ch9", inOrder (9), "the file names no channel positions; its 9 channels have no usual layout and are named by their order: Ch1, Ch2, Ch3, Ch4, Ch5, Ch6, Ch7, Ch8, Ch9" },
    };

    for (const auto& c : cases)
    {
        const auto r = readWhole (c.file, c.choice);
        ASSERT_TRUE (r.error.isEmpty()) << c.name << ": " << r.error;
        EXPECT_EQ (r.names, namesOf (c.names)) << c.name;
        EXPECT_EQ (r.warnings.isEmpty() ? juce::String() : r.warnings[0], c.warning) << c.name << ": " << r.warnings.joinIntoString ("; ");
        expectTones (r, c.written, c.name);
    }
}

// Without the switch a stream of more than two channels is refused as ever, and with it one of
// more than a programme's 16; --channels still picks two, and --layout must fit the stream.
TEST (RenderChannels, WhatAStreamOfManyChannelsIsRefusedFor)
{
    Folder folder;
    const auto six = writeTones (folder / "5.1.wav", 6, "5.1", { "-c:a", "pcm_s24le" });
    const auto seventeen = writeWavWithoutPositions (folder / "seventeen.wav", 17, 0.1);

    InputChoice pair;
    pair.channels = std::array { 5, 1 };
    InputChoice wrongLayout = whole();
    wrongLayout.layout = "7.1";

    const std::vector<std::tuple<const char*, juce::File, InputChoice, const char*>> refusals {
        { "six channels, not asked for whole", six, InputChoice {}, "has 6 channels; choose the two to analyse as left and right with --channels A,B (counting from 1, such as --channels 1,2)" },
        { "seventeen channels", seventeen, whole(), "has 17 channels, more than the 16 a programme is read with; choose two of them with --channels A,B" },
        { "a layout of eight channels", six, wrongLayout, "--layout 7.1 names 8 channels, and the stream has 6" },
    };

    for (const auto& [name, file, choice, reason] : refusals)
    {
        const auto r = readWhole (file, choice);
        EXPECT_TRUE (r.error.startsWith (reason)) << name << ": " << r.error;
    }

    const auto two = readWhole (six, pair);
    ASSERT_TRUE (two.error.isEmpty()) << two.error;
    EXPECT_EQ (two.names, namesOf ("Ls L"));
    expectTones (two, { 4, 0 }, "channels 5 and 1");
}

// Six mono streams read side by side as one 5.1 programme, each in its place: in a MOV, whose
// tracks name their positions; in an MXF, whose tracks do not, by --layout or else the usual
// layout for six, said; in the order --streams lists them; and through a pipe.
TEST (RenderChannels, MonoStreamsAreReadAsTheChannelsOfOneProgramme)
{
    Folder folder;
    const auto mov = writeSixMonoStreams (folder / "six tracks.mov");
    const auto mxf = writeSixMonoStreams (folder / "six tracks.mxf");
    const auto assumed = "without --layout, the 6 streams are taken as 5.1: L, R, C, LFE, Ls, Rs";

    struct Case
    {
        const char* name;
        juce::File file;
        InputChoice choice;
        const char* names;
        std::vector<int> written;
        const char* warning;
    };

    const std::vector<Case> cases {
        { "MOV, its tracks' positions", mov, streams ({ 1, 2, 3, 4, 5, 6 }), "L R C LFE Ls Rs", inOrder (6), "" },
        { "MXF, --layout 5.1", mxf, streams ({ 1, 2, 3, 4, 5, 6 }, "5.1"), "L R C LFE Ls Rs", inOrder (6), "" },
        { "MXF, --layout 5.1(side)", mxf, streams ({ 1, 2, 3, 4, 5, 6 }, "5.1(side)"), "L R C LFE Ls Rs", inOrder (6), "" },
        { "MXF, no layout", mxf, streams ({ 1, 2, 3, 4, 5, 6 }), "L R C LFE Ls Rs", inOrder (6), assumed },
        { "MXF, the streams backwards", mxf, streams ({ 6, 5, 4, 3, 2, 1 }), "L R C LFE Ls Rs", { 5, 4, 3, 2, 1, 0 }, assumed },
        { "MOV, two of them as stereo", mov, streams ({ 3, 6 }, "stereo"), "L R", { 2, 5 }, "the file holds 6 audio streams, of which streams 3 and 6 are read as one programme" },
    };

    for (const auto& c : cases)
    {
        const auto r = readWhole (c.file, c.choice);
        ASSERT_TRUE (r.error.isEmpty()) << c.name << ": " << r.error;
        EXPECT_EQ (r.names, namesOf (c.names)) << c.name;
        EXPECT_EQ (r.frames, (juce::int64) rate) << c.name;
        EXPECT_FALSE (r.damage) << c.name << ": " << r.damage->what;
        expectTones (r, c.written, c.name);

        if (*c.warning == 0)
            EXPECT_TRUE (r.warnings.isEmpty()) << c.name << ": " << r.warnings.joinIntoString ("; ");
        else
            EXPECT_TRUE (anyContains (r.warnings, c.warning)) << c.name << ": " << r.warnings.joinIntoString ("; ");
    }

    // A pipe is read front to back by one demuxer for every stream (a MOV on a pipe needs its
    // index first, as for one stream).
    const auto mkv = folder / "six tracks.mkv";
    juce::String said;
    ASSERT_TRUE (runTool ({ "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", mov.getFullPathName(), "-map", "0", "-c", "copy", mkv.getFullPathName() }, said)) << said;

    for (const auto& file : { mxf, mkv })
    {
        ASSERT_TRUE (runTool ({ "sh", "-c", "cat '" + file.getFullPathName() + "' | '" QVSCOPE_RENDER "' - --streams 3,6 --json -o '" + (folder / "piped.png").getFullPathName() + "' > '" + (folder / "piped.json").getFullPathName() + "'" }, said))
            << file.getFileName() << ": " << said;
        const auto json = juce::JSON::parse ((folder / "piped.json").loadFileAsString());
        EXPECT_NEAR (number (json, "peak_dbfs.0"), juce::Decibels::gainToDecibels (levelOf (2)), 0.01) << file.getFileName();
        EXPECT_NEAR (number (json, "peak_dbfs.1"), juce::Decibels::gainToDecibels (levelOf (5)), 0.01) << file.getFileName();
        EXPECT_EQ (number (json, "file.frames"), rate) << file.getFileName();
    }
}

// Streams that cannot be one programme are refused with the streams named; one that ends early
// ends the programme, and the rest of the others is reported missing.
TEST (RenderChannels, StreamsThatDoNotMakeOneProgrammeAreNamed)
{
    Folder folder;
    const auto six = writeSixMonoStreams (folder / "six.mov");
    const auto slower = writeSixMonoStreams (folder / "44.1 kHz fourth.mov", 4, "aresample=44100");
    const auto stereo = writeSixMonoStreams (folder / "stereo third.mov", 3, "pan=stereo|c0=c0|c1=c0");
    const auto shorter = writeSixMonoStreams (folder / "short fourth.mov", 4, "atrim=end=0.5");

    InputChoice withChannels = streams ({ 1, 2 });
    withChannels.channels = std::array { 1, 2 };

    const std::vector<std::tuple<const char*, juce::File, InputChoice, const char*>> refusals {
        { "different rates", slower, streams ({ 1, 2, 3, 4, 5, 6 }), "streams 1 and 4 differ: 48000 Hz and 44100 Hz" },
        { "a stereo stream", stereo, streams ({ 1, 2, 3, 4, 5, 6 }), "stream 3 is stereo, not mono: --streams takes mono streams" },
        { "a layout of the wrong count", six, streams ({ 1, 2, 3, 4, 5, 6 }, "7.1"), "--layout 7.1 names 8 channels, and --streams takes 6" },
        { "an unknown layout", six, streams ({ 1, 2 }, "5.2"), "--layout: no channel layout is named '5.2'" },
        { "a stream past the last", six, streams ({ 5, 6, 7 }), "has 6 audio streams; --streams 5 to 7 asks for the 7th" },
        { "a stream twice", six, streams ({ 1, 2, 1 }), "--streams asks for stream 1 twice" },
        { "with --channels", six, withChannels, "--channels picks channels of one stream; --streams takes whole mono streams" },
    };

    for (const auto& [name, file, choice, reason] : refusals)
    {
        const auto r = readWhole (file, choice);
        EXPECT_TRUE (r.error.startsWith (reason)) << name << ": " << r.error;
    }

    const auto r = readWhole (shorter, streams ({ 1, 2, 3, 4, 5, 6 }));
    ASSERT_TRUE (r.error.isEmpty()) << r.error;
    EXPECT_EQ (r.frames, (juce::int64) rate / 2);
    ASSERT_TRUE (r.damage);
    EXPECT_EQ (r.damage->what, "streams 1 and 4 end apart, at 1.00 s and 0.50 s");
    ASSERT_TRUE (r.damage->seconds);
    EXPECT_NEAR (*r.damage->seconds, 0.5, 1.0e-6);
    EXPECT_TRUE (anyContains (r.warnings, "streams 1 and 4 end apart, at 1.00 s and 0.50 s; the programme ends with the shorter")) << r.warnings.joinIntoString ("; ");
    expectTones (r, inOrder (6), "the programme up to the shorter's end");
}

// The renderer reads a surround programme but analyses two channels at most, as before: a file
// of six channels, or six streams, are analysed as a programme, and --channels takes two of it.
// The options that cannot go together are usage errors.
TEST (RenderChannels, TheRendererAnalysesAProgrammeOrTheTwoChannelsChosen)
{
    Folder folder;
    const auto wav = writeTones (folder / "5.1.wav", 6, "5.1", { "-c:a", "pcm_s24le" }).getFullPathName();
    const auto mov = writeSixMonoStreams (folder / "six.mov").getFullPathName();
    const auto out = (folder / "out").getFullPathName();

    const std::vector<std::tuple<std::vector<juce::String>, int, const char*>> runs {
        { { wav }, 0, "WAV, 48000 Hz, 6 channels (L R C LFE Ls Rs)" },
        { { wav, "--channels", "1,2" }, 0, "WAV, channels 1 and 2 of 6" },
        { { mov, "--streams", "1-6" }, 0, "6 channels (L R C LFE Ls Rs)" },
        { { mov, "--streams", "1-6", "--layout", "5.1" }, 0, "6 channels (L R C LFE Ls Rs)" },
        { { mov, "--streams", "1,2", "--layout=stereo" }, 0, "MOV" },
        { { mov, "--streams", "1-6", "--channels", "1,2" }, 2, "--streams and --channels cannot be given together" },
        { { mov, "--stream", "2", "--streams", "1,2" }, 2, "--streams and --stream cannot be given together" },
        { { mov, "--streams", "1-6", "--layout", "7.1" }, 2, "--layout 7.1 names 8 channels, and --streams takes 6 streams" },
        { { mov, "--layout", "5.2" }, 2, "--layout: no channel layout is named '5.2'" },
        { { mov, "--streams", "1,1" }, 2, "--streams names stream 1 twice" },
        { { mov, "--streams", "1-17" }, 2, "--streams takes at most 16 streams" },
    };

    for (const auto& [args, status, said] : runs)
    {
        auto withOutput = args;
        withOutput.insert (withOutput.end(), { "-o", out });
        const auto run = render (withOutput);
        EXPECT_EQ (run.status, status) << said << ": " << run.err;
        EXPECT_TRUE (contains (status == 0 ? run.out : run.err, said)) << said << ": " << run.out << run.err;
    }

    for (const auto* wrong : { "0", "x", "3-1", "1,", "1-" })
    {
        const auto run = render ({ mov, "--streams", wrong });
        EXPECT_EQ (run.status, 2) << wrong;
        EXPECT_TRUE (contains (run.err, "--streams wants audio streams counted from 1, as a range or a list")) << wrong << ": " << run.err;
    }

    // Two of the streams as a stereo programme are measured as such: the levels of the third and
    // the sixth tone.
    const auto json = render ({ mov, "--streams", "3,6", "--json", "-o", out }).json();
    EXPECT_NEAR (number (json, "peak_dbfs.0"), juce::Decibels::gainToDecibels (levelOf (2)), 0.01);
    EXPECT_NEAR (number (json, "peak_dbfs.1"), juce::Decibels::gainToDecibels (levelOf (5)), 0.01);
}
