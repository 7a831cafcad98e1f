/*
 * Implements the host side of the VST3 test host: a byte stream for saved state, parameter-change
 * queues for process calls, a handler that records controller edits, a Linux run loop and plug
 * frame for editor windows, and a host application that makes messages and attribute lists. Module
 * opens a bundle's shared library, runs ModuleEntry and keeps the factory. Plugin uses that
 * factory to create and initialise the first audio effect class, finds or creates its controller,
 * connects the two and gives the controller the component's state. The expected order of calls is
 * start, then process, then stop. The Module's destructor unloads the library, so every Plugin
 * made from it has to be destroyed first.
 */
#include "Vst3Host.h"

#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/vst/vstspeaker.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <map>
#include <poll.h>
#include <sys/utsname.h>
#include <thread>

namespace vst3host
{
// Converts a null-terminated UTF-16 string to UTF-8; a null pointer gives an empty string.
std::string toUtf8 (const Vst::TChar* text)
{
    std::string out;

    for (; text != nullptr && *text != 0; ++text)
    {
        // Casting through char16_t first makes each code unit a value from 0 to 0xFFFF, whatever
        // the signedness of TChar.
        auto c = static_cast<uint32_t> (static_cast<char16_t> (*text));

        // A high surrogate followed by a low one is joined into one code point, e.g. 0xD83D 0xDE00
        // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate is not joined and is
        // encoded below as a three-byte sequence. The terminator can never pass the low-surrogate
        // test, so the look-ahead stops at the end of the string.
        if (c >= 0xD800 && c < 0xDC00 && text[1] >= 0xDC00 && text[1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t> (static_cast<char16_t> (*++text)) - 0xDC00);

        if (c < 0x80)
            out += static_cast<char> (c);
        else if (c < 0x800)
        {
            // Two-byte form, e.g. U+00E9: 0xC0 | (0xE9 >> 6) = 0xC3, then 0x80 | (0xE9 & 0x3F) =
            // 0xA9.
            out += static_cast<char> (0xC0 | (c >> 6));
            out += static_cast<char> (0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            out += static_cast<char> (0xE0 | (c >> 12));
            out += static_cast<char> (0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char> (0x80 | (c & 0x3F));
        }
        else
        {
            out += static_cast<char> (0xF0 | (c >> 18));
            out += static_cast<char> (0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char> (0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char> (0x80 | (c & 0x3F));
        }
    }

    return out;
}

//==============================================================================
tresult PLUGIN_API MemoryStream::read (void* buffer, int32 numBytes, int32* numBytesRead)
{
    // Reading at or past the end gives 0 bytes available rather than a negative count. Example:
    // with size 10 and position 8, a read of 4 copies 2 bytes.
    const auto available = std::max<int64> (0, static_cast<int64> (data.size()) - position);
    // A negative request is clamped to 0, so the call still returns kResultOk and reports 0 bytes
    // read.
    const auto n = std::clamp<int64> (numBytes, 0, available);

    if (n > 0)
        std::memcpy (buffer, data.data() + position, static_cast<size_t> (n));

    position += n;

    if (numBytesRead != nullptr)
        *numBytesRead = static_cast<int32> (n);

    return kResultOk;
}

// Writes at the current position, overwriting bytes that are already there and growing the buffer
// when the write runs past its end.
tresult PLUGIN_API MemoryStream::write (void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytes < 0)
        return kInvalidArgument;

    const auto end = static_cast<size_t> (position + numBytes);

    // If position lies past the end, resize zero-fills the gap. Example: size 2, position 4,
    // writing 3 bytes gives size 7, with bytes 2 and 3 set to zero.
    if (data.size() < end)
        data.resize (end);

    if (numBytes > 0)
        std::memcpy (data.data() + position, buffer, static_cast<size_t> (numBytes));

    position += numBytes;

    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;

    return kResultOk;
}

// Any mode other than current or end is treated as absolute. Seeking past the end is allowed, and
// a later write fills the gap with zeros.
tresult PLUGIN_API MemoryStream::seek (int64 pos, int32 mode, int64* result)
{
    int64 target = pos;

    if (mode == kIBSeekCur)
        target += position;
    else if (mode == kIBSeekEnd)
        target += static_cast<int64> (data.size());

    if (target < 0)
        return kInvalidArgument;

    position = target;

    if (result != nullptr)
        *result = position;

    return kResultOk;
}

tresult PLUGIN_API MemoryStream::tell (int64* pos)
{
    if (pos == nullptr)
        return kInvalidArgument;

    *pos = position;
    return kResultOk;
}

//==============================================================================
tresult PLUGIN_API ParamValueQueue::getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value)
{
    if (index < 0 || index >= getPointCount())
        return kResultFalse;

    sampleOffset = points[static_cast<size_t> (index)].first;
    value = points[static_cast<size_t> (index)].second;
    return kResultOk;
}

// Points are appended in call order and are not sorted by sample offset. Index is the point count
// taken before the append.
tresult PLUGIN_API ParamValueQueue::addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index)
{
    index = getPointCount();
    points.emplace_back (sampleOffset, value);
    return kResultOk;
}

// The 64 slots are only reserved capacity, not a limit on the number of parameters.
ParameterChanges::ParameterChanges() { queues.reserve (64); }

// The destructor releases every queue this object created.
ParameterChanges::~ParameterChanges() { clear(); }

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData (int32 index)
{
    if (index < 0 || index >= getParameterCount())
        return nullptr;

    return queues[static_cast<size_t> (index)];
}

// Finds the queue by a linear search on the id, so repeated changes to one parameter share a
// single queue and only a new id adds one.
Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData (const Vst::ParamID& id, int32& index)
{
    for (size_t i = 0; i < queues.size(); ++i)
    {
        if (queues[i]->id == id)
        {
            index = static_cast<int32> (i);
            return queues[i];
        }
    }

    index = getParameterCount();
    queues.push_back (new ParamValueQueue (id));
    return queues.back();
}

// Convenience for tests: adds one point for id, creating the queue on first use. The indices the
// interface returns are not needed here.
void ParameterChanges::add (Vst::ParamID id, Vst::ParamValue value, int32 sampleOffset)
{
    int32 index = 0, pointIndex = 0;
    addParameterData (id, index)->addPoint (sampleOffset, value, pointIndex);
}

// Each queue came from new in addParameterData and is owned here, so it is released exactly once
// before the list is emptied.
void ParameterChanges::clear()
{
    for (auto* q : queues)
        q->release();

    queues.clear();
}

//==============================================================================
tresult PLUGIN_API ComponentHandler::beginEdit (Vst::ParamID id)
{
    // Edits are recorded under the lock, so they can be recorded on one thread and drained by
    // takeEvents on another.
    const std::lock_guard<std::mutex> l (lock);
    events.push_back ({ HandlerEvent::Kind::begin, id, 0.0, 0 });
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::performEdit (Vst::ParamID id, Vst::ParamValue value)
{
    const std::lock_guard<std::mutex> l (lock);
    events.push_back ({ HandlerEvent::Kind::perform, id, value, 0 });
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::endEdit (Vst::ParamID id)
{
    const std::lock_guard<std::mutex> l (lock);
    events.push_back ({ HandlerEvent::Kind::end, id, 0.0, 0 });
    return kResultOk;
}

tresult PLUGIN_API ComponentHandler::restartComponent (int32 flags)
{
    const std::lock_guard<std::mutex> l (lock);
    // Restart requests carry their flags in the last field and use 0 for the parameter id.
    events.push_back ({ HandlerEvent::Kind::restart, 0, 0.0, flags });
    return kResultOk;
}

std::vector<HandlerEvent> ComponentHandler::takeEvents()
{
    const std::lock_guard<std::mutex> l (lock);
    // Takes every recorded event and leaves the list empty in one locked step, so no event is lost
    // or returned twice.
    return std::exchange (events, {});
}

//==============================================================================
namespace
{
int64_t nowMs()
{
    using namespace std::chrono;
    // Uses the steady clock, so changes to the wall clock cannot make timers fire early or late.
    return duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count();
}
} // namespace

tresult PLUGIN_API RunLoop::registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    if (handler == nullptr)
        return kInvalidArgument;

    handlers.push_back ({ handler, fd });
    return kResultOk;
}

tresult PLUGIN_API RunLoop::unregisterEventHandler (Linux::IEventHandler* handler)
{
    handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [handler] (auto& h) { return h.handler == handler; }),
                    handlers.end());
    return kResultOk;
}

tresult PLUGIN_API RunLoop::registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval interval)
{
    // A zero interval is rejected, because the timer would be due again on every pass.
    if (handler == nullptr || interval == 0)
        return kInvalidArgument;

    // The first firing is due one interval after registration.
    timers.push_back ({ handler, interval, nowMs() + static_cast<int64_t> (interval) });
    return kResultOk;
}

tresult PLUGIN_API RunLoop::unregisterTimer (Linux::ITimerHandler* handler)
{
    timers.erase (std::remove_if (timers.begin(), timers.end(), [handler] (auto& t) { return t.handler == handler; }),
                  timers.end());
    return kResultOk;
}

// Waits up to waitMilliseconds for any registered descriptor to become readable, calls the
// handlers of the ready ones, then fires every timer that is due.
void RunLoop::runOnce (int waitMilliseconds)
{
    std::vector<pollfd> fds;

    for (auto& h : handlers)
        fds.push_back ({ h.fd, POLLIN, 0 });

    ::poll (fds.data(), static_cast<nfds_t> (fds.size()), waitMilliseconds);

    // Handlers may unregister themselves (or others) from inside their callbacks.
    const auto snapshot = handlers;

    // fds and snapshot are built from the same list, so index i refers to the same handler in
    // both. A handler is called only if it is still registered at that moment.
    for (size_t i = 0; i < fds.size(); ++i)
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            if (std::any_of (handlers.begin(), handlers.end(), [&] (auto& h) { return h.handler == snapshot[i].handler && h.fd == snapshot[i].fd; }))
                snapshot[i].handler->onFDIsSet (snapshot[i].fd);

    const auto now = nowMs();
    // Timers are walked over a copy, so a callback may register or unregister timers without
    // invalidating this loop.
    const auto dueTimers = timers;

    for (auto& t : dueTimers)
    {
        if (t.due > now)
            continue;

        // The live entry is looked up again, so a timer removed by an earlier callback in this
        // pass does not fire.
        auto it = std::find_if (timers.begin(), timers.end(), [&] (auto& x) { return x.handler == t.handler; });

        if (it == timers.end())
            continue;

        // The next due time counts from now, not from the missed due time. Example: interval 16
        // and due 1016 checked at 1020 fires once and next falls due at 1036, so late passes never
        // fire twice to catch up.
        it->due = now + static_cast<int64_t> (it->interval);
        t.handler->onTimer();
    }
}

void RunLoop::runFor (int milliseconds)
{
    // Each poll waits at most 5 ms, so timers are checked at least that often. Example: runFor(12)
    // waits about 5, 5 and 2 ms, then returns.
    const auto end = nowMs() + milliseconds;

    while (nowMs() < end)
        runOnce (static_cast<int> (std::min<int64_t> (5, std::max<int64_t> (0, end - nowMs()))));
}

// Returns true as soon as done() holds, checking it before each pass. It returns false once the
// timeout has passed, so a timeout of 0 succeeds only if done() is already true.
bool RunLoop::runUntil (const std::function<bool()>& done, int timeoutMilliseconds)
{
    const auto end = nowMs() + timeoutMilliseconds;

    while (! done())
    {
        if (nowMs() >= end)
            return false;

        runOnce (5);
    }

    return true;
}

tresult PLUGIN_API PlugFrame::resizeView (IPlugView* view, ViewRect* newSize)
{
    if (view == nullptr || newSize == nullptr)
        return kInvalidArgument;

    // Every request is recorded, even when the size has not changed, so tests can count resize
    // requests.
    resizeRequests.push_back (*newSize);

    // A host resizes its window, then tells the view its new size.
    ViewRect current;
    view->getSize (&current);

    // onSize is called only when the requested size differs from what the view reports.
    if (current.getWidth() != newSize->getWidth() || current.getHeight() != newSize->getHeight())
        return view->onSize (newSize);

    return kResultOk;
}

tresult PLUGIN_API PlugFrame::queryInterface (const TUID iid, void** obj)
{
    if (FUnknownPrivate::iidEqual (iid, Linux::IRunLoop::iid))
    {
        // Hands out the frame's own run loop, with a reference added for the caller, since a Linux
        // editor asks the frame for IRunLoop.
        runLoop.addRef();
        *obj = static_cast<Linux::IRunLoop*> (&runLoop);
        return kResultOk;
    }

    return HostObject<IPlugFrame>::queryInterface (iid, obj);
}

//==============================================================================
namespace
{
// Copies at most 127 characters plus a terminator into the 128-unit buffer. Each byte is widened
// on its own, with no UTF-8 decoding.
void copyToString128 (Vst::String128 dest, const char* text)
{
    size_t i = 0;
    for (; text[i] != 0 && i < 127; ++i)
        dest[i] = static_cast<Vst::TChar> (text[i]);
    dest[i] = 0;
}

/** Messages and attribute lists for IConnectionPoint traffic between component and controller. */
class AttributeList : public HostObject<Vst::IAttributeList>
{
public:
    // Each value type has its own map keyed by the attribute id as a string. Setting an existing
    // key replaces its value.
    tresult PLUGIN_API setInt (AttrID id, int64 value) override { ints[id] = value; return kResultOk; }
    tresult PLUGIN_API getInt (AttrID id, int64& value) override { return get (ints, id, value); }
    tresult PLUGIN_API setFloat (AttrID id, double value) override { floats[id] = value; return kResultOk; }
    tresult PLUGIN_API getFloat (AttrID id, double& value) override { return get (floats, id, value); }

