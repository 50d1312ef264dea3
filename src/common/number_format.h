#pragma once

#include <string>

// The shortest decimal text that reads back as the same double, always with a point and at
// least one digit after it ("1736847005.0", "0.1", "1736847005.123456").
std::string shortest_decimal(double value);
// Fixed-point text with `decimals` digits after the point.
std::string fixed_decimal(double value, int decimals);
