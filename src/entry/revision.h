// The revision text from which C_GetInfo takes the library version. The
// build reads the version from this line too (CMakeLists.txt), so the
// package and the library report the same one.
#pragma once

constexpr char RevisionKeyword[] = "$Revision: 1.8 $";
