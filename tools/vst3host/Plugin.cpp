/*
 * Loads a VST3 plug-in bundle and drives it the way a host does. Module opens the bundle's shared
 * library, calls its entry point and keeps the factory. Plugin uses that factory to create the
 * first audio effect class, initialise it, find or create its edit controller, connect the two and
 * pass the component's state to the controller. After construction, start() must be called before
 * process(), and the destructor stops the plug-in, disconnects and terminates in reverse order.
 * Later calls assume the component, processor and controller exist; a caller checks that first.
 */
#include "Plugin.h"

#include "pluginterfaces/vst/vstspeaker.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <sys/utsname.h>

namespace vst3host
{
//==============================================================================
std::string Module::libraryPath (const std::string& bundlePath)
{
    // uname supplies the machine name that selects the architecture folder.
    utsname u {};
    ::uname (&u);
    auto name = bundlePath;

    // Trailing slashes are stripped so that the stem is the bundle's own name.
    while (! name.empty() && name.back() == '/')
        name.pop_back();

    // When there is no slash, npos + 1 wraps to 0 and the whole name is used.
    const auto stem = name.substr (name.find_last_of ('/') + 1);
    // For example, "/p/Foo.vst3/" becomes "/p/Foo.vst3/Contents/x86_64-linux/Foo.so" on an x86_64
    // machine. A stem without ".vst3" is used whole.
    return name + "/Contents/" + std::string (u.machine) + "-linux/" + stem.substr (0, stem.rfind (".vst3")) + ".so";
}

Module::Module (const std::string& bundlePath)
{
    const auto path = libraryPath (bundlePath);
    // RTLD_NOW resolves every symbol at load time, so a missing dependency fails here rather than
    // during a later call. RTLD_LOCAL keeps the plug-in's symbols out of the global namespace.
    handle = ::dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
    {
        const char* why = ::dlerror();
        // On every failure the object is left without a factory, with errorText saying why.
        errorText = "cannot load " + path + ": " + (why != nullptr ? why : "unknown error");
        return;
    }

    using EntryFn = bool (*) (void*);
    using FactoryFn = IPluginFactory* (*) ();

    auto entry = reinterpret_cast<EntryFn> (::dlsym (handle, "ModuleEntry"));
    auto getFactory = reinterpret_cast<FactoryFn> (::dlsym (handle, "GetPluginFactory"));

    if (entry == nullptr || getFactory == nullptr)
    {
        errorText = "missing ModuleEntry or GetPluginFactory in " + path;
        return;
    }

    if (! entry (handle))
    {
        errorText = "ModuleEntry failed";
        return;
    }

    // The factory's returned reference is adopted, not addRef'd.
    factory = Ptr<IPluginFactory> (getFactory());

    if (! factory)
        errorText = "GetPluginFactory returned no factory";
}

Module::~Module()
{
    // The factory is released before ModuleExit and dlclose, while the library's code is still
    // loaded.
    factory = {};

    if (handle != nullptr)
    {
        using ExitFn = bool (*)();

        if (auto exitFn = reinterpret_cast<ExitFn> (::dlsym (handle, "ModuleExit")))
            exitFn();

        ::dlclose (handle);
    }
}

FactoryInfo Module::factoryInfo() const
{
    PFactoryInfo info {};
    // Requires a factory; only the vendor, URL, e-mail and flags are kept.
    factory->getFactoryInfo (&info);
    return { info.vendor, info.url, info.email, info.flags };
}

std::vector<ClassInfo> Module::classes() const
{
    std::vector<ClassInfo> result;
    auto factory2 = Ptr<IPluginFactory2>::query (factory.get());

    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        ClassInfo c;
        PClassInfo2 info2 {};

        // The richer IPluginFactory2 description is used when available. Otherwise the basic one
        // fills only cid, category, name and cardinality, and the other fields keep their
        // defaults.
        if (factory2 && factory2->getClassInfo2 (i, &info2) == kResultOk)
        {
            std::memcpy (c.cid, info2.cid, sizeof (TUID));
            c.category = info2.category;
            c.name = info2.name;
            c.subCategories = info2.subCategories;
            c.vendor = info2.vendor;
            c.version = info2.version;
            c.sdkVersion = info2.sdkVersion;
            c.cardinality = info2.cardinality;
            c.flags = info2.classFlags;
        }
        else
        {
            PClassInfo info {};
            factory->getClassInfo (i, &info);
            std::memcpy (c.cid, info.cid, sizeof (TUID));
            c.category = info.category;
            c.name = info.name;
            c.cardinality = info.cardinality;
        }

        result.push_back (c);
    }

    return result;
}

