// A test input method (zwp_input_method_v2) for the compositor's seat: prints what the
// compositor relays from the focused text input, one line each on standard output, and at each
// SIGUSR1 sends its next step, then prints "step N".
//
//   ime_input_method STEP...
//   STEP: parts joined by '|', sent as one commit:   preedit TEXT CURSOR | commit TEXT |
//         delete BEFORE AFTER        e.g. "delete 2 0|commit n"
//   prints: ready  activate  deactivate  surrounding TEXT|CURSOR|ANCHOR  content_type HINT PURPOSE
//           done  unavailable  step N
//
// Exit 0 when the compositor hangs up or every step was sent and SIGTERM came, 1 with a message
// when it has no input-method manager or another input method holds the seat.
#include <wayland-client.h>

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "input-method-unstable-v2-client-protocol.h"

namespace {

struct TState {
    wl_seat* Seat = nullptr;
    zwp_input_method_manager_v2* Manager = nullptr;
    std::uint32_t Dones = 0;  // the serial a commit names
    bool Unavailable = false;
};

void Say(const std::string& Line) {
    std::fputs((Line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void OnGlobal(void* Data, wl_registry* Registry, std::uint32_t Name, const char* Interface, std::uint32_t) {
    auto* S = static_cast<TState*>(Data);
    if (std::strcmp(Interface, wl_seat_interface.name) == 0 && !S->Seat)
        S->Seat = static_cast<wl_seat*>(wl_registry_bind(Registry, Name, &wl_seat_interface, 1));
    else if (std::strcmp(Interface, zwp_input_method_manager_v2_interface.name) == 0)
        S->Manager = static_cast<zwp_input_method_manager_v2*>(
            wl_registry_bind(Registry, Name, &zwp_input_method_manager_v2_interface, 1));
}
void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener RegistryListener = {OnGlobal, OnGlobalRemove};

const zwp_input_method_v2_listener MethodListener = {
    [](void*, zwp_input_method_v2*) { Say("activate"); },
    [](void*, zwp_input_method_v2*) { Say("deactivate"); },
    [](void*, zwp_input_method_v2*, const char* Text, std::uint32_t Cursor, std::uint32_t Anchor) {
        Say("surrounding " + std::string(Text ? Text : "") + "|" + std::to_string(Cursor) + "|" + std::to_string(Anchor));
    },
    [](void*, zwp_input_method_v2*, std::uint32_t) {},
    [](void*, zwp_input_method_v2*, std::uint32_t Hint, std::uint32_t Purpose) {
        Say("content_type " + std::to_string(Hint) + " " + std::to_string(Purpose));
    },
    [](void* Data, zwp_input_method_v2*) {
        ++static_cast<TState*>(Data)->Dones;
        Say("done");
    },
    [](void* Data, zwp_input_method_v2*) {
        static_cast<TState*>(Data)->Unavailable = true;
        Say("unavailable");
    },
};

std::vector<std::string> Split(const std::string& Text, char By) {
    std::vector<std::string> Parts;
    std::size_t From = 0;
    for (;;) {
        std::size_t At = Text.find(By, From);
        Parts.push_back(Text.substr(From, At == std::string::npos ? std::string::npos : At - From));
        if (At == std::string::npos) return Parts;
        From = At + 1;
    }
}

// Sends one step; false for a malformed one.
bool Send(zwp_input_method_v2* Method, const std::string& Step, std::uint32_t Serial) {
    for (const std::string& Part : Split(Step, '|')) {
        std::vector<std::string> W = Split(Part, ' ');
        if (W.size() == 3 && W[0] == "preedit") {
            int Cursor = std::atoi(W[2].c_str());
            zwp_input_method_v2_set_preedit_string(Method, W[1].c_str(), Cursor, Cursor);
        } else if (W.size() == 2 && W[0] == "commit") {
            zwp_input_method_v2_commit_string(Method, W[1].c_str());
        } else if (W.size() == 3 && W[0] == "delete") {
            zwp_input_method_v2_delete_surrounding_text(Method, static_cast<std::uint32_t>(std::atoi(W[1].c_str())),
                                                       static_cast<std::uint32_t>(std::atoi(W[2].c_str())));
        } else {
            return false;
        }
    }
    zwp_input_method_v2_commit(Method, Serial);
    return true;
}

int Fail(const char* Message) {
    std::fprintf(stderr, "ime_input_method: %s\n", Message);
    return 1;
}

}  // namespace

int main(int Argc, char** Argv) {
    std::vector<std::string> Steps(Argv + 1, Argv + Argc);
    sigset_t Signals;
    sigemptyset(&Signals);
    sigaddset(&Signals, SIGUSR1);
    sigaddset(&Signals, SIGTERM);
    sigprocmask(SIG_BLOCK, &Signals, nullptr);
    int SignalFd = signalfd(-1, &Signals, SFD_CLOEXEC);
    if (SignalFd < 0) return Fail("no signalfd");

    wl_display* Display = wl_display_connect(nullptr);
    if (!Display) return Fail("cannot connect to the compositor");
    TState S;
    wl_registry* Registry = wl_display_get_registry(Display);
    wl_registry_add_listener(Registry, &RegistryListener, &S);
    wl_display_roundtrip(Display);
    if (!S.Seat || !S.Manager) return Fail("the compositor has no seat or no zwp_input_method_manager_v2");
    zwp_input_method_v2* Method = zwp_input_method_manager_v2_get_input_method(S.Manager, S.Seat);
    zwp_input_method_v2_add_listener(Method, &MethodListener, &S);
    wl_display_roundtrip(Display);
    if (S.Unavailable) return Fail("another input method holds the seat");
    Say("ready");

    std::size_t Next = 0;
    for (;;) {
        wl_display_flush(Display);
        pollfd Fds[2] = {{wl_display_get_fd(Display), POLLIN, 0}, {SignalFd, POLLIN, 0}};
        if (poll(Fds, 2, -1) < 0) continue;
        if (Fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            if (wl_display_dispatch(Display) < 0) break;  // the compositor went
        }
        if (Fds[1].revents & POLLIN) {
            signalfd_siginfo Info{};
            if (read(SignalFd, &Info, sizeof Info) != static_cast<ssize_t>(sizeof Info)) continue;
            if (Info.ssi_signo == SIGTERM) break;
            if (Next >= Steps.size()) return Fail("no step left to send");
            if (!Send(Method, Steps[Next], S.Dones)) return Fail("a step is malformed");
            ++Next;
            wl_display_roundtrip(Display);
            Say("step " + std::to_string(Next));
        }
    }
    zwp_input_method_v2_destroy(Method);
    wl_display_disconnect(Display);
    return 0;
}