    tresult PLUGIN_API setString (AttrID id, const Vst::TChar* string) override
    {
        // The string is stored without its terminator; getString adds one when copying out.
        auto& s = strings[id];
        s.clear();
        for (; string != nullptr && *string != 0; ++string)
            s.push_back (*string);
        return kResultOk;
    }

    tresult PLUGIN_API getString (AttrID id, Vst::TChar* string, uint32 sizeInBytes) override
    {
        auto it = strings.find (id);
        if (it == strings.end() || sizeInBytes < sizeof (Vst::TChar))
            return kResultFalse;

        // Copies as many characters as fit and leaves room for the terminator. Example: 10 bytes
        // hold 5 units, so at most 4 characters are copied and the terminator goes at index 4.
        const auto n = std::min<size_t> (it->second.size(), sizeInBytes / sizeof (Vst::TChar) - 1);
        std::copy_n (it->second.begin(), n, string);
        string[n] = 0;
        return kResultOk;
    }

    tresult PLUGIN_API setBinary (AttrID id, const void* data, uint32 sizeInBytes) override
    {
        auto* bytes = static_cast<const char*> (data);
        binaries[id].assign (bytes, bytes + sizeInBytes);
        return kResultOk;
    }

    tresult PLUGIN_API getBinary (AttrID id, const void*& data, uint32& sizeInBytes) override
    {
        auto it = binaries.find (id);
        if (it == binaries.end())
            return kResultFalse;

        // The pointer refers to this list's own copy and stays valid until that id is set again or
        // the list is destroyed.
        data = it->second.data();
        sizeInBytes = static_cast<uint32> (it->second.size());
        return kResultOk;
    }

private:
    template <typename Map, typename Value>
    static tresult get (Map& map, AttrID id, Value& value)
    {
        auto it = map.find (id);
        if (it == map.end())
            return kResultFalse;
        value = it->second;
        return kResultOk;
    }

