// Loads the built QV-Scope.vst3 from disk through the VST3 interfaces and checks what a host
// sees of it before any audio: the factory, the classes, the parameters, the program, the buses
// and the layouts it takes, and the editor. HostProcessingTests.cpp plays audio through it.

#include "../../source/ui/Layout.h"
#include "HostTestSupport.h"

#include "pluginterfaces/vst/ivstunits.h"
#include "pluginterfaces/vst/vsttypes.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace hosttest;
using VstParam = Steinberg::Vst::ParameterInfo;

namespace
{
//==============================================================================
TEST_F (HostTest, FactoryDescribesOneEffectAndItsController)
{
    const auto info = module->factoryInfo();
    EXPECT_EQ (info.vendor, "Tessavik");
    EXPECT_EQ (info.url, "");
    EXPECT_EQ (info.email, "");
    // The factory reports Unicode class names and no other factory flags, with an empty URL and
    // email.
    EXPECT_EQ (info.flags, Steinberg::PFactoryInfo::kUnicode);

    // The effect and its controller. The framework also lists its VST2-migration class,
    // which declares no older plug-in to replace.
    auto classes = module->classes();
    ASSERT_GE (classes.size(), 2u);
    EXPECT_EQ (classes[0].category, "Audio Module Class");
    EXPECT_EQ (classes[1].category, "Component Controller Class");

    // Any class past the first two must be the framework's migration class; a build that lists
    // none still passes, since the loop then runs zero times.
    for (size_t i = 2; i < classes.size(); ++i)
        EXPECT_EQ (classes[i].category, "Plugin Compatibility Class");

    // Only the effect and its controller are checked further; the migration class carries other
    // fields.
    classes.resize (2);

    for (const auto& c : classes)
    {
        SCOPED_TRACE (c.category);
        EXPECT_EQ (c.name, "QV-Scope");
        EXPECT_EQ (c.vendor, "Tessavik");
        // The version is checked against the build's macro and against the literal, so the two
        // must agree and a version bump has to update both.
        EXPECT_EQ (c.version, QVSCOPE_VERSION);
        EXPECT_EQ (c.version, "1.0.2");
        EXPECT_EQ (c.subCategories, "Fx");
        EXPECT_EQ (c.sdkVersion, kVstVersionString);
        // Cardinality is the largest int32 value, and no class flags are set.
        EXPECT_EQ (c.cardinality, 0x7FFFFFFF);
        EXPECT_EQ (c.flags, 0u);
    }

    // The component names the controller class that the factory lists.
    Steinberg::TUID controllerId {};
    ASSERT_EQ (plugin->getComponent()->getControllerClassId (controllerId), Steinberg::kResultOk);
    // The component must name exactly the controller class the factory lists, byte for byte across
    // the whole TUID, so a host can build the pair from the factory.
    EXPECT_EQ (std::memcmp (controllerId, classes[1].cid, sizeof (controllerId)), 0);
    // The effect and the controller must have distinct class IDs, or a host could not tell them
    // apart in the factory.
    EXPECT_NE (std::memcmp (classes[0].cid, classes[1].cid, sizeof (controllerId)), 0);
}

TEST_F (HostTest, ParametersAreNineReadOnlyMetersMonoAndTheHostBypass)
{
    // IDs are what hosts store automation and projects under: they must never change.
    struct Expected
    {
        const char* title;
        Steinberg::Vst::ParamID id;
        int32_t flags;
        int32_t steps;
    };
    const Expected expected[] = {
        { "Input L", 1706718961u, VstParam::kIsReadOnly, 0 },
        { "Input R", 1374341234u, VstParam::kIsReadOnly, 0 },
        { "Vector X", 337790837u, VstParam::kIsReadOnly, 0 },
        { "Vector Y", 337790838u, VstParam::kIsReadOnly, 0 },
        { "Phase", 106629499u, VstParam::kIsReadOnly, 0 },
        { "Vector X Negative", 1257468618u, VstParam::kIsReadOnly, 0 },
        { "Vector Y Negative", 1597497803u, VstParam::kIsReadOnly, 0 },
        { "Phase Negative", 1524944592u, VstParam::kIsReadOnly, 0 },
        { "DSP Meter Marker", 692801698u, VstParam::kIsReadOnly, 0 },
        { "Mono", 3357411u, VstParam::kCanAutomate, 1 },
        { "Bypass", 0u, VstParam::kCanAutomate | VstParam::kIsBypass, 1 },
    };

    const auto params = plugin->parameters();
    // Parameters are compared by index, so the count and the order here must match the plug-in's
    // own order exactly.
    ASSERT_EQ (params.size(), std::size (expected));

    for (size_t i = 0; i < params.size(); ++i)
    {
        SCOPED_TRACE (expected[i].title);
        EXPECT_EQ (params[i].title, expected[i].title);
        // An expected ID of zero skips the ID check, so only Bypass's ID is not pinned by this
        // test.
        if (expected[i].id != 0)
        {
            EXPECT_EQ (params[i].id, expected[i].id);
        }
        EXPECT_EQ (params[i].flags, expected[i].flags);
        EXPECT_EQ (params[i].stepCount, expected[i].steps);
        EXPECT_EQ (params[i].units, "");
        // Every parameter, including the meters, defaults to zero and reads zero on a fresh
        // instance.
        EXPECT_EQ (params[i].defaultValue, 0.0);
        EXPECT_EQ (plugin->getParamNormalized (params[i].id), 0.0);
    }

    // The text a host shows for Phase has seven decimals: 0.25 formats as "0.2500000".
    EXPECT_EQ (plugin->valueText (idOf ("Phase"), 0.25), "0.2500000");
}

TEST_F (HostTest, OneNamedProgramAndNoProgramParameter)
{
    // Program lists are only reachable through IUnitInfo on the controller; a null query fails the
    // test here.
    auto units = Ptr<Steinberg::Vst::IUnitInfo>::query (plugin->getController());
    ASSERT_TRUE (units);
    ASSERT_EQ (units->getProgramListCount(), 1);

    Steinberg::Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultOk);
    EXPECT_EQ (list.programCount, 1);

