#pragma once

// A small VST3 host, written against the VST3 SDK interfaces only (no JUCE), that loads a
// bundle from disk and drives it the way a DAW does. The host test and the command-line probe
// both use it, so what they check is what a host really sees.

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstunits.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace vst3host
{
using namespace Steinberg;

std::string toUtf8 (const Vst::TChar* text);

//==============================================================================
/** Owns a reference to a COM-style interface. */
template <typename T>
class Ptr
{
public:
    Ptr() = default;
    explicit Ptr (T* adopted) : p (adopted) {}
    Ptr (const Ptr& other) : p (other.p) { if (p != nullptr) p->addRef(); }
    Ptr (Ptr&& other) noexcept : p (other.p) { other.p = nullptr; }
    Ptr& operator= (Ptr other) noexcept { std::swap (p, other.p); return *this; }
    ~Ptr() { if (p != nullptr) p->release(); }

    /** Asks obj for the interface; empty if it has none. */
    static Ptr query (FUnknown* obj)
    {
        void* out = nullptr;
        if (obj != nullptr && obj->queryInterface (T::iid, &out) == kResultOk && out != nullptr)
            return Ptr (static_cast<T*> (out));
        return {};
    }

    T* get() const { return p; }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }

private:
    T* p = nullptr;
};

//==============================================================================
/** Reference counting and queryInterface for the host's own objects. */
template <typename... Interfaces>
class HostObject : public Interfaces...
{
public:
    virtual ~HostObject() = default;

    uint32 PLUGIN_API addRef() override { return ++refCount; }
    uint32 PLUGIN_API release() override
    {
        const auto remaining = --refCount;
        if (remaining == 0)
            delete this;
        return remaining;
    }

    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override
    {
        if (tryInterface<FUnknown> (iid, obj, static_cast<FUnknown*> (static_cast<First*> (this)))
            || (tryOne<Interfaces> (iid, obj) || ...))
            return kResultOk;

        *obj = nullptr;
        return kNoInterface;
    }

private:
    using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;

    template <typename I>
    bool tryOne (const TUID iid, void** obj) { return tryInterface<I> (iid, obj, static_cast<I*> (this)); }

    template <typename I>
    bool tryInterface (const TUID iid, void** obj, I* target)
    {
        if (! FUnknownPrivate::iidEqual (iid, I::iid))
            return false;
        addRef();
        *obj = target;
        return true;
    }

    std::atomic<uint32> refCount { 1 };
};

//==============================================================================
/** A growable in-memory IBStream, as hosts use for component and controller state. */
class MemoryStream : public HostObject<IBStream>
{
public:
    MemoryStream() = default;
    explicit MemoryStream (std::vector<char> initial) : data (std::move (initial)) {}

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override;
    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override;
    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override;
    tresult PLUGIN_API tell (int64* pos) override;

    std::vector<char> data;
    int64 position = 0;
};

//==============================================================================
/** A parameter's value changes for one block: one queue per parameter. */
class ParamValueQueue : public HostObject<Vst::IParamValueQueue>
{
public:
    explicit ParamValueQueue (Vst::ParamID idIn) : id (idIn) {}

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return static_cast<int32> (points.size()); }
    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value) override;
    tresult PLUGIN_API addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index) override;

    Vst::ParamID id;
    std::vector<std::pair<int32, Vst::ParamValue>> points;
};

class ParameterChanges : public HostObject<Vst::IParameterChanges>
{
public:
    ParameterChanges();
    ~ParameterChanges() override;

    int32 PLUGIN_API getParameterCount() override { return static_cast<int32> (queues.size()); }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override;
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override;

    void add (Vst::ParamID id, Vst::ParamValue value, int32 sampleOffset = 0);
    void clear();

    std::vector<ParamValueQueue*> queues;
};

//==============================================================================
/** What the plug-in tells the host through IComponentHandler, in the order it happened. */
struct HandlerEvent
{
    enum class Kind { begin, perform, end, restart };
    Kind kind;
    Vst::ParamID id = 0;
    double value = 0.0;
    int32 flags = 0;

    bool operator== (const HandlerEvent& o) const
    {
        return kind == o.kind && id == o.id && value == o.value && flags == o.flags;
    }
};

class ComponentHandler : public HostObject<Vst::IComponentHandler>
{
public:
    tresult PLUGIN_API beginEdit (Vst::ParamID id) override;
    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue value) override;
    tresult PLUGIN_API endEdit (Vst::ParamID id) override;
    tresult PLUGIN_API restartComponent (int32 flags) override;

    std::vector<HandlerEvent> takeEvents();

private:
    std::mutex lock;
    std::vector<HandlerEvent> events;
};

//==============================================================================
/** The host's run loop for plug-in views on Linux: file descriptors and timers, serviced
    on the thread that calls runFor() (the host's UI thread). */
class RunLoop : public HostObject<Linux::IRunLoop>
{
public:
    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler*, Linux::FileDescriptor) override;
    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler*) override;
    tresult PLUGIN_API registerTimer (Linux::ITimerHandler*, Linux::TimerInterval) override;
    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler*) override;

    /** Services handlers and timers for about the given time. */
    void runFor (int milliseconds);

    /** Services handlers and timers until the predicate holds, or gives up after the time. */
    bool runUntil (const std::function<bool()>& done, int timeoutMilliseconds);

    size_t numHandlers() const { return handlers.size(); }

private:
    void runOnce (int waitMilliseconds);

    struct Handler { Linux::IEventHandler* handler; int fd; };
    struct Timer { Linux::ITimerHandler* handler; uint64_t interval; int64_t due; };
    std::vector<Handler> handlers;
    std::vector<Timer> timers;
};

/** The window a plug-in view is embedded in: answers resizeView and hands out the run loop. */
class PlugFrame : public HostObject<IPlugFrame>
{
public:
    explicit PlugFrame (RunLoop& loop) : runLoop (loop) {}

    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override;
    tresult PLUGIN_API queryInterface (const TUID iid, void** obj) override;

    RunLoop& runLoop;
    std::vector<ViewRect> resizeRequests;
};

//==============================================================================
class HostApplication : public HostObject<Vst::IHostApplication>
{
public:
    tresult PLUGIN_API getName (Vst::String128 name) override;
    tresult PLUGIN_API createInstance (TUID cid, TUID iid, void** obj) override;
};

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
    tresult process (std::vector<std::vector<float>>& channels, int numSamples,
                     ParameterChanges* inputChanges = nullptr, ParameterChanges* outputChanges = nullptr);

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
