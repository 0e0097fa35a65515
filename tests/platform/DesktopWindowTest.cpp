// Whether a window manager answers full screen, decided from the EWMH check windows: here on a
// window of the test's own standing in for the root, so nothing on the shared display changes.
#include "platform/DesktopWindow.h"

// gtest before Xlib, whose macros (None, Bool, Status) would otherwise rename gtest's own names.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdlib>

namespace {
class ManagerCheck : public ::testing::Test {
protected:
    Display* display = nullptr;
    Atom check = None;

    void SetUp() override {
        if (!std::getenv("DISPLAY") || !(display = XOpenDisplay(nullptr))) GTEST_SKIP() << "no X display";
        check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    }
    void TearDown() override {
        if (display) XCloseDisplay(display);
    }
    Window MakeWindow() { return XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0); }
    void Name(Window on, Window named) {
        XChangeProperty(display, on, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&named),
                        1);
        XSync(display, False);
    }
};
}  // namespace

TEST_F(ManagerCheck, ALiveManagerWindowThatNamesItselfIsAManager) {
    const Window root = MakeWindow(), manager = MakeWindow(), other = MakeWindow();
    EXPECT_FALSE(platform::NamesLiveWindowManager(display, root)) << "no property";

    Name(root, manager);
    EXPECT_FALSE(platform::NamesLiveWindowManager(display, root)) << "the manager's window does not name itself";
    Name(manager, other);
    EXPECT_FALSE(platform::NamesLiveWindowManager(display, root)) << "it names another window";
    Name(manager, manager);
    EXPECT_TRUE(platform::NamesLiveWindowManager(display, root));

    // The manager went away and left the root's property behind: the X error of asking a window
    // that no longer exists is caught, not fatal.
    XDestroyWindow(display, manager);
    XSync(display, False);
    EXPECT_FALSE(platform::NamesLiveWindowManager(display, root));

    // A property of another type is not a window's name.
    const long number = 5;
    XChangeProperty(display, root, check, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&number), 1);
    XSync(display, False);
    EXPECT_FALSE(platform::NamesLiveWindowManager(display, root));
    EXPECT_FALSE(platform::NamesLiveWindowManager(nullptr, root));
    XDestroyWindow(display, root);
    XDestroyWindow(display, other);
}
