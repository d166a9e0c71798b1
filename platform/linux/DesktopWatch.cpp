#include <keel/linux/DesktopWatch.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <climits>
#include <cstring>

namespace keel {

namespace {

constexpr const char* KdeGlobals = "kdeglobals";
// kdeglobals is a few KiB; a file much larger is not one, and is not read whole.
constexpr std::size_t MaxKdeGlobals = 256 * 1024;

std::string ReadSmallFile(const std::string& Path) {
    int Fd = ::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (Fd < 0) return {};
    std::string Text;
    std::array<char, 4096> Buffer;
    for (;;) {
        ssize_t N = ::read(Fd, Buffer.data(), Buffer.size());
        if (N <= 0 || Text.size() + static_cast<std::size_t>(N) > MaxKdeGlobals) break;
        Text.append(Buffer.data(), static_cast<std::size_t>(N));
    }
    ::close(Fd);
    return Text;
}

bool SameColors(const TDesktopSettings& A, const TDesktopSettings& B) {
    for (int I = 0; I < SystemColorCount; ++I)
        if (A.SystemColor(I) != B.SystemColor(I)) return false;
    return true;
}

}  // namespace

std::string TDesktopWatch::ConfigHome(const char* XdgConfigHome, const char* Home) {
    // Relative values are to be ignored, as the base directory rules say.
    if (XdgConfigHome && XdgConfigHome[0] == '/') return XdgConfigHome;
    if (Home && Home[0] == '/') return std::string(Home) + "/.config";
    return {};
}

TDesktopWatch::TDesktopWatch(TEventLoop& Loop, std::string ConfigHome, std::function<void()> OnColorsChanged)
    : FLoop(Loop), FFolder(std::move(ConfigHome)), FOnColorsChanged(std::move(OnColorsChanged)) {
    if (FFolder.empty()) return;
    // The folder is watched, not the file: editors and KDE's settings replace the file.
    FInotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (FInotify >= 0 &&
        ::inotify_add_watch(FInotify, FFolder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM) >= 0) {
        FWatch = FLoop.Watch(FInotify, TEventLoop::Readable, [this](unsigned) { OnInotify(); });
    }
    // The first read is off the way to the first frame: the loop's next turn.
    FFirstRead = FLoop.AddTimer(std::chrono::milliseconds(0), [this] {
        FFirstRead = 0;
        ReadKdeGlobals();
    });
}

TDesktopWatch::~TDesktopWatch() {
    FLoop.CancelTimer(FFirstRead);
    FLoop.Unwatch(FWatch);
    if (FInotify >= 0) ::close(FInotify);
}

void TDesktopWatch::Update(const std::function<void(TDesktopSettings&)>& Change) {
    TDesktopSettings Before = FSettings;
    Change(FSettings);
    if (!SameColors(Before, FSettings) && FOnColorsChanged) FOnColorsChanged();
}

void TDesktopWatch::ReadKdeGlobals() {
    std::string Text = ReadSmallFile(FFolder + "/" + KdeGlobals);
    Update([&Text](TDesktopSettings& S) { S.KdeColors = ParseKdeColors(Text); });
}

void TDesktopWatch::OnInotify() {
    alignas(inotify_event) std::array<char, 4096> Buffer;
    bool Ours = false;
    for (;;) {
        ssize_t N = ::read(FInotify, Buffer.data(), Buffer.size());
        if (N <= 0) break;
        for (ssize_t At = 0; At + static_cast<ssize_t>(sizeof(inotify_event)) <= N;) {
            const auto* E = reinterpret_cast<const inotify_event*>(Buffer.data() + At);
            if (E->len > 0 && std::strcmp(E->name, KdeGlobals) == 0) Ours = true;
            At += static_cast<ssize_t>(sizeof(inotify_event) + E->len);
        }
    }
    if (Ours) ReadKdeGlobals();
}

}  // namespace keel
