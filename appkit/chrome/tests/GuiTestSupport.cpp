#include "GuiTestSupport.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace korvane::appkit::testing
{

void internWindowManagerAtoms()
{
    if (std::getenv ("DISPLAY") == nullptr)
        return;

    // Atoms live until the server resets, which it does when its last client leaves: this
    // connection stays open for the test program's life, held here so that it is never a leak.
    static Display* const display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return;

    const char* const names[] = { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_CHANGE_STATE", "WM_STATE",
                                  "_NET_WM_PING", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL",
                                  "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                                  "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_FRAME_EXTENTS",
                                  "_NET_WORKAREA", "_MOTIF_WM_HINTS", "_WIN_HINTS", "KWM_WIN_DECORATION",
                                  "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE", "_NET_WM_ALLOWED_ACTIONS",
                                  "_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_FULLSCREEN", "_NET_WM_ACTION_MINIMIZE",
                                  "_NET_WM_ACTION_RESIZE" };

    for (const auto* name : names)
        XInternAtom (display, name, False);

    XSync (display, False);
}

void writeArtefact (const juce::Image& image, const char* name)
{
    const auto folder = juce::File (VANTREL_BINARY_DIR).getChildFile ("artefacts");
    // Tests run side by side: another may make the folder first, which counts as made.
    folder.createDirectory();
    ASSERT_TRUE (folder.isDirectory());
    const auto file = folder.getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

} // namespace korvane::appkit::testing
