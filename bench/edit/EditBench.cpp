// What laying out an edit box's line costs when its text is measured by the X11 back end's text
// renderer, on a private Xvfb: a change of the text and a click in it (the focused box lays the
// line out again once, for the input method's caret and the click alike), and a click on text
// that has not changed (the layout is kept), for texts of a few lengths. Prints one line a row
// (median of 21 runs, microseconds); takes no decisions.
//   bench_edit
#include <keel/backend/Backend.h>
#include <keel/forms/Forms.h>
#include <keel/forms/StdCtrls.h>
#include <keel/x11/X11Backend.h>
#include "support/TestDisplay.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

double Us(TClock::duration D) { return std::chrono::duration<double, std::micro>(D).count(); }

double Median(std::vector<double> V) {
    std::sort(V.begin(), V.end());
    return V[V.size() / 2];
}

}  // namespace

int main() {
    keel::test::TTestDisplay Server;
    if (!Server.Started()) {
        std::fprintf(stderr, "bench_edit: %s\n", Server.SkipReason().c_str());
        return 77;
    }
    keel::ReplaceBackend(keel::CreateX11Backend(Server.Name()));
    keel::TForm* Form = keel::TForm::Create(nullptr);
    keel::TEdit* Edit = keel::TEdit::Create(Form);
    Edit->SetParent(Form);
    Edit->SetBounds(8, 8, 400, 21);
    std::printf("%-44s %10s\n", "row", "us");
    for (std::size_t Length : {std::size_t{20}, std::size_t{100}, std::size_t{1000}}) {
        std::string Words;
        while (Words.size() < Length) Words += "Grüße Welt ";
        std::vector<double> Changed, Kept;
        for (int Run = 0; Run < 21; ++Run) {
            auto T0 = TClock::now();
            Edit->SetText(Run % 2 ? Words : Words + "x");
            Edit->MouseDown(keel::mbLeft, {}, 200, 10);
            auto T1 = TClock::now();
            Edit->MouseDown(keel::mbLeft, {}, 120, 10);
            auto T2 = TClock::now();
            Changed.push_back(Us(T1 - T0));
            Kept.push_back(Us(T2 - T1));
        }
        if (Edit->CaretPos() == 0) std::fprintf(stderr, "bench_edit: the clicks found no text: nothing was measured\n");
        std::string Bytes = ", " + std::to_string(Length) + " bytes";
        std::printf("%-44s %10.1f\n", ("a change and a click" + Bytes).c_str(), Median(Changed));
        std::printf("%-44s %10.1f\n", ("a click, the text unchanged" + Bytes).c_str(), Median(Kept));
    }
    keel::Free(Form);
    keel::ReplaceBackend(nullptr);
    return 0;
}
