/*
 * Prints what C_GetInfo reports, with the text fields in quotes so that their blank padding shows.
 */
#include <cstdio>

#include "tour.h"

void tour_library(CK_FUNCTION_LIST_PTR p11) {
    std::printf("\n== The library\n");
    // Zeroed, so that the lines below print defined values even if the call fails.
    CK_INFO info{};
    show("C_GetInfo", p11->C_GetInfo(&info));
    std::printf("  cryptokiVersion     %u.%u\n", info.cryptokiVersion.major, info.cryptokiVersion.minor);
    std::printf("  manufacturerID      \"%s\"\n", text(info.manufacturerID, sizeof info.manufacturerID).c_str());
    std::printf("  libraryDescription  \"%s\"\n",
                text(info.libraryDescription, sizeof info.libraryDescription).c_str());
    std::printf("  libraryVersion      %u.%u\n", info.libraryVersion.major, info.libraryVersion.minor);
}