    Steinberg::Vst::String128 name {};
    ASSERT_EQ (units->getProgramName (list.id, 0, name), Steinberg::kResultOk);
    EXPECT_EQ (toUtf8 (name), "Default");

    // No parameter may be flagged as a program change, so a host shows the one program without a
    // parameter to switch it.
    for (const auto& p : plugin->parameters())
        EXPECT_EQ (p.flags & VstParam::kIsProgramChange, 0) << p.title;
}

TEST_F (HostTest, ReportsNoLatencyNoTailAndOnly32BitSamples)
{
    auto* processor = plugin->getProcessor();
    EXPECT_EQ (processor->getLatencySamples(), 0u);
    EXPECT_EQ (processor->getTailSamples(), Steinberg::Vst::kNoTail);
    EXPECT_EQ (processor->canProcessSampleSize (Steinberg::Vst::kSample32), Steinberg::kResultTrue);
    // 64-bit processing must be refused, so a host converts to 32-bit floats before each block.
    EXPECT_NE (processor->canProcessSampleSize (Steinberg::Vst::kSample64), Steinberg::kResultTrue);

    // No event buses in either direction: the plug-in takes and sends no note or MIDI events.
    EXPECT_EQ (plugin->getComponent()->getBusCount (Steinberg::Vst::kEvent, Steinberg::Vst::kInput), 0);
    EXPECT_EQ (plugin->getComponent()->getBusCount (Steinberg::Vst::kEvent, Steinberg::Vst::kOutput), 0);
}

