# Writes the DER file INPUT as the definition of certificateValue into the
# C++ file OUTPUT. Run at build time: cmake -DINPUT=... -DOUTPUT=... -P this
file(SIZE ${INPUT} size)
if(NOT size EQUAL 1144)
  message(FATAL_ERROR "${INPUT} holds ${size} bytes; the certificate object needs 1144")
endif()
file(READ ${INPUT} hex HEX)
# Sixteen bytes a line.
set(bytes "")
string(LENGTH "${hex}" digits)
foreach(start RANGE 0 ${digits} 32)
  string(SUBSTRING "${hex}" ${start} 32 line)
  if(line)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " line "${line}")
    string(STRIP "${line}" line)
    string(APPEND bytes "    ${line}\n")
  endif()
endforeach()
file(WRITE ${OUTPUT}
  "// Generated from ${INPUT} when the module is built; do not edit.\n"
  "#include \"objects/certificate.h\"\n\n"
  "constexpr CK_BYTE certificateValue[CERTIFICATE_SIZE] = {\n${bytes}};\n")
