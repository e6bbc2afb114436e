/*
 * Passes the command line to runProgram, whose result becomes the exit code.
 */
#include <app/program.h>

int main(int argc, char **argv)
{
    return tav::qt::runProgram(argc, argv);
}
