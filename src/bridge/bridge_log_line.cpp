#include "bridge/bridge_log_line.h"

void LogLine::number(uint64_t value) {
    char digits[20];
    for (size_t count = decimal_digits(value, digits); count > 0;) add(digits[--count]);
}

void LogLine::hex(uint64_t value) {
    constexpr char Hex[] = "0123456789ABCDEF";
    add('"');
    add('0');
    add('x');
    // Eight digits, as PKCS #11 writes its constants; more for a wider value.
    int top = 28;
    while (top < 60 && (value >> (top + 4)) != 0) top += 4;
    for (int shift = top; shift >= 0; shift -= 4) add(Hex[(value >> shift) & 0xF]);
    add('"');
}