//==============================================================================
Plugin::Plugin (Module& module, HostApplication& host)
{
    auto* factory = module.getFactory();

    // Only a factory that supports IPluginFactory3 is given the host context.
    if (auto factory3 = Ptr<IPluginFactory3>::query (factory))
        factory3->setHostContext (&host);

    for (const auto& c : module.classes())
    {
        // Only the first audio effect class is tried. The loop stops there even if creating the
        // instance fails.
        if (c.category != kVstAudioEffectClass)
            continue;

        void* obj = nullptr;
        if (factory->createInstance (c.cid, Vst::IComponent::iid, &obj) == kResultOk && obj != nullptr)
            component = Ptr<Vst::IComponent> (static_cast<Vst::IComponent*> (obj));
        break;
    }

    // On any failure every pointer stays empty, so the object holds nothing to stop or terminate.
    if (! component || component->initialize (&host) != kResultOk)
    {
        component = {};
        return;
    }

    processor = Ptr<Vst::IAudioProcessor>::query (component.get());
    // A component that also implements IEditController serves as its own controller, which is then
    // neither initialised nor terminated separately.
    controller = Ptr<Vst::IEditController>::query (component.get());

    if (! controller)
    {
        TUID controllerId {};

        if (component->getControllerClassId (controllerId) == kResultOk)
        {
            void* obj = nullptr;
            if (factory->createInstance (controllerId, Vst::IEditController::iid, &obj) == kResultOk && obj != nullptr)
            {
                controller = Ptr<Vst::IEditController> (static_cast<Vst::IEditController*> (obj));
                separateController = true;

                // A controller that fails to initialise is dropped. The plug-in then keeps its
                // component but gets no component handler.
                if (controller->initialize (&host) != kResultOk)
                    controller = {};
            }
        }
    }

    if (! controller)
        return;

    // The raw pointer goes to the controller, and componentHandlerRef holds the reference that
    // keeps the handler alive for the plug-in's lifetime.
    componentHandler = new ComponentHandler();
    componentHandlerRef = Ptr<ComponentHandler> (componentHandler);
    controller->setComponentHandler (componentHandler);

    // Only a separate controller is connected to the component, in both directions, for their
    // message traffic.
    if (separateController)
    {
        componentConnection = Ptr<Vst::IConnectionPoint>::query (component.get());
        controllerConnection = Ptr<Vst::IConnectionPoint>::query (controller.get());

        if (componentConnection && controllerConnection)
        {
            componentConnection->connect (controllerConnection.get());
            controllerConnection->connect (componentConnection.get());
        }
    }

    // A host hands the component's state to the controller after creating them.
    syncController();
}

Plugin::~Plugin()
{
    // Processing is stopped first, so the component is not still active when it is terminated.
    if (running)
        stop();

    if (componentConnection && controllerConnection)
    {
        componentConnection->disconnect (controllerConnection.get());
        controllerConnection->disconnect (componentConnection.get());
    }

    if (controller)
    {
        // The handler is detached before the controller is terminated or released.
        controller->setComponentHandler (nullptr);

        if (separateController)
            controller->terminate();
    }

    // Every interface is released before component->terminate(), and the component's own reference
    // goes last.
    componentConnection = {};
    controllerConnection = {};
    controller = {};
    processor = {};

    if (component)
        component->terminate();

    component = {};
}

std::vector<BusInfo> Plugin::buses (Vst::BusDirection direction) const
{
    std::vector<BusInfo> result;

    // Requires a component. Only audio buses are listed, in the component's order.
    for (int32 i = 0; i < component->getBusCount (Vst::kAudio, direction); ++i)
    {
        Vst::BusInfo info {};
        component->getBusInfo (Vst::kAudio, direction, i, info);
        result.push_back ({ toUtf8 (info.name), info.channelCount, info.busType, info.flags });
    }

    return result;
}

tresult Plugin::setArrangement (Vst::SpeakerArrangement in, Vst::SpeakerArrangement out)
{
    return setArrangements ({ in }, { out });
}

tresult Plugin::setArrangements (std::vector<Vst::SpeakerArrangement> ins, std::vector<Vst::SpeakerArrangement> outs)
{
    // Requires a processor. The vectors are taken by value and stay alive for the duration of the
    // call.
    return processor->setBusArrangements (ins.data(), static_cast<int32> (ins.size()), outs.data(), static_cast<int32> (outs.size()));
}

Vst::SpeakerArrangement Plugin::arrangement (Vst::BusDirection direction) const
{
    Vst::SpeakerArrangement result = 0;
    // Only bus 0 is asked. If the call fails, 0 is returned.
    processor->getBusArrangement (direction, 0, result);
    return result;
}

int Plugin::numChannels() const
{
    // The channel count of output bus 0's arrangement.
    return Vst::SpeakerArr::getChannelCount (arrangement (Vst::kOutput));
}