    std::map<std::string, int64> ints;
    std::map<std::string, double> floats;
    std::map<std::string, std::vector<Vst::TChar>> strings;
    std::map<std::string, std::vector<char>> binaries;
};

class Message : public HostObject<Vst::IMessage>
{
public:
    FIDString PLUGIN_API getMessageID() override { return id.c_str(); }
    // A null id is stored as an empty string.
    void PLUGIN_API setMessageID (FIDString newId) override { id = newId != nullptr ? newId : ""; }
    Vst::IAttributeList* PLUGIN_API getAttributes() override { return attributes.get(); }

private:
    std::string id;
    // Each message creates its own attribute list, which it owns through this pointer.
    Ptr<AttributeList> attributes { new AttributeList() };
};
} // namespace

tresult PLUGIN_API HostApplication::getName (Vst::String128 name)
{
    copyToString128 (name, "QV-Scope test host");
    return kResultOk;
}

tresult PLUGIN_API HostApplication::createInstance (TUID cid, TUID iid, void** obj)
{
    // Only messages and attribute lists can be created, and only when the requested interface is
    // the same as the class id. Everything else gives kResultFalse with a null object.
    if (FUnknownPrivate::iidEqual (cid, Vst::IMessage::iid) && FUnknownPrivate::iidEqual (iid, Vst::IMessage::iid))
    {
        *obj = static_cast<Vst::IMessage*> (new Message());
        return kResultOk;
    }

    if (FUnknownPrivate::iidEqual (cid, Vst::IAttributeList::iid) && FUnknownPrivate::iidEqual (iid, Vst::IAttributeList::iid))
    {
        *obj = static_cast<Vst::IAttributeList*> (new AttributeList());
        return kResultOk;
    }

    *obj = nullptr;
    return kResultFalse;
}

//==============================================================================
std::string Module::libraryPath (const std::string& bundlePath)
{
    // The machine name from uname, such as x86_64, chooses the architecture folder inside the
    // bundle.
    utsname u {};
    ::uname (&u);
    auto name = bundlePath;

    while (! name.empty() && name.back() == '/')
        name.pop_back();

    // Example: "/x/Foo.vst3/" becomes "/x/Foo.vst3", with stem "Foo.vst3". The result is
    // "/x/Foo.vst3/Contents/x86_64-linux/Foo.so". Without a slash the whole name is the stem, and
    // without ".vst3" the whole stem is kept.
    const auto stem = name.substr (name.find_last_of ('/') + 1);
    return name + "/Contents/" + std::string (u.machine) + "-linux/" + stem.substr (0, stem.rfind (".vst3")) + ".so";
}

Module::Module (const std::string& bundlePath)
{
    const auto path = libraryPath (bundlePath);
    // RTLD_NOW resolves every symbol now, so missing symbols fail here rather than during a later
    // call. RTLD_LOCAL keeps the plug-in's symbols away from other libraries loaded later.
    handle = ::dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
    {
        const char* why = ::dlerror();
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

    // ModuleEntry has to succeed before the factory is requested. On each failure, factory stays
    // empty, so isLoaded is false and errorText holds the reason.
    if (! entry (handle))
    {
        errorText = "ModuleEntry failed";
        return;
    }

    factory = Ptr<IPluginFactory> (getFactory());

    if (! factory)
        errorText = "GetPluginFactory returned no factory";
}

Module::~Module()
{
    // The factory is released before ModuleExit and dlclose, while the code it runs is still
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

// Requires a loaded module, because the factory is used without a check.
FactoryInfo Module::factoryInfo() const
{
    PFactoryInfo info {};
    factory->getFactoryInfo (&info);
    return { info.vendor, info.url, info.email, info.flags };
}

std::vector<ClassInfo> Module::classes() const
{
    std::vector<ClassInfo> result;
    // The extended class info is used when the factory supports it. Otherwise the basic info is
    // read, and subCategories, vendor, version, sdkVersion and flags stay empty or zero.
    auto factory2 = Ptr<IPluginFactory2>::query (factory.get());

    for (int32 i = 0; i < factory->countClasses(); ++i)
    {
        ClassInfo c;
        PClassInfo2 info2 {};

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

    // The host context is given to the factory before any class is created, as the newer factory
    // interface expects.
    if (auto factory3 = Ptr<IPluginFactory3>::query (factory))
        factory3->setHostContext (&host);

    for (const auto& c : module.classes())
    {
        if (c.category != kVstAudioEffectClass)
            continue;

        void* obj = nullptr;
        if (factory->createInstance (c.cid, Vst::IComponent::iid, &obj) == kResultOk && obj != nullptr)
            component = Ptr<Vst::IComponent> (static_cast<Vst::IComponent*> (obj));
        // Only the first audio effect class is tried, whether or not its creation succeeds.
        break;
    }

    // A component that fails to initialise is dropped, so isValid reports false and the rest of
    // setup is skipped.
    if (! component || component->initialize (&host) != kResultOk)
    {
        component = {};
        return;
    }

    processor = Ptr<Vst::IAudioProcessor>::query (component.get());
    // A single-object plug-in implements the controller on the component itself. Otherwise the
    // controller class id it names is created and initialised separately.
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
                // This flag is set before initialize. If initialize fails, the controller is
                // cleared and the constructor returns at the next check.
                separateController = true;

                if (controller->initialize (&host) != kResultOk)
                    controller = {};
            }
        }
    }

    if (! controller)
        return;

    componentHandler = new ComponentHandler();
    // The handler is created here and owned through componentHandlerRef; the raw pointer is kept
    // for handler().
    componentHandlerRef = Ptr<ComponentHandler> (componentHandler);
    controller->setComponentHandler (componentHandler);

    // Only separate objects are connected, because a single object has no peer to exchange
    // messages with.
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
    // Teardown runs in reverse order of setup: stop processing, disconnect, detach the handler,
    // terminate the controller, then terminate the component.
    if (running)
        stop();

    if (componentConnection && controllerConnection)
    {
        componentConnection->disconnect (controllerConnection.get());
        controllerConnection->disconnect (componentConnection.get());
    }

    if (controller)
    {
        controller->setComponentHandler (nullptr);

        // A controller that is the component itself is not terminated here; the component's
        // terminate below covers it.
        if (separateController)
            controller->terminate();
    }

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

    // Only audio buses are listed; event buses are not.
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
    // Sets exactly one input bus and one output bus.
    return setArrangements ({ in }, { out });
}

tresult Plugin::setArrangements (std::vector<Vst::SpeakerArrangement> ins, std::vector<Vst::SpeakerArrangement> outs)
{
    return processor->setBusArrangements (ins.data(), static_cast<int32> (ins.size()),
                                          outs.data(), static_cast<int32> (outs.size()));
}

Vst::SpeakerArrangement Plugin::arrangement (Vst::BusDirection direction) const
{
    Vst::SpeakerArrangement result = 0;
    // Reads bus 0 only. If the call leaves the value untouched, the result stays 0, the empty
    // arrangement.
    processor->getBusArrangement (direction, 0, result);
    return result;
}

int Plugin::numChannels() const
{
    // Counts channels of output bus 0 only, e.g. a stereo arrangement gives 2.
    return Vst::SpeakerArr::getChannelCount (arrangement (Vst::kOutput));
}

bool Plugin::start (double sampleRate, int maxBlockSize)
{
    // Sets up realtime mode and 32-bit float samples, the same ones process uses for every block.
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maxBlockSize, sampleRate };

