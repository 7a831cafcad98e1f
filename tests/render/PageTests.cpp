// The run's page (--html), made by the whole tool from files with known verdicts: the order of
// its cards, its counts, the specification and limits, the figures of the JSON report, file
// names that are not text a page could hold as they are, and nothing fetched from elsewhere.
// tests/render/page_in_chromium.py shows it in a browser.

#include "RenderTestSupport.h"
#include "report/Page.h"
#include "report/Timeline.h"
#include "run/CommandLine.h"

#include <filesystem>

using namespace rendertest;

namespace
{
// -23 LUFS with its true peak at -23 dBTP, within EBU R 128; or at 0.9, far too loud.
juce::File writeSine (const juce::File& file, bool tooLoud)
{
    const auto amplitude = tooLoud ? 0.9 : std::pow (10.0, -23.0 / 20.0);
    return writeFloatWav (file, stereo (2.0, [amplitude] (double t)
                                        {
                                            const auto s = amplitude * std::sin (twoPi * 1000.0 * t);
                                            return std::pair { s, s }; }));
}

const std::string dataUri = "data:image/png;base64,";

// The pictures a page holds as data: URIs, decoded, and the page without them, short enough for
// a message.
std::pair<std::vector<juce::Image>, std::string> picturesIn (std::string html)
{
    std::vector<juce::Image> pictures;

    for (auto at = html.find (dataUri); at != std::string::npos; at = html.find (dataUri, at + 1))
    {
        const auto data = at + dataUri.size(), end = html.find ('"', data);
        juce::MemoryOutputStream png;
        EXPECT_TRUE (juce::Base64::convertFromBase64 (png, html.substr (data, end - data)));
        pictures.push_back (juce::ImageFileFormat::loadFrom (png.getData(), png.getDataSize()));
        html.erase (data, end - data);
    }

    return { pictures, html };
}

struct Card
{
    std::string verdict; // the card's class: pass, fail, error or none
    std::string name; // as the page writes it, escaped
    std::string html; // without its pictures' data
    std::vector<juce::Image> pictures;
};

// The cards of a page, in its order.
std::vector<Card> cardsOf (const std::string& page)
{
    static const std::string start = "<section class=\"file ", nameStart = "<span class=\"name\">";
    std::vector<Card> cards;

    for (auto at = page.find (start); at != std::string::npos; at = page.find (start, at + 1))
    {
        auto [pictures, html] = picturesIn (page.substr (at, page.find ("</section>", at) - at));
        const auto verdict = html.substr (start.size(), html.find ('"', start.size()) - start.size());
        const auto name = html.find (nameStart) + nameStart.size();
        cards.push_back ({ verdict, html.substr (name, html.find ("</span>", name) - name), html, pictures });
    }

    return cards;
}

} // namespace

