/*
 * Entry point: passes the arguments to ProgramMain and returns its result.
 */
#include "diagnostics/programmain.h"

int main(int argc, char** argv)
{
    return qvn::caldera::ProgramMain(argc, argv);
}