    if (processor->setupProcessing (setup) != kResultOk)
        return false;

    // Only bus 0 in each direction is activated; the results of these calls are not checked.
    component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
    component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);

    // The plug-in must be active before setProcessing is called. If setup or activation fails,
    // running stays false.
    if (component->setActive (true) != kResultOk)
        return false;

    processor->setProcessing (true);
    running = true;
    maxBlock = maxBlockSize;
    return true;
}

void Plugin::stop()
{
    // Stops processing before deactivating, the reverse of start.
    processor->setProcessing (false);
    component->setActive (false);
    running = false;
}

tresult Plugin::process (std::vector<std::vector<float>>& channels, int numSamples,
                         ParameterChanges* inputChanges, ParameterChanges* outputChanges)
{
    // The pointer array must stay alive for the whole process call, and every channel vector must
    // hold at least numSamples floats.
    std::vector<float*> pointers;

    for (auto& c : channels)
        pointers.push_back (c.data());

    // In-place processing, as many hosts do it: input and output share the buffers.
    Vst::AudioBusBuffers input {}, output {};
    // All channels go to one input bus and one output bus, matching the single bus pair set up and
    // activated above.
    input.numChannels = output.numChannels = static_cast<int32> (channels.size());
    input.channelBuffers32 = output.channelBuffers32 = pointers.data();

    Vst::ProcessData data {};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &input;
    data.outputs = &output;
    data.inputParameterChanges = inputChanges;
    data.outputParameterChanges = outputChanges;

    return processor->process (data);
}

