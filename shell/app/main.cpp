/*
 * Runs the program on its default folder, without an after-init hook.
 */
#include "shell/app/AppMain.h"

int main(int argc, char* argv[])
{
    return RunKestBook(argc, argv);
}
