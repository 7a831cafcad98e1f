/*
 * Declares the host objects a VST3 plug-in is given. It includes an owning smart pointer for
 * COM-style interfaces and a HostObject template that supplies addRef, release and queryInterface
 * for any list of interfaces. The concrete classes built on these cover state streams, parameter
 * change queues, a recording component handler and the host application. HostObject starts each
 * object at one reference, which matches Ptr's adopting constructor, so `Ptr<X> (new X())` owns
 * the object without an extra addRef. ParameterChanges keeps its queues as raw pointers that it
 * owns and releases.
 */
#pragma once

// The host's side of the VST3 interfaces: reference counting, streams for state, parameter
// changes for a block, the component handler that records what the plug-in tells the host,
// and the host application that the plug-in is initialised with.

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace vst3host
{
using namespace Steinberg;

// Converts null-terminated UTF-16 text to UTF-8. A null pointer gives an empty string.
std::string toUtf8 (const Vst::TChar* text);

//==============================================================================
/** Owns a reference to a COM-style interface. */
template <typename T>
class Ptr
{
public:
    Ptr() = default;
    // Adopts the caller's reference without calling addRef. This suits a fresh HostObject, whose
    // count starts at 1, and a pointer returned by queryInterface, which already carries a
    // reference.
    explicit Ptr (T* adopted)
        : p (adopted)
    {
    }
    // Copying adds a reference, so each Ptr releases exactly once.
    Ptr (const Ptr& other)
        : p (other.p)
    {
        if (p != nullptr)
            p->addRef();
    }
    Ptr (Ptr&& other) noexcept
        : p (other.p)
    {
        other.p = nullptr;
    }
    // The parameter is taken by value and swapped, so the old pointer is released when the
    // parameter is destroyed. This also keeps self-assignment and assigning `{}` correct.
    Ptr& operator= (Ptr other) noexcept
    {
        std::swap (p, other.p);
        return *this;
    }
    ~Ptr()
    {
        if (p != nullptr)
            p->release();
    }

    /** Asks obj for the interface; empty if it has none. */
    static Ptr query (FUnknown* obj)
    {
        void* out = nullptr;
        // queryInterface has already added a reference on success, so the result is adopted rather
        // than addRef'd again.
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

    // The count starts at 1 (see refCount), so the object belongs to whoever created it with new
    // until that reference is released.
    uint32 PLUGIN_API addRef() override { return ++refCount; }
    uint32 PLUGIN_API release() override
    {
        // The decrement and its result come from one atomic operation, so only the call that
        // reaches 0 deletes the object.
        const auto remaining = --refCount;
        if (remaining == 0)
            delete this;
        return remaining;
    }

    tresult PLUGIN_API queryInterface (const TUID requested, void** obj) override
    {
        // FUnknown is reached through the first interface, because each interface base carries its
        // own FUnknown and a direct conversion would be ambiguous. The fold tries each interface
        // in order and stops at the first match.
        if (tryInterface<FUnknown> (requested, obj, static_cast<FUnknown*> (static_cast<First*> (this)))
            || (tryOne<Interfaces> (requested, obj) || ...))
            return kResultOk;

        *obj = nullptr;
        return kNoInterface;
    }

private:
    using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;

    template <typename I>
    bool tryOne (const TUID requested, void** obj)
    {
        return tryInterface<I> (requested, obj, static_cast<I*> (this));
    }

    template <typename I>
    bool tryInterface (const TUID requested, void** obj, I* target)
    {
        // On a match the object gains a reference for the caller, as queryInterface requires, and
        // the output points at the matching base.
        if (! FUnknownPrivate::iidEqual (requested, I::iid))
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
    explicit MemoryStream (std::vector<char> initial)
        : data (std::move (initial))
    {
    }

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override;
    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override;
    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override;
    tresult PLUGIN_API tell (int64* pos) override;

    // Public, so a host can seed or inspect the bytes directly. position may lie beyond
    // data.size() after a seek.
    std::vector<char> data;
    int64 position = 0;
};

//==============================================================================
/** A parameter's value changes for one block: one queue per parameter. */
class ParamValueQueue : public HostObject<Vst::IParamValueQueue>
{
public:
    explicit ParamValueQueue (Vst::ParamID idIn)
        : id (idIn)
    {
    }

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return static_cast<int32> (points.size()); }
    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value) override;
    tresult PLUGIN_API addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index) override;

    Vst::ParamID id;
    // Pairs of sample offset and value, in the order they were added.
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

    // Each entry holds one reference owned by this object, which clear() and the destructor
    // release.
    std::vector<ParamValueQueue*> queues;
};

//==============================================================================
/** What the plug-in tells the host through IComponentHandler, in the order it happened. */
struct HandlerEvent
{
    enum class Kind
    {
        begin,
        perform,
        end,
        restart
    };
    Kind kind;
    // id is set for begin, perform and end; value only for perform; flags only for restart.
    Vst::ParamID id = 0;
    double value = 0.0;
    int32 flags = 0;

    // Kind, id, value and flags must all match.
    bool operator== (const HandlerEvent& o) const
    {
        // Values are compared exactly: an event is what the plug-in sent, not a measurement.
        return kind == o.kind && id == o.id && std::equal_to<>() (value, o.value) && flags == o.flags;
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
    // Guards events, so that handler calls on other threads and takeEvents() never interleave.
    std::mutex lock;
    std::vector<HandlerEvent> events;
};

//==============================================================================
class HostApplication : public HostObject<Vst::IHostApplication>
{
public:
    tresult PLUGIN_API getName (Vst::String128 name) override;
    tresult PLUGIN_API createInstance (TUID cid, TUID iid, void** obj) override;
};

} // namespace vst3host