TEST (RenderPage, FailedFilesComeFirstUnderTheSpecificationLimitsAndCounts)
{
    Folder folder;
    const auto page = folder / "run.html";
    const std::vector<juce::File> inputs { writeSine (folder / "good.wav", false), writeSine (folder / "loud.wav", true), folder / "missing.wav", writeSine (folder / "also good.wav", false), writeSine (folder / "also loud.wav", true) };

    std::vector<juce::String> args { "--json", "--html", page.getFullPathName(), "-o", folder.dir.getFullPathName(), "--spec", "ebu-r128", "--max-mono-loss", "3" };
    for (const auto& input : inputs)
        args.push_back (input.getFullPathName());

    const auto run = render (args);
    EXPECT_EQ (run.status, 1) << run.err;
    const auto html = readText (page);

    // Each group in the inputs' order.
    const auto cards = cardsOf (html);
    const std::vector<std::pair<std::string, int>> expected { { "fail", 1 }, { "fail", 4 }, { "error", 2 }, { "pass", 0 }, { "pass", 3 } };
    ASSERT_EQ (cards.size(), expected.size()) << html;

    for (size_t i = 0; i < cards.size(); ++i)
    {
        EXPECT_EQ (cards[i].verdict, expected[i].first) << i;
        EXPECT_EQ (cards[i].name, inputs[(size_t) expected[i].second].getFullPathName().toStdString()) << i;
    }

    EXPECT_TRUE (contains (html, "<span class=\"pass lit\">2 passed</span><span class=\"fail lit\">2 failed</span><span class=\"error lit\">1 could not be read</span>")) << html;
    EXPECT_TRUE (contains (html, "Specification <strong>ebu-r128</strong>: EBU R 128, programmes"));

    for (const auto* limit : { "<th>integrated loudness</th><td>-23+-0.5 LUFS</td>", "<th>true peak</th><td>at most -1 dBTP</td>", "<th>loss in the fold to mono</th><td>at most 3 LU</td>" })
        EXPECT_TRUE (contains (html, limit)) << limit;

    // The reasons and figures are the JSON report's, the error the one said on standard error.
    const auto lines = juce::StringArray::fromLines (juce::String (run.out).trim());
    ASSERT_EQ (lines.size(), 5);
    const auto loud = juce::JSON::parse (lines[1]), good = juce::JSON::parse (lines[0]);

    for (const auto& reason : *loud["verdict"]["reasons"].getArray())
        EXPECT_TRUE (contains (cards[0].html, "<li>" + reason.toString() + "</li>")) << reason.toString().toStdString();

    EXPECT_TRUE (contains (cards[3].html, "<dd>" + juce::String (number (good, "loudness.integrated_lufs"), 2) + " LUFS</dd>")) << cards[3].html;
    EXPECT_TRUE (contains (cards[0].html, "<dd>L " + juce::String (number (loud, "loudness.true_peak_dbtp.0"), 2) + " dBTP, R ")) << cards[0].html;
    EXPECT_TRUE (contains (cards[2].html, "<li>no such file</li>")) << cards[2].html;

    // Every file read has its timeline, whether --timeline was asked for or not.
    for (const auto& card : cards)
    {
        ASSERT_EQ (card.pictures.size(), card.verdict == "error" ? 0u : 1u) << card.name;

        for (const auto& picture : card.pictures)
            EXPECT_EQ (picture.getBounds(), juce::Rectangle<int> (timeline::width, timeline::height)) << card.name;
    }
}

TEST (RenderPage, WithoutLimitsTheFilesAreMeasuredNotJudged)
{
    Folder folder;
    const auto page = folder / "run.html";
    const auto run = render ({ writeSine (folder / "loud.wav", true).getFullPathName(), (folder / "missing.wav").getFullPathName(), "--html", page.getFullPathName() });
    EXPECT_EQ (run.status, 1);
    const auto html = readText (page);

    for (const auto* said : { "No specification", "No limits: the files are measured, not judged.", "<span>1 file measured</span><span class=\"error lit\">1 could not be read</span>" })
        EXPECT_TRUE (contains (html, said)) << said << "\n"
                                            << html;

    const auto cards = cardsOf (html);
    ASSERT_EQ (cards.size(), 2u);
    EXPECT_EQ (cards[0].verdict, "error");
    EXPECT_EQ (cards[1].verdict, "none");
    EXPECT_TRUE (contains (cards[1].html, "NOT JUDGED"));
}

// A limit of the command line that the page left out would judge files by what the page does
// not show.
TEST (RenderPage, EveryLimitIsShownAsItWasWritten)
{
    for (const auto& option : commandline::optionTable())
    {
        if (option.section != commandline::OptionSpec::Section::limits || std::string (option.name) == "--spec")
            continue;

        const auto html = page::html (commandline::parse (std::vector<std::string> { "mix.wav", option.name, option.example }), {});
        const auto row = html.find ("<tr>");
        ASSERT_NE (row, std::string::npos) << option.name << " is not shown";
        EXPECT_EQ (html.find ("<tr>", row + 1), std::string::npos) << option.name;
        EXPECT_TRUE (contains (html.substr (row, html.find ("</tr>", row) - row), option.example)) << option.name;
    }
}

