/* SPDX-License-Identifier: BSD-3-Clause */
/*
 * gtestMain.cpp --
 *
 *	main() of the C++ tests of the decoding functions.
 */

#include <gtest/gtest.h>
#include <tcl.h>

int
main(int argc, char **argv)
{
    /* Tcl's subsystems must be set up, even without an interpreter. */
    Tcl_FindExecutable(argv[0]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
