/*
 * Tunes the allocator first, then returns RunKestBook's result as the exit code.
 */
#include "core/Allocator.h"
#include "shell/AppMain.h"

int main(int argc, char* argv[])
{
    Allocator::Tune();
    return RunKestBook(argc, argv);
}
