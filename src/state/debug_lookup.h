#pragma once

// debug_requested tells whether the environment holds a variable named
// DEBUG, whatever its value, an empty one included: exactly getenv's
// answer, looked up afresh at every call.
[[nodiscard]] bool debug_requested();
