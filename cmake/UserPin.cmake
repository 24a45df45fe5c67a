# The user PIN setting is compiled into the module and the tests as a C string
# literal and handed to the client checks' shell commands, so it is refused at
# configure time, with the reason, unless it is 4 to 32 bytes of characters
# that need no escaping in either.
set(QUORBELLANE_PIN_CHARACTERS "A-Za-z0-9._+:@=/-")

function(quorbellane_check_user_pin pin)
  string(LENGTH "${pin}" length)
  if(length LESS 4 OR length GREATER 32)
    message(FATAL_ERROR "QUORBELLANE_USER_PIN must be 4 to 32 bytes long; "
      "the one given is ${length} bytes long")
  endif()
  string(REGEX REPLACE "[${QUORBELLANE_PIN_CHARACTERS}]" "" refused "${pin}")
  if(NOT refused STREQUAL "")
    message(FATAL_ERROR "QUORBELLANE_USER_PIN may hold letters, digits and . _ + : @ = / - only; "
      "it holds characters that would need escaping in a C string or the shell: \"${refused}\"")
  endif()
endfunction()
