#pragma once

//==============================================================================
/** Where everything in the window lies: the design space, whose units the window is drawn in
    and which is scaled to the window's size, and each panel's bounds in it. Everything a
    panel draws is placed relative to its own bounds, so a panel moves or makes room for
    another by its line here alone.

    Plain numbers without the framework: the window's CPU measurement, which loads the built
    plug-in as a host does, asks for the design size too.
*/
namespace layout
{
struct Size
{
    int width, height;
};

struct Box
{
    float x, y, width, height;
};

/** The design space: the window's default size, and its aspect ratio at every size. */
inline constexpr Size designSize { 1180, 760 };

// The panels, left to right, in design units
inline constexpr Box inputPanel { 22.0f, 78.0f, 230.0f, 660.0f };
inline constexpr Box scopePanel { 266.0f, 78.0f, 650.0f, 660.0f };
inline constexpr Box correlationPanel { 930.0f, 78.0f, 228.0f, 660.0f };
} // namespace layout
