#pragma once
// Numbers with their digits grouped in threes by single spaces (1234567 gives
// "1 234 567"), as the lists and the dialogs show sizes and amounts. The digits come
// from the "C" printf formats "%.0f" and "%.2f", whatever locale the process runs with.
//
// Grouping counts every character before the decimal point, the sign included, so -123
// gives "- 123": that is how these numbers have always been shown.

#include <QString>

namespace clipvane {

// The longest text either format gives, in characters: a longer one is cut.
inline constexpr int kGroupedCapacity = 200;

// The value as "%.0f" with digit groups, cut to `capacity` - 1 characters.
QString formatGrouped0(double value, int capacity = kGroupedCapacity);

// The value as "%.2f" with digit groups in the part before the decimal point, cut to
// kGroupedCapacity - 1 characters (only values beyond 10^148 are that long).
QString formatGrouped2(double value);

} // namespace clipvane
