#pragma once

// A loaded bundle and one plug-in instance in it, driven through the VST3 interfaces only
// (no JUCE) the way a DAW drives it. The host test, the probe and the window benchmark use
// it, so what they check is what a host really sees.

#include "HostObjects.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <optional>
#include <string>
#include <vector>

namespace vst3host
{
//==============================================================================
struct FactoryInfo
{
    std::string vendor, url, email;
    int32 flags = 0;
};

struct ClassInfo
{
    TUID cid {};
    std::string category, name, subCategories, vendor, version, sdkVersion;
    int32 cardinality = 0;
    uint32 flags = 0;
};

struct ParameterInfo
{
    Vst::ParamID id = 0;
    std::string title, shortTitle, units;
    int32 stepCount = 0;
    double defaultValue = 0.0;
    int32 flags = 0;
};

struct BusInfo
{
    std::string name;
    int32 channelCount = 0;
    int32 busType = 0;
    uint32 flags = 0;
};

//==============================================================================
/** A loaded bundle: the shared library, its entry points and its factory. */
class Module
{
public:
    /** Loads bundlePath (a .vst3 folder); on failure, error() says why. */
    explicit Module (const std::string& bundlePath);
    ~Module();

    Module (const Module&) = delete;
    Module& operator= (const Module&) = delete;

    bool isLoaded() const { return bool (factory); }
    const std::string& error() const { return errorText; }

    FactoryInfo factoryInfo() const;
    std::vector<ClassInfo> classes() const;

    IPluginFactory* getFactory() const { return factory.get(); }

    static std::string libraryPath (const std::string& bundlePath);

private:
    void* handle = nullptr;
    Ptr<IPluginFactory> factory;
    std::string errorText;
};

//==============================================================================
/** One plug-in instance: component, processor and controller, connected as a host does. */
class Plugin
{
public:
    Plugin (Module& module, HostApplication& host);
    ~Plugin();

    Plugin (const Plugin&) = delete;
    Plugin& operator= (const Plugin&) = delete;

    bool isValid() const { return component && processor && controller; }

    // Buses and processing
    std::vector<BusInfo> buses (Vst::BusDirection direction) const;
    tresult setArrangement (Vst::SpeakerArrangement in, Vst::SpeakerArrangement out);
    tresult setArrangements (std::vector<Vst::SpeakerArrangement> ins, std::vector<Vst::SpeakerArrangement> outs);
    Vst::SpeakerArrangement arrangement (Vst::BusDirection direction) const;
    int numChannels() const;

    /** setupProcessing, activate the buses, setActive and setProcessing. */
    bool start (double sampleRate, int maxBlockSize);
    void stop();
    bool isRunning() const { return running; }

    /** Runs one block in place on the given channels (each numSamples long). The changes,
        if any, are delivered to the plug-in with this block. */
    tresult process (std::vector<std::vector<float>>& channels, int numSamples, ParameterChanges* inputChanges = nullptr, ParameterChanges* outputChanges = nullptr);

    // Parameters, as the controller reports them
    std::vector<ParameterInfo> parameters() const;
    std::optional<ParameterInfo> findParameter (const std::string& title) const;
    double getParamNormalized (Vst::ParamID id) const;
    std::string valueText (Vst::ParamID id, double normalised) const;

    // State
    std::vector<char> getComponentState() const;
    tresult setComponentState (const std::vector<char>& state);
    /** Restores a state into the component and hands it to the controller, as a host does
        when it loads a project. */
    tresult loadProjectState (const std::vector<char>& state);
    /** Hands the component's current state to the controller, which then reports the
        component's parameter values (the meters among them) as its own. */
    void syncController();

    Vst::IComponent* getComponent() const { return component.get(); }
    Vst::IAudioProcessor* getProcessor() const { return processor.get(); }
    Vst::IEditController* getController() const { return controller.get(); }
    ComponentHandler& handler() { return *componentHandler; }

private:
    void handToController (const std::vector<char>& state);

    Ptr<Vst::IComponent> component;
    Ptr<Vst::IAudioProcessor> processor;
    Ptr<Vst::IEditController> controller;
    Ptr<Vst::IConnectionPoint> componentConnection, controllerConnection;
    Ptr<ComponentHandler> componentHandlerRef;
    ComponentHandler* componentHandler = nullptr;
    bool separateController = false;
    bool running = false;
    int maxBlock = 0;
};

/** Names for speaker arrangements in messages. */
std::string arrangementName (Vst::SpeakerArrangement arrangement);

} // namespace vst3host
