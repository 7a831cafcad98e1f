// Surround masters through the tool: the programme's loudness over every channel against
// ffmpeg's meter, each channel by its name, a dead surround, a surround pair that cancels in the
// downmix's fold, a downmix that clips where the programme does not (its figures against
// ffmpeg's own downmix), and an LFE that carries a full-range signal.

#include "RenderTestSupport.h"

using namespace rendertest;

namespace
{
// Tones far enough apart in frequency not to beat, as aevalsrc writes them.
const char* const music = "0.2*sin(2*PI*347*t)+0.15*sin(2*PI*1033*t)+0.1*sin(2*PI*4211*t)";

// A file of `seconds` made by ffmpeg's aevalsrc from one expression per channel, in the layout
// named.
juce::File made (const juce::File& file, const char* layout, const std::vector<juce::String>& channels, double seconds = 6.0, const char* codec = "pcm_s24le")
{
    const auto expressions = juce::StringArray (channels.data(), (int) channels.size()).joinIntoString ("|");
    juce::ChildProcess ffmpeg;
    EXPECT_TRUE (ffmpeg.start (juce::StringArray { "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "aevalsrc=exprs=" + expressions + ":c=" + layout + ":s=48000:d=" + juce::String (seconds), "-c:a", codec, file.getFullPathName() }))
        << "ffmpeg is missing: scripts/deps.sh installs it";
    const auto output = ffmpeg.readAllProcessOutput();
    EXPECT_EQ (ffmpeg.getExitCode(), 0u) << output;
    return file;
}

// BS.775's downmix as ffmpeg's pan filter makes it, for an independent reading of the downmix;
// FFmpeg's 5.1 has its surrounds as its back pair. In floating point, which does not clip.
const juce::String fivePointOneDownmix = "aformat=sample_fmts=dbl,pan=stereo|FL=FL+0.70710678*FC+0.70710678*BL|FR=FR+0.70710678*FC+0.70710678*BR";

double highest (const juce::var& list)
{
    auto top = -std::numeric_limits<double>::infinity();

    for (const auto& value : *list.getArray())
        if (! value.isVoid())
            top = std::max (top, (double) value);

    return top;
}
} // namespace

// A 5.1 and a 7.1 master are each measured as a programme: every channel by its name, the
// loudness over all of them as ffmpeg's meter weighs them, and the true peak of each; the
// downmix's loudness and true peak as ffmpeg reads its own BS.775 downmix.
TEST (RenderSurround, AProgrammeIsMeasuredOverEveryChannelByName)
{
    Folder folder;

    struct Case
    {
        const char* layout;
        const char* file;
        std::vector<juce::String> channels;
        std::vector<juce::String> names;
    };

    const auto tone = [] (double gain)
    { return juce::String (gain) + "*(" + music + ")"; };

    // The 7.1 back pair is silent, where ffmpeg's meter and BS.1770 weigh it alike.
    const std::vector<Case> cases {
        { "5.1", "master.wav", { tone (1.0), tone (0.5), tone (0.7), "0.5*sin(2*PI*40*t)", tone (0.3), tone (0.25) }, { "L", "R", "C", "LFE", "Ls", "Rs" } },
        { "7.1", "master.flac", { tone (1.0), tone (0.5), tone (0.7), "0.5*sin(2*PI*40*t)", "0", "0", tone (0.3), tone (0.25) }, { "L", "R", "C", "LFE", "Lb", "Rb", "Ls", "Rs" } },
    };

    for (const auto& c : cases)
    {
        const auto file = made (folder / c.file, c.layout, c.channels, 6.0, juce::String (c.file).endsWith (".flac") ? "flac" : "pcm_s24le");
        const auto run = render ({ file.getFullPathName(), "--json", "-o", (folder / "window.png").getFullPathName() });
        ASSERT_EQ (run.status, 0) << c.layout << run.err;
        const auto json = run.json();

        EXPECT_EQ ((int) json["file"]["channels"], (int) c.names.size()) << c.layout;
        juce::StringArray names;

        for (const auto& name : *json["file"]["channel_names"].getArray())
            names.add (name.toString());

        EXPECT_EQ (names, juce::StringArray (c.names.data(), (int) c.names.size())) << c.layout;

        const auto meter = ffmpegMeter ({ "-i", file.getFullPathName() });
        EXPECT_NEAR (number (json, "loudness.integrated_lufs"), meter.integrated, 0.05) << c.layout;
        EXPECT_NEAR (highest (json["loudness"]["true_peak_dbtp"]), meter.truePeak, 0.2) << c.layout;
        EXPECT_EQ (json["loudness"]["true_peak_dbtp"].size(), (int) c.names.size()) << c.layout;
        EXPECT_TRUE (json["channels"]["LFE"].isObject()) << c.layout;
        EXPECT_TRUE (json["loudness"]["mono_fold"].isVoid()) << c.layout;

        // The page lists the channels by name, with their peaks.
        const auto page = folder / "page.html";
        ASSERT_EQ (render ({ file.getFullPathName(), "--html", page.getFullPathName(), "-o", (folder / "window.png").getFullPathName() }).status, 0) << c.layout;
        const auto html = readText (page);
        EXPECT_TRUE (contains (html, "<table class=\"channels\">")) << c.layout;

        for (const auto& name : c.names)
            EXPECT_TRUE (contains (html, "<tr><th>" + name + "</th><td>")) << c.layout << " " << name;

        if (juce::String (c.layout) == "5.1")
        {
            const auto downmix = ffmpegMeter ({ "-i", file.getFullPathName() }, fivePointOneDownmix);
            EXPECT_NEAR (number (json, "downmix.integrated_lufs"), downmix.integrated, 0.05);
            EXPECT_NEAR (highest (json["downmix"]["true_peak_dbtp"]), downmix.truePeak, 0.2);
        }
    }
}

// What a delivery desk rejects a surround master for: a dead surround (under any limit), a
// surround pair in opposite polarity that the downmix's fold to mono cancels, and a downmix that
// clips although no channel of the programme comes near full scale.
TEST (RenderSurround, TheDownmixAndEachChannelAreJudged)
{
    Folder folder;
    const juce::String quiet = juce::String ("0.05*(") + music + ")";
    const juce::String loud = juce::String ("1.5*(") + music + ")";
    const juce::String inverted = juce::String ("-1.5*(") + music + ")";

    struct Case
    {
        const char* name;
        std::vector<juce::String> channels; // 5.1: L R C LFE Ls Rs
        std::vector<juce::String> limits;
        bool pass;
        juce::String reason; // a part of the reasons
    };

    const std::vector<Case> cases {
        { "dead surround", { quiet, quiet, quiet, "0", quiet, "0" }, { "--max-true-peak", "0" }, false, "dead channel: Rs is silent (under -90 dBFS) from start to end" },
        { "empty LFE", { quiet, quiet, quiet, "0", quiet, quiet }, { "--max-true-peak", "0" }, true, {} },
        { "surrounds cancel in mono", { quiet, quiet, "0", "0", loud, inverted }, { "--max-mono-loss", "3" }, false, "the fold to mono loses" },
        { "downmix clips", { loud, loud, loud, "0", loud, loud }, { "--max-true-peak", "0", "--max-downmix-true-peak", "-1" }, false, "downmix true peak" },
    };

    for (const auto& c : cases)
    {
        const auto file = made (folder / (juce::String (c.name) + ".wav"), "5.1", c.channels, 4.0);
        std::vector<juce::String> args { file.getFullPathName(), "--json", "-o", (folder / "window.png").getFullPathName() };
        args.insert (args.end(), c.limits.begin(), c.limits.end());
        const auto run = render (args);
        ASSERT_EQ (run.status, c.pass ? 0 : 3) << c.name << "\n"
                                               << run.out << run.err;
        const auto reasons = juce::JSON::toString (run.json()["verdict"]["reasons"]);
        EXPECT_TRUE (reasons.contains (c.reason)) << c.name << ": " << reasons;

        if (juce::String (c.name) == "downmix clips")
        {
            // No channel of the programme reaches the limit that the downmix breaks.
            EXPECT_LT (highest (run.json()["loudness"]["true_peak_dbtp"]), -3.0);
            EXPECT_FALSE (reasons.contains ("true peak") && ! reasons.contains ("downmix true peak")) << reasons;
            EXPECT_NEAR (highest (run.json()["downmix"]["true_peak_dbtp"]), ffmpegMeter ({ "-i", file.getFullPathName() }, fivePointOneDownmix).truePeak, 0.2);
        }
    }
}

// An LFE that carries a full-range signal is said; one that carries only its low band is not.
TEST (RenderSurround, AFullRangeLfeIsSaid)
{
    Folder folder;

    for (const auto& [lfe, large] : { std::pair { juce::String ("0.3*sin(2*PI*50*t)"), false }, std::pair { juce::String ("0.5*(") + music + ")", true } })
    {
        const auto file = made (folder / "lfe.wav", "5.1", { music, music, music, lfe, music, music }, 3.0);
        const auto run = render ({ file.getFullPathName(), "--json", "-o", (folder / "window.png").getFullPathName() });
        ASSERT_EQ (run.status, 0) << run.err;
        const auto share = number (run.json(), "channels.LFE.share_above_120_hz");
        EXPECT_EQ (share > 0.2, large) << lfe << ": " << share;
        EXPECT_EQ (juce::JSON::toString (run.json()["warnings"]).contains ("LFE carries"), large) << lfe;
    }
}
