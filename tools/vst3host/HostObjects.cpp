/*
 * Implements the host's side of the VST3 objects declared alongside: conversion of plug-in UTF-16
 * text to UTF-8, a growable byte stream for state, per-block parameter change queues, a component
 * handler that records edit and restart calls, and a host application that can create messages and
 * attribute lists. Every class inherits its reference counting from HostObject, so an object made
 * with new starts with one reference that its creator must release. ParameterChanges owns its
 * ParamValueQueue objects and releases them in clear(). ComponentHandler collects events under a
 * mutex until takeEvents() drains them.
 */
#include "HostObjects.h"

#include "pluginterfaces/base/funknownimpl.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

namespace vst3host
{
// Walks the null-terminated UTF-16 text and appends one to four UTF-8 bytes per code point. A null
// pointer or an empty string gives an empty result.
std::string toUtf8 (const Vst::TChar* text)
{
    std::string out;

    for (; text != nullptr && *text != 0; ++text)
    {
        // Going through char16_t first keeps the value in the range 0 to 0xFFFF before it is
        // widened.
        auto c = static_cast<uint32_t> (static_cast<char16_t> (*text));

        // A high surrogate followed by a low one is joined into one code point. For example, D83D
        // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the pointer steps over the
        // second unit. A surrogate without its partner falls through to the three-byte branch.
        // Reading text[1] is within bounds because the terminator follows the last unit.
        if (c >= 0xD800 && c < 0xDC00 && text[1] >= 0xDC00 && text[1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t> (static_cast<char16_t> (*++text)) - 0xDC00);

        // The byte count depends on the code point's size. For example, 0xE9 is below 0x800, so it
        // becomes 0xC3 0xA9, and 0x20AC becomes 0xE2 0x82 0xAC.
        if (c < 0x80)
            out += static_cast<char> (c);
        else if (c < 0x800)
        {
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
    // The number of bytes left after position. It is clamped at zero, because seek may have moved
    // position past the end of data.
    const auto available = std::max<int64> (0, static_cast<int64> (data.size()) - position);
    // A negative request reads nothing, and a request larger than what is left is cut down to what
    // is left. The call still returns kResultOk, so a caller sees the end of the stream only
    // through numBytesRead being 0.
    const auto n = std::clamp<int64> (numBytes, 0, available);

    if (n > 0)
        std::memcpy (buffer, data.data() + position, static_cast<size_t> (n));

    // Position advances by the bytes actually copied, so it never moves past the end through a
    // read.
    position += n;

    if (numBytesRead != nullptr)
        *numBytesRead = static_cast<int32> (n);

    return kResultOk;
}

tresult PLUGIN_API MemoryStream::write (void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytes < 0)
        return kInvalidArgument;

    // position is never negative, because seek rejects negative targets. If position lies past the
    // end, resize fills the gap with zero bytes before the copy.
    const auto end = static_cast<size_t> (position + numBytes);

    if (data.size() < end)
        data.resize (end);

    if (numBytes > 0)
        std::memcpy (data.data() + position, buffer, static_cast<size_t> (numBytes));

    position += numBytes;

    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;

    return kResultOk;
}

// Any mode other than kIBSeekCur or kIBSeekEnd counts from the start of the stream.
tresult PLUGIN_API MemoryStream::seek (int64 pos, int32 mode, int64* result)
{
    int64 target = pos;

    if (mode == kIBSeekCur)
        target += position;
    else if (mode == kIBSeekEnd)
        target += static_cast<int64> (data.size());

    // A negative target fails and leaves position as it was. A target past the end is allowed, and
    // a later write fills the gap.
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
    // An out-of-range index fails and leaves both outputs untouched.
    if (index < 0 || index >= getPointCount())
        return kResultFalse;

    sampleOffset = points[static_cast<size_t> (index)].first;
    value = points[static_cast<size_t> (index)].second;
    return kResultOk;
}

tresult PLUGIN_API ParamValueQueue::addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index)
{
    // The index is the point count before the append. Points are neither sorted nor merged, so two
    // points at the same sample offset are both kept in call order.
    index = getPointCount();
    points.emplace_back (sampleOffset, value);
    return kResultOk;
}

// Reserving space means adding up to 64 parameters does not reallocate the vector of queue
// pointers.
ParameterChanges::ParameterChanges() { queues.reserve (64); }

ParameterChanges::~ParameterChanges() { clear(); }

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData (int32 index)
{
    if (index < 0 || index >= getParameterCount())
        return nullptr;

    return queues[static_cast<size_t> (index)];
}

Vst::IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData (const Vst::ParamID& id, int32& index)
{
    // A linear search by id means each parameter gets at most one queue. Asking again for the same
    // id returns the existing queue and its index.
    for (size_t i = 0; i < queues.size(); ++i)
    {
        if (queues[i]->id == id)
        {
            index = static_cast<int32> (i);
            return queues[i];
        }
    }

    index = getParameterCount();
    // The new queue starts with one reference, and that reference belongs to this object until
    // clear() releases it.
    queues.push_back (new ParamValueQueue (id));
    return queues.back();
}

// A shortcut for the host that finds or creates the id's queue and appends one point. The returned
// indices are not used.
void ParameterChanges::add (Vst::ParamID id, Vst::ParamValue value, int32 sampleOffset)
{
    int32 index = 0, pointIndex = 0;
    addParameterData (id, index)->addPoint (sampleOffset, value, pointIndex);
}

void ParameterChanges::clear()
{
    // Releases each queue's owning reference. A queue that someone else has addRef'd survives, but
    // it is no longer listed here.
    for (auto* q : queues)
        q->release();

    queues.clear();
}

//==============================================================================
tresult PLUGIN_API ComponentHandler::beginEdit (Vst::ParamID id)
{
    const std::lock_guard<std::mutex> l (lock);
    // begin, perform and end events carry the parameter id; only perform carries a value.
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
    // A restart event carries only the flags, with id 0.
    events.push_back ({ HandlerEvent::Kind::restart, 0, 0.0, flags });
    return kResultOk;
}

std::vector<HandlerEvent> ComponentHandler::takeEvents()
{
    const std::lock_guard<std::mutex> l (lock);
    // Swaps in an empty vector under the lock. It returns every event since the previous call in
    // arrival order and leaves the handler empty.
    return std::exchange (events, {});
}

//==============================================================================
namespace
{
    // Each byte becomes one TChar. At most 127 characters are copied, so dest[127] always holds
    // the terminator, and longer text is cut off.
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
        tresult PLUGIN_API setInt (AttrID id, int64 value) override
        {
            ints[id] = value;
            return kResultOk;
        }
        tresult PLUGIN_API getInt (AttrID id, int64& value) override { return get (ints, id, value); }
        tresult PLUGIN_API setFloat (AttrID id, double value) override
        {
            floats[id] = value;
            return kResultOk;
        }
        tresult PLUGIN_API getFloat (AttrID id, double& value) override { return get (floats, id, value); }

        tresult PLUGIN_API setString (AttrID id, const Vst::TChar* string) override
        {
            // operator[] creates the entry if needed, so setting a null or empty string stores an
            // empty string rather than removing the id.
            auto& s = strings[id];
            s.clear();
            for (; string != nullptr && *string != 0; ++string)
                s.push_back (*string);
            return kResultOk;
        }

        tresult PLUGIN_API getString (AttrID id, Vst::TChar* string, uint32 sizeInBytes) override
        {
            auto it = strings.find (id);
            // The buffer must hold at least the terminator, otherwise the call fails.
            if (it == strings.end() || sizeInBytes < sizeof (Vst::TChar))
                return kResultFalse;

            // The number of characters that fit besides the terminator. For example, 10 bytes hold
            // 5 TChars, so at most 4 are copied and string[4] becomes 0. Longer text is cut off
            // and the call still succeeds.
            const auto n = std::min<size_t> (it->second.size(), sizeInBytes / sizeof (Vst::TChar) - 1);
            std::copy_n (it->second.begin(), n, string);
            string[n] = 0;
            return kResultOk;
        }

        tresult PLUGIN_API setBinary (AttrID id, const void* data, uint32 sizeInBytes) override
        {
            auto* bytes = static_cast<const char*> (data);
            // The bytes are copied, so the caller's buffer need not outlive the call.
            binaries[id].assign (bytes, bytes + sizeInBytes);
            return kResultOk;
        }

        tresult PLUGIN_API getBinary (AttrID id, const void*& data, uint32& sizeInBytes) override
        {
            auto it = binaries.find (id);
            if (it == binaries.end())
                return kResultFalse;

            // The pointer refers to this list's own copy. It stays valid until the same id is set
            // again or the list is destroyed.
            data = it->second.data();
            sizeInBytes = static_cast<uint32> (it->second.size());
            return kResultOk;
        }

    private:
        // Shared lookup for the int and float getters: a missing id returns kResultFalse and
        // leaves value untouched.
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
        // A null id is stored as an empty string, so getMessageID never returns null.
        void PLUGIN_API setMessageID (FIDString newId) override { id = newId != nullptr ? newId : ""; }
        Vst::IAttributeList* PLUGIN_API getAttributes() override { return attributes.get(); }

    private:
        std::string id;
        // Each message owns one attribute list, created with it. getAttributes hands out the raw
        // pointer without adding a reference.
        Ptr<AttributeList> attributes { new AttributeList() };
    };
} // namespace

tresult PLUGIN_API HostApplication::getName (Vst::String128 name)
{
    // The text is plain ASCII and well under 128 characters, so it is copied in full.
    copyToString128 (name, "QV-Scope test host");
    return kResultOk;
}

tresult PLUGIN_API HostApplication::createInstance (TUID cid, TUID interfaceId, void** obj)
{
    // Both the class id and the interface id must name the same interface. The new object carries
    // its initial reference, which now belongs to the caller.
    if (FUnknownPrivate::iidEqual (cid, Vst::IMessage::iid) && FUnknownPrivate::iidEqual (interfaceId, Vst::IMessage::iid))
    {
        *obj = static_cast<Vst::IMessage*> (new Message());
        return kResultOk;
    }

    if (FUnknownPrivate::iidEqual (cid, Vst::IAttributeList::iid) && FUnknownPrivate::iidEqual (interfaceId, Vst::IAttributeList::iid))
    {
        *obj = static_cast<Vst::IAttributeList*> (new AttributeList());
        return kResultOk;
    }

    *obj = nullptr;
    // Any other request, including IMessage asked for under a different interface id, sets the
    // output to null.
    return kResultFalse;
}

} // namespace vst3host
