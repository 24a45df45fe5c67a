#include "tour.h"

void tour_token(CK_FUNCTION_LIST_PTR) {}