//==============================================================================
TEST_F (HostTest, OneStereoInputAndOutputBus)
{
    const auto ins = plugin->buses (Steinberg::Vst::kInput);
    const auto outs = plugin->buses (Steinberg::Vst::kOutput);
    ASSERT_EQ (ins.size(), 1u);
    ASSERT_EQ (outs.size(), 1u);
    EXPECT_EQ (ins[0].name, "Input");
    EXPECT_EQ (outs[0].name, "Output");
    EXPECT_EQ (ins[0].channelCount, 2);
    EXPECT_EQ (outs[0].channelCount, 2);
    EXPECT_EQ (ins[0].busType, Steinberg::Vst::kMain);
    // The default layout is stereo on both sides, matching the two channels each bus reports.
    EXPECT_EQ (plugin->arrangement (Steinberg::Vst::kInput), SpeakerArr::kStereo);
    EXPECT_EQ (plugin->arrangement (Steinberg::Vst::kOutput), SpeakerArr::kStereo);
}

TEST_F (HostTest, AcceptsMonoAndStereoPairsOnly)
{
    using Arr = Steinberg::Vst::SpeakerArrangement;
    struct Case
    {
        std::vector<Arr> ins, outs;
        bool accepted;
    };
    const Case cases[] = {
        { { SpeakerArr::kStereo }, { SpeakerArr::kStereo }, true },
        { { SpeakerArr::kMono }, { SpeakerArr::kMono }, true },
        { { SpeakerArr::kMono }, { SpeakerArr::kStereo }, false },
        { { SpeakerArr::kStereo }, { SpeakerArr::kMono }, false },
        { {}, { SpeakerArr::kStereo }, false },
        { { SpeakerArr::kStereo }, { SpeakerArr::kEmpty }, false },
        { { SpeakerArr::kStereoSurround }, { SpeakerArr::kStereoSurround }, false },
        { { SpeakerArr::kStereoCenter }, { SpeakerArr::kStereoCenter }, false },
        { { SpeakerArr::k30Cine }, { SpeakerArr::k30Cine }, false },
        { { SpeakerArr::k51 }, { SpeakerArr::k51 }, false },
    };

    for (const auto& c : cases)
    {
        // An empty input list is traced as arrangement 0.
        SCOPED_TRACE (arrangementName (c.ins.empty() ? 0 : c.ins[0]) + " -> " + arrangementName (c.outs[0]));

        // Start from a known accepted layout, so a refusal shows as the layout staying put.
        ASSERT_EQ (plugin->setArrangement (SpeakerArr::kStereo, SpeakerArr::kStereo), Steinberg::kResultTrue);

        const auto result = plugin->setArrangements (c.ins, c.outs);
        // Each case's result must be exactly kResultTrue when accepted; any other result counts as
        // a refusal.
        EXPECT_EQ (result == Steinberg::kResultTrue, c.accepted);

        // A refusal leaves the plug-in on a layout it supports, which the host reads back.
        const auto in = plugin->arrangement (Steinberg::Vst::kInput);
        const auto out = plugin->arrangement (Steinberg::Vst::kOutput);
        if (c.accepted)
        {
            // The requested output is checked only on acceptance; after a refusal the plug-in may
            // keep stereo or choose mono.
            EXPECT_EQ (out, c.outs[0]);
        }
        // Input and output always stay equal, whether the request was taken or refused.
        EXPECT_EQ (in, out);
        EXPECT_TRUE (out == SpeakerArr::kStereo || out == SpeakerArr::kMono) << arrangementName (out);
    }
}

//==============================================================================
/** The window remembers its size in the user's settings; keep the test's settings apart. */
std::string useTemporarySettingsFolder()
{
    // The process ID in the folder name keeps concurrent test runs apart, and remove_all clears
    // what an earlier run with the same ID left.
    const auto folder = std::filesystem::temp_directory_path() / ("qvscope-host-test-" + std::to_string (::getpid()));
    std::filesystem::remove_all (folder);
    std::filesystem::create_directories (folder);
    ::setenv ("XDG_CONFIG_HOME", folder.c_str(), 1);
    return folder.string();
}

