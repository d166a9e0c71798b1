/*
 * Sets up the application, creates the main form and runs it.
 */
#include "Unit1.h"

int main() {
    Application->Initialize();
    Application->SetMainFormOnTaskBar(true);
    Application->CreateForm(keel::ClassOf<TForm1>(), Form1);
    Application->Run();
    return 0;
}