// A name is text on the page, never markup, and bytes that are not UTF-8 are shown as \xHH, as
// the text report shows them, so that the page stays UTF-8.
TEST (RenderPage, FileNamesAreShownAsTextWhateverTheyHold)
{
    Folder folder;
    const auto dir = std::filesystem::path (folder.dir.getFullPathName().toStdString());
    const auto page = dir / "run.html";

    struct Case
    {
        std::string name; // its bytes
        std::string shown;
    };

    const std::vector<Case> cases {
        { "<b>&\"x'.wav", "&lt;b&gt;&amp;&quot;x&#39;.wav" },
        { "caf\xe9.wav", "caf\\xe9.wav" }, // "café" in Latin-1
    };

    std::vector<std::string> args { "--html", page.native(), "--timeline", (dir / "timelines").native(), "--max-true-peak", "-1" };

    for (const auto& c : cases)
    {
        std::filesystem::rename (writeSine (folder / "sine.wav", false).getFullPathName().toStdString(), dir / c.name);
        args.push_back ((dir / c.name).native());
    }

    std::ostringstream out, err;
    ASSERT_EQ (runRenderer (args, out, err, false), 0) << err.str();
    const auto html = readText (juce::File (page.native()));
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (html.c_str(), (int) html.size()));
    EXPECT_FALSE (contains (html, "<b>")) << "a name was taken as markup";

    const auto cards = cardsOf (html);
    ASSERT_EQ (cards.size(), cases.size());

    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ (cards[i].name, dir.native() + "/" + cases[i].shown);
}

TEST (RenderPage, ThePageHoldsEverythingItShowsAndNeedsNothingElse)
{
    Folder folder;
    const auto page = folder / "run.html";
    const auto run = render ({ writeSine (folder / "good.wav", false).getFullPathName(), "--html", page.getFullPathName(), "--spec", "streaming" });
    EXPECT_EQ (run.status, 3);
    const auto [pictures, html] = picturesIn (readText (page));

    EXPECT_EQ (html.rfind ("<!DOCTYPE html>\n", 0), 0u);
    EXPECT_TRUE (contains (html, "<meta charset=\"utf-8\">"));
    EXPECT_EQ (pictures.size(), 1u);

    // The pictures are the only sources, and are data; without them, nothing names a place.
    for (auto at = html.find ("src="); at != std::string::npos; at = html.find ("src=", at + 1))
        EXPECT_EQ (html.compare (at, 5 + dataUri.size(), "src=\"" + dataUri), 0) << html.substr (at, 40);

    for (const auto* fetches : { "<script", "<link", "href", "url(", "@import", "http:", "https:", "file:", "//" })
        EXPECT_FALSE (contains (html, fetches)) << fetches;
}

// A folder that is not there refuses the page before any file is analysed; a full disk shows only
// when the page is closed, after the files are reported.
TEST (RenderPage, APageThatCannotBeWrittenExitsOneAndSaysSo)
{
    Folder folder;
    const auto input = writeSine (folder / "good.wav", false).getFullPathName();
    const auto full = folder / "full.html";
    std::filesystem::create_symlink ("/dev/full", full.getFullPathName().toStdString());
    const auto nowhere = (folder / "no folder").getChildFile ("run.html").getFullPathName();

    struct Case
    {
        juce::String page;
        juce::String said;
        bool reported;
    };

    for (const auto& c : { Case { nowhere, "cannot write the page " + nowhere + ": No such file or directory", false },
                           Case { full.getFullPathName(), "the page " + full.getFullPathName() + " could not be written whole", true } })
    {
        const auto run = render ({ input, "--html", c.page });
        EXPECT_EQ (run.status, 1) << c.page;
        EXPECT_TRUE (contains (run.err, "qvscope-render: " + c.said)) << run.err;
        EXPECT_EQ (contains (run.out, input + ": WAV"), c.reported) << run.out;
    }
}