std::vector<ParameterInfo> Plugin::parameters() const
{
    std::vector<ParameterInfo> result;

    // Queries the controller again on every call, so the result reflects any changes since the
    // last call.
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        Vst::ParameterInfo info {};
        controller->getParameterInfo (i, info);
        result.push_back ({ info.id, toUtf8 (info.title), toUtf8 (info.shortTitle), toUtf8 (info.units),
                            info.stepCount, info.defaultNormalizedValue, info.flags });
    }

    return result;
}

std::optional<ParameterInfo> Plugin::findParameter (const std::string& title) const
{
    // Returns the first parameter whose full title matches exactly, by a linear search over a
    // fresh list.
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
    // The buffer starts zeroed, so a controller that writes nothing yields an empty string.
    Vst::String128 text {};
    controller->getParamStringByValue (id, normalised, text);
    return toUtf8 (text);
}

std::vector<char> Plugin::getComponentState() const
{
    Ptr<MemoryStream> stream (new MemoryStream());

    // A failed getState gives an empty vector, which looks the same as an empty state.
    if (component->getState (stream.get()) != kResultOk)
        return {};

    return stream->data;
}

tresult Plugin::setComponentState (const std::vector<char>& state)
{
    Ptr<MemoryStream> stream (new MemoryStream (state));
    return component->setState (stream.get());
}

