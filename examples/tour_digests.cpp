#include "tour.h"

void tour_digests(CK_FUNCTION_LIST_PTR) {}