TEST_F (HostTest, EditorOpensResizesWithinItsLimitsClosesAndReopens)
{
    HostWindow window;
    // Without an X display no window can host the editor, so the test is skipped rather than
    // failed.
    if (! window.isOpen())
        GTEST_SKIP() << "no X display";

    const auto settings = useTemporarySettingsFolder();
    Ptr<RunLoop> loop (new RunLoop());
    Ptr<PlugFrame> frame (new PlugFrame (*loop.get()));

    struct Size
    {
        int width, height;
    };
    // The first opening uses the design size; the second expects 1500 x 966 because the first pass
    // resized to that and the settings file kept it.
    const Size opening[] = { { layout::designSize.width, layout::designSize.height }, { 1500, 966 } }; // the second opening remembers the first's size

    for (const auto& expected : opening)
    {
        SCOPED_TRACE (expected.width);
        // A new view is created on each pass, so the second size can only come from the saved
        // settings, not from a reused view.
        Ptr<Steinberg::IPlugView> view (plugin->getController()->createView (Steinberg::Vst::ViewType::kEditor));
        ASSERT_TRUE (view);
        EXPECT_EQ (view->isPlatformTypeSupported (Steinberg::kPlatformTypeX11EmbedWindowID), Steinberg::kResultTrue);
        EXPECT_EQ (view->setFrame (frame.get()), Steinberg::kResultOk);
        ASSERT_EQ (view->attached (window.handle(), Steinberg::kPlatformTypeX11EmbedWindowID), Steinberg::kResultOk);
        // Running the loop lets the view register its handlers and settle its first size before
        // they are checked.
        loop->runFor (300);
        EXPECT_GT (loop->numHandlers(), 0u) << "the view services its events on the host's run loop";

        Steinberg::ViewRect rect;
        ASSERT_EQ (view->getSize (&rect), Steinberg::kResultOk);
        EXPECT_EQ (rect.getWidth(), expected.width);
        EXPECT_EQ (rect.getHeight(), expected.height);
        EXPECT_EQ (view->canResize(), Steinberg::kResultTrue);

        // Sizes a host proposes are brought within 708 x 456 to 1888 x 1216 at 1180 : 760.
        struct Proposal
        {
            Size asked, given;
        };
        // 1500 x 966 already fits the ratio: 1500 * 760 / 1180 is about 966.1. 4000 x 3000 is
        // capped at the maximum and 200 x 100 raised to the minimum.
        const Proposal proposals[] = {
            { { 1500, 966 }, { 1500, 966 } },
            { { 4000, 3000 }, { 1888, 1216 } },
            { { 200, 100 }, { 708, 456 } },
        };

        for (const auto& p : proposals)
        {
            Steinberg::ViewRect proposed (0, 0, p.asked.width, p.asked.height);
            view->checkSizeConstraint (&proposed);
            // A tolerance of one pixel allows for rounding when the height is derived from the
            // width at the fixed ratio.
            EXPECT_NEAR (proposed.getWidth(), p.given.width, 1) << p.asked.width;
            EXPECT_NEAR (proposed.getHeight(), p.given.height, 1) << p.asked.width;
        }

        // The host resizes to an allowed size; the view follows.
        Steinberg::ViewRect resized (0, 0, 1500, 966);
        // The resize goes through onSize as a host would; the loop run afterwards lets the view
        // apply it before getSize reads it back.
        EXPECT_EQ (view->onSize (&resized), Steinberg::kResultOk);
        loop->runFor (200);
        ASSERT_EQ (view->getSize (&rect), Steinberg::kResultOk);
        EXPECT_EQ (rect.getWidth(), 1500);
        EXPECT_EQ (rect.getHeight(), 966);

        EXPECT_EQ (view->removed(), Steinberg::kResultOk);
        // The frame is cleared and the view released before the next pass, and the loop runs so
        // the old view's handlers leave the run loop.
        view->setFrame (nullptr);
        view = {};
        loop->runFor (100);
    }

    std::ifstream file (settings + "/Tessavik/QV-Scope.settings");
    const std::string text ((std::istreambuf_iterator<char> (file)), std::istreambuf_iterator<char>());
    // The saved width is checked as its raw attribute text in the settings file.
    EXPECT_NE (text.find ("name=\"editorWidth\" val=\"1500\""), std::string::npos) << text;

    // The folder is removed at the end; the environment variable is left set for the rest of the
    // process.
    std::filesystem::remove_all (settings);
}

} // namespace
