#pragma once
// Checks for options that take numbers, whose refusals say in words what the option takes
// and give the range as a person writes it: "--loops wants a whole number from 0 to 1000,
// not 'abc'". CLI11 puts the option's name before the message; parse() joins the two.

#include <CLI/CLI.hpp>

#include <string>

namespace app {

// The refusal for an option's value: "wants WHAT, not 'VALUE'".
std::string wants(const std::string& what, const std::string& value);

// A whole number from lo to hi, both included; unit (if any) follows the range: "Hz".
CLI::Validator whole_number(long long lo, long long hi, const std::string& unit = "");

// A number above floor and at most most, in unit; aside says the limit in other words.
CLI::Validator number_above(double floor, double most, const std::string& unit, const std::string& aside = "");

}  // namespace app
