/*
 * Copies a range of the text into a string, returning the range's end in every case.
 */
#include "pgn/quickparser.h"

const char* TQuickParser::CopyRange(std::string& destination, const char* from, const char* to,
                                    const char* end) const {
  if (from == nullptr || from >= end) return to;
  if (to == nullptr || to <= from) {
    destination.clear();
  } else {
    destination.assign(from, to);
  }
  return to;
}
