// The program's five steps in a process of its own, then what FormCreate made, read through
// the type information (the program itself prints nothing).
#include <cstdio>

#include "Unit1.h"

int main() {
    Application->Initialize();
    Application->SetMainFormOnTaskBar(true);
    Application->CreateForm(keel::ClassOf<TForm1>(), Form1);
    Application->Run();
    std::printf("MainForm is Form1: %s\n", Application->MainForm() == Form1 ? "yes" : "no");
    std::printf("OnCreate: %s\n", keel::GetPropValue(Form1, "OnCreate").ToString().c_str());
    for (const char* Name : {"Property1", "Property2", "Property3"})
        std::printf("%s: %s\n", Name, keel::GetPropValue(Form1, Name).ToString().c_str());
    return 0;
}
