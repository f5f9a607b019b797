/*
 * Sets up the parent console before RunProgram, which may print.
 */
#include "app/Program.h"
#include "platform/Process.h"

int main(int argc, char** argv) {
    platform::UseParentConsole();
    return app::RunProgram(argc, argv);
}
