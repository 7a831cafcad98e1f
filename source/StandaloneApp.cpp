// The standalone app: the framework's window and plug-in holder, started the way a scope wants on
// its first run. The framework's own app class cannot be changed (it is final), so this one takes
// its place and otherwise does what it does.

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
// The keys the plug-in holder keeps its device set-up and input muting under.
const juce::String audioSetupKey { "audioSetup" };
const juce::String muteInputKey { "shouldMuteInput" };

/** On a first start with a JACK server running, saves JACK with its default ports as the device
    set-up, so that the holder opens it: left to itself it takes the first kind of device that has
    any, and ALSA comes before JACK. The server is only asked, never started. Returns the name of
    the device type chosen, or an empty string. */
juce::String chooseJackOnFirstStart (juce::PropertySet& settings)
{
    // Where the framework picked the device by itself (ALSA's, say, on a start without JACK) the
    // set-up is saved empty: only a device the user chose, or this function, is kept.
    if (settings.getXmlValue (audioSetupKey) != nullptr)
        return {};

    std::unique_ptr<juce::AudioIODeviceType> jack (juce::AudioIODeviceType::createAudioIODeviceType_JACK());

    if (jack == nullptr)
        return {};

    jack->scanForDevices();
    const auto inputs = jack->getDeviceNames (true);
    const auto outputs = jack->getDeviceNames (false);

    if (inputs.isEmpty() && outputs.isEmpty())
        return {};

    // What the device manager writes for a chosen device, less the channels and rate: without
    // them it opens the default channels at the server's rate.
    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", jack->getTypeName());
    setup.setAttribute ("audioInputDeviceName", inputs[jack->getDefaultDeviceIndex (true)]);
    setup.setAttribute ("audioOutputDeviceName", outputs[jack->getDefaultDeviceIndex (false)]);
    settings.setValue (audioSetupKey, &setup);
    return jack->getTypeName();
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
        auto& settings = *appProperties.getUserSettings();

        // The holder mutes the input until the user unticks it, against a loop from a microphone
        // to speakers; muted, a new user's scope shows nothing. Under JACK the app is started to
        // watch what its user connects to it, and every connection (the server's first capture and
        // playback ports, which it takes on opening, included) shows in any patchbay and is undone
        // there, so it starts listening. ALSA hands it the sound card's own input and output with
        // no such view, so there the guard stays. The holder saves the muting on every quit, chosen
        // or not, so only a saved device set-up marks a user's choice: once there is one, both stay.
        const auto chosenType = chooseJackOnFirstStart (settings);

        if (chosenType.isNotEmpty())
            settings.setValue (muteInputKey, false);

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

        // A server that went away between the question and the opening leaves the framework's
        // fallback, ALSA, which keeps its guard.
        auto& holder = pluginHolder != nullptr ? *pluginHolder : *mainWindow->pluginHolder;

        if (chosenType.isNotEmpty() && holder.deviceManager.getCurrentAudioDeviceType() != chosenType)
            holder.getMuteInputValue().setValue (true);
    }

    void shutdown() override
    {
        pluginHolder = nullptr;
        mainWindow = nullptr;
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

    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<juce::StandalonePluginHolder> pluginHolder;
};
} // namespace

JUCE_CREATE_APPLICATION_DEFINE (StandaloneApp)
