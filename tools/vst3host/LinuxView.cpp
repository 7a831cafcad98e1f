/*
 * Provides the Linux side of hosting a plug-in view. RunLoop polls registered file descriptors and
 * fires timers, but only when the host calls runFor or runUntil, so every callback runs on that
 * calling thread. PlugFrame records the view's resize requests, passes the new size back to the
 * view, and hands out the run loop when asked for IRunLoop. prepareDisplay sets up X once before
 * the plug-in loads, and HostWindow opens its own display connection for a window to embed the
 * view in.
 */
#include "LinuxView.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <poll.h>

#include <X11/Xlib.h>

namespace vst3host
{
//==============================================================================
namespace
{
    // Uses the steady clock, so due times are not affected by changes to the wall clock.
    int64_t nowMs()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count();
    }
} // namespace

tresult PLUGIN_API RunLoop::registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    if (handler == nullptr)
        return kInvalidArgument;

    // Duplicates are not checked, so one handler can be registered more than once, for example on
    // several descriptors.
    handlers.push_back ({ handler, fd });
    return kResultOk;
}

tresult PLUGIN_API RunLoop::unregisterEventHandler (Linux::IEventHandler* handler)
{
    // Removes every entry for the handler, whatever descriptor it was registered with.
    handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [handler] (auto& h)
                                    { return h.handler == handler; }),
                    handlers.end());
    return kResultOk;
}

tresult PLUGIN_API RunLoop::registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval interval)
{
    // A zero interval is refused. The first firing is due one interval from now.
    if (handler == nullptr || interval == 0)
        return kInvalidArgument;

    timers.push_back ({ handler, interval, nowMs() + static_cast<int64_t> (interval) });
    return kResultOk;
}

tresult PLUGIN_API RunLoop::unregisterTimer (Linux::ITimerHandler* handler)
{
    // Removes every timer registered by the handler.
    timers.erase (std::remove_if (timers.begin(), timers.end(), [handler] (auto& t)
                                  { return t.handler == handler; }),
                  timers.end());
    return kResultOk;
}

void RunLoop::runOnce (int waitMilliseconds)
{
    std::vector<pollfd> fds;

    // fds[i] corresponds to handlers[i] as they stand at this point.
    for (auto& h : handlers)
        fds.push_back ({ h.fd, POLLIN, 0 });

    ::poll (fds.data(), static_cast<nfds_t> (fds.size()), waitMilliseconds);

    // Handlers may unregister themselves (or others) from inside their callbacks.
    const auto snapshot = handlers;

    // A handler is called only if it is still registered with the same descriptor, so one
    // unregistered by an earlier callback in this pass is skipped. Readable, hung-up and error
    // states all trigger the call.
    for (size_t i = 0; i < fds.size(); ++i)
        if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0)
            if (std::any_of (handlers.begin(), handlers.end(), [&] (auto& h)
                             { return h.handler == snapshot[i].handler && h.fd == snapshot[i].fd; }))
                snapshot[i].handler->onFDIsSet (snapshot[i].fd);

    const auto now = nowMs();
    // Timers are iterated from a copy, because onTimer may register or unregister timers.
    const auto dueTimers = timers;

    for (auto& t : dueTimers)
    {
        if (t.due > now)
            continue;

        // The live entry is looked up by handler, which skips a timer unregistered earlier in this
        // pass.
        auto it = std::find_if (timers.begin(), timers.end(), [&] (auto& x)
                                { return x.handler == t.handler; });

        if (it == timers.end())
            continue;

        // The next due time counts from now, not from the missed due time, so a late timer fires
        // once rather than catching up. For example, a 16 ms timer due at 100 that is serviced at
        // 130 next falls due at 146.
        it->due = now + static_cast<int64_t> (it->interval);
        t.handler->onTimer();
    }
}

void RunLoop::runFor (int milliseconds)
{
    // Each pass waits at most 5 ms, and less near the deadline. This keeps timers within a few
    // milliseconds of their due time, and the loop ends soon after the time is up.
    const auto end = nowMs() + milliseconds;

    while (nowMs() < end)
        runOnce (static_cast<int> (std::min<int64_t> (5, std::max<int64_t> (0, end - nowMs()))));
}

bool RunLoop::runUntil (const std::function<bool()>& done, int timeoutMilliseconds)
{
    const auto end = nowMs() + timeoutMilliseconds;

    // The predicate is checked before each pass, so one that already holds returns true at once,
    // even with a zero timeout.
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

    // Every request is recorded, including those that need no change.
    resizeRequests.push_back (*newSize);

    // A host resizes its window, then tells the view its new size.
    ViewRect current;
    view->getSize (&current);

    // onSize is called only when width or height differs from the view's current size. Its result
    // becomes the call's result. A request matching the current size returns kResultOk without
    // calling onSize.
    if (current.getWidth() != newSize->getWidth() || current.getHeight() != newSize->getHeight())
        return view->onSize (newSize);

    return kResultOk;
}

tresult PLUGIN_API PlugFrame::queryInterface (const TUID requested, void** obj)
{
    if (FUnknownPrivate::iidEqual (requested, Linux::IRunLoop::iid))
    {
        // Hands out a reference to the run loop the frame was built with. The caller must release
        // it.
        runLoop.addRef();
        *obj = static_cast<Linux::IRunLoop*> (&runLoop);
        return kResultOk;
    }

    return HostObject<IPlugFrame>::queryInterface (requested, obj);
}

//==============================================================================
void prepareDisplay()
{
    // The handler prints each X error and returns, so the process keeps running. It is installed
    // on every call.
    XSetErrorHandler ([] (Display*, XErrorEvent* e)
                      {
        std::fprintf (stderr, "X error %d (request %d.%d)\n", e->error_code, e->request_code, e->minor_code);
        return 0; });

    // The connection stays open for the whole run: an X server that loses its last client
    // resets, and forgets its atoms with it.
    static Display* const display = XOpenDisplay (nullptr);

    // Interning with only_if_exists set to False creates each atom if it does not yet exist.
    if (display != nullptr)
        for (auto* name : { "WM_STATE", "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE", "_NET_FRAME_EXTENTS", "_NET_WORKAREA", "_MOTIF_WM_HINTS" })
            XInternAtom (display, name, False);
}

HostWindow::HostWindow (int width, int height)
{
    // Each window uses its own connection. If it cannot be opened, isOpen() is false and resize
    // and the destructor do nothing.
    display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;

    // A window at 0,0 on the root window, with no border and black border and background colours.
    window = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, static_cast<unsigned int> (width), static_cast<unsigned int> (height), 0, 0, 0);
    XMapWindow (display, window);
    // Flushing sends the create and map requests to the server at once, before a plug-in tries to
    // embed into the window.
    XFlush (display);
}

HostWindow::~HostWindow()
{
    if (display == nullptr)
        return;

    XDestroyWindow (display, window);
    XCloseDisplay (display);
}

void HostWindow::resize (int width, int height)
{
    if (display == nullptr)
        return;

    XResizeWindow (display, window, static_cast<unsigned int> (width), static_cast<unsigned int> (height));
    XFlush (display);
}

} // namespace vst3host
