#include "entry/module_records.h"

constinit TokenState moduleToken = token_at_load();

// Every byte 0 at load: no flags, the stored label form, no digest, an
// empty search stack.
constinit SessionRecord moduleSession = {};