bool Plugin::start (double sampleRate, int maxBlockSize)
{
    // Processing is always realtime with 32-bit samples.
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlockSize, sampleRate };

    if (processor->setupProcessing (setup) != kResultOk)
        return false;

    // Only bus 0 in each direction is activated, which matches process() using one input and one
    // output bus.
    component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
    component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);

    // If activation fails, processing setup and bus activation are not undone, and running stays
    // false.
    if (component->setActive (true) != kResultOk)
        return false;

    processor->setProcessing (true);
    running = true;
    // maxBlock records the block size given to setupProcessing.
    maxBlock = maxBlockSize;
    return true;
}

void Plugin::stop()
{
    // Also called from the destructor when running is set.
    processor->setProcessing (false);
    component->setActive (false);
    running = false;
}

tresult Plugin::process (std::vector<std::vector<float>>& channels, int numSamples, ParameterChanges* inputChanges, ParameterChanges* outputChanges)
{
    std::vector<float*> pointers;

    for (auto& c : channels)
        pointers.push_back (c.data());

    // In-place processing, as many hosts do it: input and output share the buffers.
    Vst::AudioBusBuffers input {}, output {};
    // The bus reports as many channels as the host passes in, whatever the arrangement says.
    input.numChannels = output.numChannels = static_cast<int32> (channels.size());
    input.channelBuffers32 = output.channelBuffers32 = pointers.data();

    Vst::ProcessData data {};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    // numSamples is not checked against the block size given to start().
    data.numSamples = numSamples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &input;
    data.outputs = &output;
    // Either change list may be null.
    data.inputParameterChanges = inputChanges;
    data.outputParameterChanges = outputChanges;

    return processor->process (data);
}

std::vector<ParameterInfo> Plugin::parameters() const
{
    std::vector<ParameterInfo> result;

    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        // Requires a controller. Titles, short titles and units are converted from UTF-16.
        controller->getParameterInfo (i, info);
        result.push_back ({ info.id, toUtf8 (info.title), toUtf8 (info.shortTitle), toUtf8 (info.units), info.stepCount, info.defaultNormalizedValue, info.flags });
    }

    return result;
}

std::optional<ParameterInfo> Plugin::findParameter (const std::string& title) const
{
    // Each call rebuilds the whole list. The first parameter whose title matches exactly is
    // returned.
    for (auto& p : parameters())
        if (p.title == title)
            return p;

    return std::nullopt;
}

double Plugin::getParamNormalized (Vst::ParamID id) const
{
    return controller->getParamNormalized (id);
}

std::string Plugin::valueText (Vst::ParamID id, double normalised) const
{
    Vst::String128 text {};
    // A failed conversion leaves the buffer zeroed, which gives an empty string.
    controller->getParamStringByValue (id, normalised, text);
    return toUtf8 (text);
}

std::vector<char> Plugin::getComponentState() const
{
    Ptr<MemoryStream> stream (new MemoryStream());

    // A failed getState gives an empty vector, which the caller cannot tell apart from an empty
    // state.
    if (component->getState (stream.get()) != kResultOk)
        return {};

    // The stream's bytes are copied out before the stream is released.
    return stream->data;
}

tresult Plugin::setComponentState (const std::vector<char>& state)
{
    Ptr<MemoryStream> stream (new MemoryStream (state));
    return component->setState (stream.get());
}

tresult Plugin::loadProjectState (const std::vector<char>& state)
{
    // The controller is given the same bytes even if the component rejects them. The component's
    // result is the one returned.
    const auto result = setComponentState (state);
    handToController (state);
    return result;
}

void Plugin::syncController()
{
    // Makes the controller match the component's current state. The constructor calls it after
    // wiring the two up.
    handToController (getComponentState());
}

void Plugin::handToController (const std::vector<char>& state)
{
    Ptr<MemoryStream> stream (new MemoryStream (state));
    // A fresh stream starts at position 0, so the controller reads the state from its start.
    controller->setComponentState (stream.get());
}

std::string arrangementName (Vst::SpeakerArrangement arrangement)
{
    switch (arrangement)
    {
        case Vst::SpeakerArr::kEmpty:
            return "empty";
        case Vst::SpeakerArr::kMono:
            return "mono";
        case Vst::SpeakerArr::kStereo:
            return "stereo";
        case Vst::SpeakerArr::k30Cine:
            return "LRC";
        case Vst::SpeakerArr::k51:
            return "5.1";
        default:
            // An arrangement with no name here is shown as its raw bits in lowercase hexadecimal
            // without padding, after "arrangement 0x".
            return "arrangement 0x" + [arrangement]
            {
                char hex[32];
                std::snprintf (hex, sizeof (hex), "%llx", static_cast<unsigned long long> (arrangement));
                return std::string (hex);
            }();
    }
}

} // namespace vst3host
