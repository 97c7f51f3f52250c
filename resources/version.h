// The program's version, once; the version block takes it from here.
#pragma once

#define PERONTA_VERSION_MAJOR 2
#define PERONTA_VERSION_MINOR 0
#define PERONTA_VERSION_NUMBERS PERONTA_VERSION_MAJOR, PERONTA_VERSION_MINOR, 0, 0
// The text form shows the minor number with two digits.
#define PERONTA_VERSION_TEXT "2.00"
