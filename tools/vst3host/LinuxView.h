#pragma once

// What a Linux host gives a plug-in's view: the X window it is embedded in, the frame that
// answers its resize requests, and the run loop that serves its file descriptors and timers.

#include "HostObjects.h"

#include "pluginterfaces/gui/iplugview.h"

#include <functional>

struct _XDisplay;

namespace vst3host
{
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

    struct Handler
    {
        Linux::IEventHandler* handler;
        int fd;
    };
    struct Timer
    {
        Linux::ITimerHandler* handler;
        uint64_t interval;
        int64_t due;
    };
    std::vector<Handler> handlers;
    std::vector<Timer> timers;
};

/** The window a plug-in view is embedded in: answers resizeView and hands out the run loop. */
class PlugFrame : public HostObject<IPlugFrame>
{
public:
    explicit PlugFrame (RunLoop& loop)
        : runLoop (loop)
    {
    }

    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* newSize) override;
    tresult PLUGIN_API queryInterface (const TUID requested, void** obj) override;

    RunLoop& runLoop;
    std::vector<ViewRect> resizeRequests;
};

//==============================================================================
/** Sets up the X display the way a desktop host finds it. Without a window manager (as under
    Xvfb) some of the atoms the framework asks for do not exist, so they are made here; and X
    errors are reported rather than ending the process, as hosts do. Call it before the
    plug-in is loaded, because the framework looks its atoms up once. */
void prepareDisplay();

/** A host window on the X display, for the plug-in's view to live in. */
class HostWindow
{
public:
    explicit HostWindow (int width = 1900, int height = 1300);
    ~HostWindow();

    HostWindow (const HostWindow&) = delete;
    HostWindow& operator= (const HostWindow&) = delete;

    bool isOpen() const { return display != nullptr; }
    void* handle() const { return reinterpret_cast<void*> (window); }

    void resize (int width, int height);

private:
    _XDisplay* display = nullptr;
    unsigned long window = 0;
};

} // namespace vst3host
