/*
 * Hands the whole run to RunServerSetup and returns its exit status.
 */
#include "serversetup/ServerSetup.h"

int main(int argc, char** argv)
{
    return RunServerSetup(argc, argv);
}
