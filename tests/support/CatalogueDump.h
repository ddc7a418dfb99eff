// CatalogueDump.h: everything a list center shows through its interface, as sorted
// text lines, so that two centers can be compared whatever their walk orders.

#ifndef SERVERLISTCENTER_TESTS_CATALOGUEDUMP_H
#define SERVERLISTCENTER_TESTS_CATALOGUEDUMP_H

#include <string>
#include <vector>

#include "IServerListCenter.h"

namespace dbtest {

// One line per entry of every list and of every region's lists, sorted. Server lines
// leave out UpdateTime, which differs between loads.
std::vector<std::string> DumpCatalogue(IServerListCenter& center);

}  // namespace dbtest

#endif  // SERVERLISTCENTER_TESTS_CATALOGUEDUMP_H
