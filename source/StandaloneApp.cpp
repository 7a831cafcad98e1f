// The standalone app: the framework's window and plug-in holder, started the way a scope wants on
// its first run. The framework's own app class cannot be changed (it is final), so this one takes
// its place and otherwise does what it does.

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <iostream>

namespace
{
// The manual page is made from this text, so it says everything a user can pass.
const char* const helpText = R"(Usage: qv-scope [OPTION]

Opens QV-Scope's window, a stereo analyser, on the machine's audio: the peak level of each
channel, the stereo image as a vectorscope and the phase correlation of its input, which it
passes through to its output unchanged, or summed to (L + R) / 2 on both channels while its
MONO button is on.

On its first start it takes JACK where a server is running (it never starts one), connected to
the server's first capture and playback ports, and listens; otherwise it opens ALSA's default
device with its input muted. Options > Audio/MIDI Settings picks another device, and its Mute
audio input box mutes or unmutes the input.

Options:
  -h, --help     show this help and exit
      --version  show the version and exit

Exit status:
  0  the window was closed, or the help or version was shown
  2  an unknown argument (nothing is opened)
)";

/** Answers the arguments that ask for text instead of the window. Returns the exit status when
    the app should stop without opening anything, and -1 when it should start. */
int answerCommandLine (const juce::StringArray& args)
{
    for (const auto& arg : args)
    {
        if (arg == "-h" || arg == "--help")
        {
            std::cout << helpText << std::flush;
            return 0;
        }

        if (arg == "--version")
        {
            std::cout << "qv-scope " JucePlugin_VersionString << std::endl;
            return 0;
        }
    }

    // A mistyped option would otherwise open the window and the sound card without a word.
    if (! args.isEmpty())
    {
        std::cerr << "qv-scope: unknown argument " << args[0] << "\n(qv-scope --help lists the options)" << std::endl;
        return 2;
    }

    return -1;
}

// The keys the plug-in holder keeps its device set-up and input muting under.
const juce::String audioSetupKey { "audioSetup" };
const juce::String muteInputKey { "shouldMuteInput" };

/** Scans a kind of device and returns whether it found any: for JACK, whether a server answered.
    The server is only asked, never started. */
bool findsDevices (juce::AudioIODeviceType& type)
{
    type.scanForDevices();
    return ! type.getDeviceNames (true).isEmpty() || ! type.getDeviceNames (false).isEmpty();
}

/** On a first start with a JACK server running, saves JACK with its default ports as the device
    set-up, so that the holder opens it: left to itself it takes the first kind of device that has
    any, and ALSA comes before JACK. Returns whether JACK was chosen. */
bool chooseJackOnFirstStart (juce::PropertySet& settings)
{
    // Where the framework picked the device by itself (ALSA's, say, on a start without JACK) the
    // set-up is saved empty: only a device the user chose, or this function, is kept.
    if (settings.getXmlValue (audioSetupKey) != nullptr)
        return false;

    std::unique_ptr<juce::AudioIODeviceType> jack (juce::AudioIODeviceType::createAudioIODeviceType_JACK());

    if (jack == nullptr || ! findsDevices (*jack))
        return false;

    const auto inputs = jack->getDeviceNames (true);
    const auto outputs = jack->getDeviceNames (false);

    // What the device manager writes for a chosen device, less the channels and rate: without
    // them it opens the default channels at the server's rate.
    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", jack->getTypeName());
    setup.setAttribute ("audioInputDeviceName", inputs[jack->getDefaultDeviceIndex (true)]);
    setup.setAttribute ("audioOutputDeviceName", outputs[jack->getDefaultDeviceIndex (false)]);
    settings.setValue (audioSetupKey, &setup);
    return true;
}

/** Whether a saved set-up names JACK while no server answers, so that the holder will open
    another kind of device. */
