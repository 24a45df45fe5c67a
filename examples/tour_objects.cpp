#include "tour.h"

void tour_objects(CK_FUNCTION_LIST_PTR) {}
