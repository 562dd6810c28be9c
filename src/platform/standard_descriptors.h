// The three standard descriptors, made sure of before anything else is opened.
#pragma once

// Opens /dev/null onto each of descriptors 0, 1 and 2 that is closed, as GNU tools do:
// otherwise the first file the program opens would take the lowest free number, and a
// message meant for standard error, or the screen meant for standard output, would be
// written into an archive or a listing. False when /dev/null cannot be had.
bool openClosedStandardDescriptors();