tresult Plugin::loadProjectState (const std::vector<char>& state)
{
    // The controller receives the same bytes even if the component rejected them; the result
    // returned is the component's.
    const auto result = setComponentState (state);
    handToController (state);
    return result;
}

void Plugin::syncController()
{
    // Round-trips the component's current state, so controller values such as meters match what
    // the processor has set.
    handToController (getComponentState());
}

void Plugin::handToController (const std::vector<char>& state)
{
    // The controller reads from its own stream positioned at the start of a copy of the bytes.
    Ptr<MemoryStream> stream (new MemoryStream (state));
    controller->setComponentState (stream.get());
}

std::string arrangementName (Vst::SpeakerArrangement arrangement)
{
    switch (arrangement)
    {
        case Vst::SpeakerArr::kEmpty: return "empty";
        case Vst::SpeakerArr::kMono: return "mono";
        case Vst::SpeakerArr::kStereo: return "stereo";
        case Vst::SpeakerArr::k30Cine: return "LRC";
        case Vst::SpeakerArr::k51: return "5.1";
        // Unlisted values print in hexadecimal, e.g. a value of 255 gives "arrangement 0xff".
        default: return "arrangement 0x" + [arrangement] {
            char hex[32];
            std::snprintf (hex, sizeof (hex), "%llx", static_cast<unsigned long long> (arrangement));
            return std::string (hex);
        }();
    }
}

} // namespace vst3host
