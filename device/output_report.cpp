/*
 * Holds the one definition of the shared count, zero at start-up.
 */
#include "output_report.h"

std::uint16_t output_report_length;
