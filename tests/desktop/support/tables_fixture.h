#pragma once

class TVardelDatabase;

namespace qorv::testing {

// The conversions and name tables of the tag configuration fixture: conversion 1 "Level
// sensor 4-20 mA" (points (4, 0), (12, 50), (20, 100)), conversion 2 "Square root flow"
// (a script); name table 1 "Valve states" (Standard), 2 "Pump modes" (Discrete 0, 1, 2),
// 3 "Alarm bits" (Flags 1, 2, 4) and 4 "Products" (type 2, items with density, temperature,
// correction and conversion columns). No tag uses them.
void FillTablesFixture(TVardelDatabase* db);

}  // namespace qorv::testing
