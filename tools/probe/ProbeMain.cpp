// qvscope-probe: loads a QV-Scope.vst3 bundle as a host would, plays a short stereo test
// signal through it and prints what a host sees. Exits non-zero if the bundle does not load
// or does not behave.
//
//   qvscope-probe [path/to/QV-Scope.vst3]      (default: ~/.vst3/QV-Scope.vst3)

#include "Plugin.h"

#include "pluginterfaces/vst/vstspeaker.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace vst3host;

namespace
{
std::string flagsText (int32 flags)
{
    using Info = Steinberg::Vst::ParameterInfo;
    std::string text;
    auto add = [&] (bool on, const char* name)
    { if (on) text += (text.empty() ? "" : ", ") + std::string (name); };
    add ((flags & Info::kIsReadOnly) != 0, "read-only meter");
    add ((flags & Info::kCanAutomate) != 0, "automatable");
    add ((flags & Info::kIsBypass) != 0, "bypass");
    add ((flags & Info::kIsProgramChange) != 0, "program change");
    return text;
}

/** The meter values a host reads back once it has handed the component's state to the controller. */
void printMeters (Plugin& plugin, const char* heading)
{
    plugin.syncController();

    std::printf ("%s\n", heading);

    for (const auto& p : plugin.parameters())
        if ((p.flags & Steinberg::Vst::ParameterInfo::kIsReadOnly) != 0)
            std::printf ("  %-18s %s\n", p.title.c_str(), plugin.valueText (p.id, plugin.getParamNormalized (p.id)).c_str());
}
} // namespace

int main (int argc, char** argv)
{
    std::string bundle;

    if (argc > 1)
        bundle = argv[1];
    else if (const char* home = std::getenv ("HOME"))
        bundle = std::string (home) + "/.vst3/QV-Scope.vst3";

    std::printf ("Loading %s\n\n", bundle.c_str());

    Ptr<HostApplication> host (new HostApplication());
    Module module (bundle);

    if (! module.isLoaded())
    {
        std::fprintf (stderr, "qvscope-probe: %s\n", module.error().c_str());
        return 1;
    }

    const auto factory = module.factoryInfo();
    std::printf ("Factory: vendor \"%s\", url \"%s\", e-mail \"%s\", flags %d\n", factory.vendor.c_str(), factory.url.c_str(), factory.email.c_str(), factory.flags);

    for (const auto& c : module.classes())
        std::printf ("Class:   %-27s \"%s\" by %s, version %s, %s, sub-categories \"%s\"\n", c.category.c_str(), c.name.c_str(), c.vendor.c_str(), c.version.c_str(), c.sdkVersion.c_str(), c.subCategories.c_str());

    Plugin plugin (module, *host.get());

    if (! plugin.isValid())
    {
        std::fprintf (stderr, "qvscope-probe: the plug-in could not be instantiated\n");
        return 1;
    }

    std::printf ("\nBuses:   in \"%s\" %s, out \"%s\" %s; latency %u samples\n",
                 plugin.buses (Steinberg::Vst::kInput)[0].name.c_str(),
                 arrangementName (plugin.arrangement (Steinberg::Vst::kInput)).c_str(),
                 plugin.buses (Steinberg::Vst::kOutput)[0].name.c_str(),
                 arrangementName (plugin.arrangement (Steinberg::Vst::kOutput)).c_str(),
                 plugin.getProcessor()->getLatencySamples());

    std::printf ("\nParameters:\n");
    Steinberg::Vst::ParamID monoId = 0;

    for (const auto& p : plugin.parameters())
    {
        std::printf ("  %10u  %-18s %s\n", p.id, p.title.c_str(), flagsText (p.flags).c_str());
        if (p.title == "Mono")
            monoId = p.id;
    }

    // One second of a stereo test signal at 48 kHz: a 440 Hz tone, the right side a little
    // quieter and a little late, so both the level and the correlation have something to show.
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    if (! plugin.start (sampleRate, blockSize))
    {
        std::fprintf (stderr, "qvscope-probe: the plug-in refused to start processing\n");
        return 1;
    }

    printMeters (plugin, "\nMeters after prepare:");

    bool passedUnchanged = true;

    for (int start = 0; start < static_cast<int> (sampleRate); start += blockSize)
    {
        std::vector<std::vector<float>> block (2, std::vector<float> (blockSize));

        for (int i = 0; i < blockSize; ++i)
        {
            const double t = (start + i) / sampleRate;
            block[0][static_cast<size_t> (i)] = static_cast<float> (0.7 * std::sin (2.0 * M_PI * 440.0 * t));
            block[1][static_cast<size_t> (i)] = static_cast<float> (0.5 * std::sin (2.0 * M_PI * 440.0 * t - 0.6));
        }

        const auto input = block;
        plugin.process (block, blockSize);
        passedUnchanged = passedUnchanged && block == input;
    }

    printMeters (plugin, "\nMeters after one second of a 440 Hz stereo tone (right -3 dB, 34 degrees late):");
    std::printf ("\nAudio passed unchanged: %s\n", passedUnchanged ? "yes" : "NO");

    // Mono on: both channels carry the sum.
    ParameterChanges changes;
    changes.add (monoId, 1.0);
    std::vector<std::vector<float>> block { { 0.5f, 0.25f }, { -0.5f, 0.75f } };
    plugin.process (block, 2, &changes);
    const bool folded = block[0] == std::vector<float> { 0.0f, 0.5f } && block[1] == block[0];
    std::printf ("Mono folds both channels to (L + R) / 2: %s\n", folded ? "yes" : "NO");

    plugin.stop();
    return passedUnchanged && folded ? 0 : 1;
}