bool namesJackWithoutAServer (const juce::XmlElement& setup)
{
    std::unique_ptr<juce::AudioIODeviceType> jack (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
    return jack != nullptr && setup.getStringAttribute ("deviceType") == jack->getTypeName() && ! findsDevices (*jack);
}

/** Whether the device open is the one a saved set-up names, its kind and its input and output
    read as the device manager reads them. */
bool isOpenAsSaved (const juce::XmlElement& setup, juce::AudioDeviceManager& devices)
{
    const auto open = devices.getAudioDeviceSetup();
    const auto bothWays = setup.getStringAttribute ("audioDeviceName");
    const auto input = bothWays.isNotEmpty() ? bothWays : setup.getStringAttribute ("audioInputDeviceName");
    const auto output = bothWays.isNotEmpty() ? bothWays : setup.getStringAttribute ("audioOutputDeviceName");

    return devices.getCurrentAudioDevice() != nullptr
           && devices.getCurrentAudioDeviceType() == setup.getStringAttribute ("deviceType")
           && open.inputDeviceName == input && open.outputDeviceName == output;
}

class StandaloneApp final : public juce::JUCEApplication
{
public:
    StandaloneApp()
    {
        // The framework's file and folder, so that the settings of earlier versions still apply.
        juce::PropertiesFile::Options options;
        options.applicationName = juce::CharPointer_UTF8 (JucePlugin_Name);
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        appProperties.setStorageParameters (options);
    }

    const juce::String getApplicationName() override { return juce::CharPointer_UTF8 (JucePlugin_Name); }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String&) override
    {
        // Before anything touches the display, the settings or a device, so that the help and
        // the version print on a machine without either.
        if (const auto status = answerCommandLine (getCommandLineParameterArray()); status >= 0)
        {
            setApplicationReturnValue (status);
            quit();
            return;
        }

        auto& settings = *appProperties.getUserSettings();

        // The holder mutes the input until the user unticks it, against a loop from a microphone
        // to speakers; muted, a new user's scope shows nothing. Under JACK the app is started to
        // watch what its user connects to it, and every connection (the server's first capture and
        // playback ports, which it takes on opening, included) shows in any patchbay and is undone
        // there, so it starts listening. ALSA hands it the sound card's own input and output with
        // no such view, so there the guard stays. The holder saves the muting on every quit, chosen
        // or not, so only a saved device set-up marks a user's choice: once there is one, both stay,
        // and an unmuted input is unmuted for that device alone.
        if (chooseJackOnFirstStart (settings))
            settings.setValue (muteInputKey, false);

        startedFor = settings.getXmlValue (audioSetupKey);
        const auto listening = startedFor != nullptr && ! settings.getBoolValue (muteInputKey, true);

        // Where the saved device is a JACK server that is not running, the holder falls back to
        // ALSA's default device, a sound card's microphone and speakers perhaps. It reads the
        // muting before it opens a device, so the guard goes in first.
        if (listening && namesJackWithoutAServer (*startedFor))
        {
            settings.setValue (muteInputKey, true);
            mutedForAnotherDevice = true;
        }

        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            pluginHolder = createPluginHolder();
        }
        else
        {
            mainWindow = std::make_unique<juce::StandaloneFilterWindow> (getApplicationName(),
                                                                         juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                                                                         createPluginHolder());
            mainWindow->setVisible (true);
        }

        // Any other fallback (a server that went away after the question, a sound card unplugged)
        // is only seen once the device is open. The holder passes its muting to the audio thread
        // from the message loop, which has not run yet, so muting here still comes before the
        // first block that the input could reach the output in.
        if (listening && ! isOpenAsSaved (*startedFor, holder().deviceManager))
        {
            holder().getMuteInputValue().setValue (true);
            mutedForAnotherDevice = true;
        }
    }

    void shutdown() override
    {
        // The muting put in for a fallback is not the user's: unless they chose another device or
        // unmuted it, the saved device is kept with the muting chosen for it.
        const auto keepChosenMuting = mutedForAnotherDevice && holderExists()
                                      && static_cast<bool> (holder().getMuteInputValue().getValue())
                                      && isSavedAsStarted (holder().deviceManager);

        pluginHolder = nullptr;
        mainWindow = nullptr;

        if (keepChosenMuting)
            appProperties.getUserSettings()->setValue (muteInputKey, false);

        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (pluginHolder != nullptr)
            pluginHolder->savePluginState();

        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        // A dialog that is still open must close before the app can; ask again once it has.
        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay (100, []
                                         {
                                             if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                 app->systemRequestedQuit(); });
        }
        else
        {
            quit();
        }
    }

private:
    std::unique_ptr<juce::StandalonePluginHolder> createPluginHolder()
    {
        return std::make_unique<juce::StandalonePluginHolder> (appProperties.getUserSettings(), false);
    }

    bool holderExists() const { return pluginHolder != nullptr || mainWindow != nullptr; }
    juce::StandalonePluginHolder& holder() { return pluginHolder != nullptr ? *pluginHolder : *mainWindow->pluginHolder; }

    /** Whether the holder would save the device set-up that the app started with. */
    bool isSavedAsStarted (juce::AudioDeviceManager& devices) const
    {
        const auto toSave = devices.createStateXml();
        return toSave != nullptr && startedFor != nullptr && toSave->isEquivalentTo (startedFor.get(), true);
    }

    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::XmlElement> startedFor;
    bool mutedForAnotherDevice = false;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<juce::StandalonePluginHolder> pluginHolder;
};
} // namespace

JUCE_CREATE_APPLICATION_DEFINE (StandaloneApp)
