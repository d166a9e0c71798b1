// Keeps the desktop's settings (DesktopSettings.h) current while the program runs: reads KDE's
// kdeglobals once the loop is idle and again whenever it is rewritten (inotify, in the event
// loop), and takes what the window system's own sources (an XSETTINGS manager, the settings
// portal) hand in. Says when the colours the settings give have changed, so that windows are
// repainted with them. Nothing here blocks: a file is read when inotify says it was written.
#pragma once

#include <functional>
#include <string>

#include <keel/linux/DesktopSettings.h>
#include <keel/linux/EventLoop.h>

namespace keel {

class TDesktopWatch {
public:
    // ConfigHome is where kdeglobals is looked for ($XDG_CONFIG_HOME, else ~/.config; empty:
    // nowhere). OnColorsChanged runs (from the loop) when a change gives other system colours.
    TDesktopWatch(TEventLoop& Loop, std::string ConfigHome, std::function<void()> OnColorsChanged);
    ~TDesktopWatch();
    TDesktopWatch(const TDesktopWatch&) = delete;
    TDesktopWatch& operator=(const TDesktopWatch&) = delete;

    const TDesktopSettings& Settings() const noexcept { return FSettings; }
    // Takes a change from another source; colours compared before and after.
    void Update(const std::function<void(TDesktopSettings&)>& Change);

    // The configuration folder by the XDG rules, from the given environment values.
    static std::string ConfigHome(const char* XdgConfigHome, const char* Home);

private:
    void ReadKdeGlobals();
    void OnInotify();

    TEventLoop& FLoop;
    std::string FFolder;
    std::function<void()> FOnColorsChanged;
    TDesktopSettings FSettings;
    int FInotify = -1;
    TEventLoop::TWatchId FWatch = 0;
    TEventLoop::TTimerId FFirstRead = 0;
};

}  // namespace keel
